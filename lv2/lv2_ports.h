// The port indices of the LV2 edition, as kavro.ttl declares them.
#pragma once

#include <cstdint>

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

// Frames between input and output at speed 1.0: the write index starts 256
// slots ahead of the read position and the fetch lags one frame.
inline constexpr float kReportedLatency = 257.0f;

}  // namespace kavro::lv2
