// The fixed renders whose every output bit is checked on every platform, and
// the digests the 64-bit Linux build gives for them: the cases, the input
// (integers only: no sin or exp, whose last bits differ between C libraries)
// and the digest function. Shared by the digest tests of the VST 2.4, CLAP
// and VST3 editions, which must all give these digests in 64-bit buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace kavro_test::digest {

struct Case {
    const char* name;
    float speed;           // normalized SPEED
    float length;          // normalized LENGTH
    std::int32_t block;    // frames per call; 0 means the irregular pattern below
    std::uint64_t digest;  // of the 64-bit Linux build
};

// The plain delay at SPEED 1, slower read-out with retriggers at several
// LENGTHs, and uneven block sizes (LENGTH counts calls, so they matter).
inline const Case kCases[] = {
    {"unity", 1.0f, 0.125f, 512, 0xf8e239d85dd5f4fdull},
    {"half", 0.5f, 0.125f, 512, 0x9dd1642eeeed235bull},
    {"uneven", 0.37f, 0.3f, 512, 0x1cc3f898345566e9ull},
    {"everyCall", 0.93f, 0.0f, 256, 0xef6d7d598b76524dull},
    {"slowest", 0.013f, 1.0f, 512, 0x1ba22a4aa7b26d6cull},
    {"irregular", 0.77f, 0.05f, 0, 0x99a5acf647c66b6aull},
};

inline constexpr std::int32_t kFrames = 40000;
inline constexpr std::int32_t kIrregular[] = {1, 511, 64, 300, 17, 1024, 2};

// Triangle waves (zero crossings for the retriggers) plus a little noise,
// left and right at different periods; every value is exact in a double.
inline void makeInput(std::vector<double>& left, std::vector<double>& right) {
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    auto noise = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 40) / 16777216.0 - 0.5;  // 24 bits
    };
    auto triangle = [](std::int32_t i, std::int32_t period) {
        const std::int32_t t = i % period;
        const std::int32_t half = period / 2;
        const std::int32_t quarter = half / 2;  // whole samples, as the digests were made
        return static_cast<double>(t < half ? t : period - t) / quarter - 1.0;
    };
    for (std::int32_t i = 0; i < kFrames; ++i) {
        left[i] = 0.7 * triangle(i, 300) + 0.0625 * noise();
        right[i] = 0.5 * triangle(i, 437) + 0.125 * noise();
    }
}

inline std::uint64_t fnv1a(std::uint64_t hash, double sample) {
    std::uint64_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    for (int byte = 0; byte < 8; ++byte) {
        hash ^= (bits >> (8 * byte)) & 0xffu;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace kavro_test::digest
