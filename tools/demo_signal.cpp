#include "demo_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "block_pattern.h"

namespace kavro::render {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

double kickDrum(double seconds) noexcept {
    // The frequency falls from 50 + 60 Hz to 50 Hz at rate 30/s; the phase is
    // its integral.
    constexpr double rest = 50.0;
    constexpr double drop = 60.0;
    constexpr double rate = 30.0;
    const double phase = rest * seconds + drop * (1.0 - std::exp(-seconds * rate)) / rate;
    return std::sin(2 * kPi * phase) * std::exp(-seconds * 9.0) * 0.45;
}

audio::Buffer demoSignal(int sampleRate, double seconds) {
    audio::Buffer buffer;
    buffer.channels = 2;
    buffer.sampleRate = sampleRate;
    buffer.frames = static_cast<std::int64_t>(seconds * sampleRate);
    buffer.samples.assign(static_cast<std::size_t>(buffer.frames * 2), 0.0);
    const double rate = sampleRate;
    // A minor arpeggio in eighth notes at 120 BPM; the right channel plays the
    // same line a fifth higher and half a note later.
    const int notes[] = {57, 60, 64, 69, 72, 69, 64, 60, 55, 59, 62, 67, 71, 67, 62, 59};
    const double step = 0.25;
    std::uint64_t noise = 12345;
    for (std::int64_t frame = 0; frame < buffer.frames; ++frame) {
        const double t = static_cast<double>(frame) / rate;
        double left = 0;
        double right = 0;
        for (int voice = 0; voice < 2; ++voice) {
            const double offset = voice ? step / 2 : 0.0;
            if (t < offset) {
                continue;
            }
            const double voiceTime = t - offset;
            const int note = static_cast<int>(voiceTime / step);
            const double local = voiceTime - note * step;
            const double frequency =
                440.0 * std::pow(2.0, (notes[note % 16] + (voice ? 7 : 0) - 69) / 12.0);
            // A plucked tone: a few harmonics with a fast decay.
            double tone = 0;
            for (int harmonic = 1; harmonic <= 5; ++harmonic) {
                tone += std::sin(2 * kPi * frequency * harmonic * local) / harmonic *
                        std::exp(-local * (6.0 + 3.0 * harmonic));
            }
            (voice ? right : left) += 0.28 * tone;
        }
        // A kick on every beat, a noise hat off the beat.
        const double kick = kickDrum(std::fmod(t, 0.5));
        const double hatTime = std::fmod(t + 0.25, 0.5);
        const double white =
            static_cast<double>(splitmix(noise) >> 11) / 9007199254740992.0 * 2 - 1;
        const double hat = white * std::exp(-hatTime * 60.0) * 0.12;
        left += kick + hat * 0.7;
        right += kick + hat;
        buffer.samples[static_cast<std::size_t>(2 * frame)] = left;
        buffer.samples[static_cast<std::size_t>(2 * frame + 1)] = right;
    }
    double peak = 0;
    for (const double sample : buffer.samples) {
        peak = std::max(peak, std::abs(sample));
    }
    if (peak > 0) {
        for (double& sample : buffer.samples) {
            sample *= 0.8 / peak;
        }
    }
    return buffer;
}

ParamOption demoSpeedSweep() {
    ParamOption option;
    option.key = "speed";
    option.automated = true;
    option.points = {{0.0, 1.0f},  {1.0, 1.0f}, {4.0, 0.25f},
                     {5.0, 0.25f}, {7.5, 1.0f}, {8.5, 1.0f}};
    return option;
}

}  // namespace kavro::render
