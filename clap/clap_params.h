// The two parameters as CLAP shows them: ids, info, values from events, and
// value texts. Plain functions over the effect core's state, so processing,
// flush and the main-thread queries share them.
#pragma once

#include <clap/events.h>
#include <clap/ext/params.h>

#include <cstdint>

#include "varispeed_state.h"

namespace kavro::clap {

// The params' ids are the core's indices (0 speed, 1 length), stable forever.
bool paramInfo(std::uint32_t index, clap_param_info_t* info) noexcept;

// The stored value of a param, widened for the host.
bool paramValue(const VarispeedState& state, clap_id id, double* value) noexcept;

// Stores a host's value: kept in the declared range 0 to 1, so every stored
// value can be saved and loaded again; NaN is ignored (false).
bool setParam(VarispeedState& state, clap_id id, double value) noexcept;

// [audio thread, or main thread while inactive] every param value event of
// the list, in order, so each param ends at the list's last value for it. A
// block is never split at an event: LENGTH counts processing calls.
void applyParamEvents(VarispeedState& state, const clap_input_events_t* events) noexcept;

// The VST 2.4 edition's display with its label ("4608 samples"), cut to size.
bool paramValueToText(clap_id id, double value, char* display, std::uint32_t size) noexcept;
// Such a text (with or without the label) back into a value.
bool paramTextToValue(clap_id id, const char* display, double* value) noexcept;

}  // namespace kavro::clap
