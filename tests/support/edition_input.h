// What the tests that hold an edition against the VST 2.4 one feed both: a
// seeded input, and the parameter values a session moves to.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavro::test {

// Seeded noise over a sine: crossings in every block, and values that use
// every bit of a float (rounded to float, then stored as Sample).
template <typename Sample>
std::vector<Sample> editionInput(std::int32_t frames, std::uint32_t seed, double period) {
    std::vector<Sample> samples(static_cast<std::size_t>(frames));
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        samples[i] =
            static_cast<float>(0.7 * std::sin(static_cast<double>(i) / period) + 0.2 * noise);
    }
    return samples;
}

// From block `fromBlock` on, the parameters take these values.
struct ParamChange {
    std::int32_t fromBlock;
    float speed;
    float length;
};

}  // namespace kavro::test
