// Saving and loading the two parameter values through the host's streams, in
// the saved-state format every edition shares (param_state.h).
#pragma once

#include <clap/stream.h>

#include "varispeed_state.h"

namespace kavro::clap {

// [main thread] writes the whole state, however few bytes each write takes;
// false when the stream fails or stops taking bytes.
bool saveState(const VarispeedState& state, const clap_ostream_t* stream) noexcept;

// [main thread] reads a state, however few bytes each read gives, and applies
// both values; for a short, garbage or newer-version state or a failing
// stream it changes nothing and answers false.
bool loadState(VarispeedState& state, const clap_istream_t* stream) noexcept;

}  // namespace kavro::clap
