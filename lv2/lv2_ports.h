// The port indices of the LV2 edition, as kavro.ttl declares them.
#pragma once

#include <cstdint>

#include "varispeed_state.h"

namespace kavro::lv2 {

enum Port : std::uint32_t {
    kPortInputLeft = 0,
    kPortInputRight = 1,
    kPortOutputLeft = 2,
    kPortOutputRight = 3,
    kPortSpeed = 4,    // "speed", the VST edition's parameter 0
    kPortLength = 5,   // "length", the VST edition's parameter 1
    kPortLatency = 6,  // output: the delay at speed 1.0, for the host to compensate
    kPortCount = 7,
};

// The latency port's value: the core's delay at speed 1.0.
inline constexpr float kReportedLatency = static_cast<float>(kLatencyFrames);

}  // namespace kavro::lv2
