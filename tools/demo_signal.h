// The built-in demo: a few seconds of plucked arpeggios, drums and noise, and
// the speed sweep it is rendered through.
#pragma once

#include "audio_io.h"
#include "param_option.h"

namespace kavro::render {

audio::Buffer demoSignal(int sampleRate = 44100, double seconds = 8.0);
// The demo's speed sweep, as breakpoints.
ParamOption demoSpeedSweep();
// The demo's kick drum, `seconds` after its beat: a sine sweeping down from
// 110 Hz to 50 Hz, fading out.
double kickDrum(double seconds) noexcept;

}  // namespace kavro::render
