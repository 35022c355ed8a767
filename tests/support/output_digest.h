// The fixed renders whose every output bit is compared across builds and
// editions: the cases with the digests the 64-bit Linux build of the VST 2.4
// edition gives, the input, and the render loop over any edition's
// processing call. Every edition must give these digests on every platform.
//
// The input is made from integers only (no sin or exp, whose last bits differ
// between C libraries). If the effect's output changes on purpose, take the
// new digests from the 64-bit Linux build (the failing test prints them).
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace kavro_test {

struct DigestCase {
    const char* name;
    float speed;           // normalized SPEED
    float length;          // normalized LENGTH
    std::int32_t block;    // frames per call; 0 means kIrregularBlocks
    std::uint64_t digest;  // of the 64-bit Linux build
};

// The plain delay at SPEED 1, slower read-out with retriggers at several
// LENGTHs, and uneven block sizes (LENGTH counts calls, so they matter).
inline constexpr DigestCase kDigestCases[] = {
    {"unity", 1.0f, 0.125f, 512, 0xf8e239d85dd5f4fdull},
    {"half", 0.5f, 0.125f, 512, 0x9dd1642eeeed235bull},
    {"uneven", 0.37f, 0.3f, 512, 0x1cc3f898345566e9ull},
    {"everyCall", 0.93f, 0.0f, 256, 0xef6d7d598b76524dull},
    {"slowest", 0.013f, 1.0f, 512, 0x1ba22a4aa7b26d6cull},
    {"irregular", 0.77f, 0.05f, 0, 0x99a5acf647c66b6aull},
};

inline constexpr std::int32_t kDigestFrames = 40000;
inline constexpr std::int32_t kIrregularBlocks[] = {1, 511, 64, 300, 17, 1024, 2};
inline constexpr std::int32_t kDigestBlockLimit = 1024;  // the largest block above

// Triangle waves (zero crossings for the retriggers) plus a little noise,
// left and right at different periods; every value is exact in a double.
inline void makeDigestInput(std::vector<double>& left, std::vector<double>& right) {
    left.resize(kDigestFrames);
    right.resize(kDigestFrames);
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
    for (std::int32_t i = 0; i < kDigestFrames; ++i) {
        left[i] = 0.7 * triangle(i, 300) + 0.0625 * noise();
        right[i] = 0.5 * triangle(i, 437) + 0.125 * noise();
    }
}

inline constexpr std::uint64_t kDigestStart = 0xcbf29ce484222325ull;

// FNV-1a over the sample's eight bytes, lowest first.
inline std::uint64_t fnv1a(std::uint64_t hash, double sample) {
    std::uint64_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    for (int byte = 0; byte < 8; ++byte) {
        hash ^= (bits >> (8 * byte)) & 0xffu;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

struct DigestRender {
    std::uint64_t digest = kDigestStart;
    std::int32_t sounding = 0;  // frames where both channels are non-zero
    bool processed = true;      // every call answered success
};

// The case's blocks over the fixed input in 64-bit samples, through
// `process(double** inputs, double** outputs, frames, first)`, which answers
// whether the call succeeded; `first` is true for the first call only, where
// an edition that takes parameters with audio sends them.
template <class Process>
DigestRender renderDigest(const DigestCase& c, Process process) {
    std::vector<double> in[2];
    makeDigestInput(in[0], in[1]);
    std::vector<double> out[2] = {std::vector<double>(kDigestFrames),
                                  std::vector<double>(kDigestFrames)};
    DigestRender result;
    std::size_t pattern = 0;
    for (std::int32_t start = 0; start < kDigestFrames;) {
        std::int32_t n =
            c.block != 0 ? c.block : kIrregularBlocks[pattern++ % std::size(kIrregularBlocks)];
        if (n > kDigestFrames - start) {
            n = kDigestFrames - start;
        }
        double* inputs[] = {in[0].data() + start, in[1].data() + start};
        double* outputs[] = {out[0].data() + start, out[1].data() + start};
        result.processed = process(inputs, outputs, n, start == 0) && result.processed;
        start += n;
    }
    for (std::int32_t i = 0; i < kDigestFrames; ++i) {
        result.sounding += out[0][i] != 0.0 && out[1][i] != 0.0;
        result.digest = fnv1a(fnv1a(result.digest, out[0][i]), out[1][i]);
    }
    return result;
}

// The case's row as the table above writes it, with this build's digest: a
// failing test prints every row, for a deliberate change of the output.
inline std::string digestRow(const DigestCase& c, std::uint64_t digest) {
    char line[96];
    std::snprintf(line, sizeof line, "    {\"%s\", ..., 0x%016" PRIx64 "ull},\n", c.name, digest);
    return line;
}

}  // namespace kavro_test
