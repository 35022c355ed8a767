// The saved state of the VST3 edition, for the component and the controller
// alike: the parameter state every edition saves (versioned, fixed byte
// order), then one byte for the bypass (0 or 1). Read and written through the
// host's stream, whose calls may move fewer bytes than asked.
#pragma once

#include <travesty/bstream.h>

#include <cstddef>

#include "param_state.h"

namespace kavro::vst3 {

struct EditionState {
    float speed;
    float length;
    bool bypass;
};

inline constexpr std::size_t kEditionStateSize = kParamStateSize + 1;

// Writes the state into the stream. False when the stream takes fewer bytes.
bool writeEditionState(v3_bstream** stream, const EditionState& state) noexcept;

// Reads a state from the stream into `state`. False, with `state` untouched,
// for a null stream, a short, garbage or newer-version state, values outside
// [0, 1], or a bypass byte other than 0 or 1.
bool readEditionState(v3_bstream** stream, EditionState& state) noexcept;

}  // namespace kavro::vst3
