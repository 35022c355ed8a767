/*
 * Turns a --block text into a source of block sizes, one per processing call. parse and fixed
 * build a pattern from either a size list or a seed and a maximum. next hands out sizes in order:
 * the list walks forward and holds its last entry or wraps, while the random mode draws from
 * splitmix. largest is fixed when the pattern is built, so maxBlock can size buffers before the
 * first call. restart rewinds both the list position and the random state.
 */
#include "block_pattern.h"

#include <algorithm>

#include "text_fields.h"

namespace kavro::render {

// Each call first advances state by a fixed constant, then mixes that new value into the result.
// The same starting state therefore always yields the same sequence.
std::uint64_t splitmix(std::uint64_t& state) noexcept {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Clamps the size rather than refusing it: fixed(0) gives 1 and fixed(20000) gives kMaxBlock.
BlockPattern BlockPattern::fixed(std::int32_t size) {
    BlockPattern pattern;
    pattern.sizes = {std::clamp<std::int32_t>(size, 1, kMaxBlock)};
    pattern.largest = pattern.sizes[0];
    return pattern;
}

// The text is trimmed and lower-cased before matching. Messages quote the text exactly as the user
// wrote it.
Result<BlockPattern> BlockPattern::parse(const std::string& given) {
    const std::string t = text::lower(text::trim(given));
    const std::string bad = "--block " + given + ": ";
    const std::string range =
        "block sizes run from 1 to " + std::to_string(kMaxBlock) +
        " frames (hosts rarely call with more than 8192; longer calls are not served whole)";
    BlockPattern pattern;
    if (t.rfind("random:", 0) == 0) {
        const auto parts = text::split(t.substr(7), ':');
        unsigned long long seed = 0;
        unsigned long long max = 4096;
        // More than two fields after "random:", or a seed that is not an unsigned number, is
        // rejected.
        if (parts.size() > 2 || !text::parseUnsigned(parts[0], seed)) {
            return usage(bad + "expected random:SEED or random:SEED:MAX");
        }
        if (parts.size() == 2 && (!text::parseUnsigned(parts[1], max) || max < 1 ||
                                  max > static_cast<unsigned long long>(kMaxBlock))) {
            return usage(bad + range);
        }
        pattern.random = true;
        pattern.seed = seed;
        pattern.state = seed;
        // In random mode, largest is the top of the drawn range, so maxBlock is already correct
        // before any draw.
        pattern.largest = static_cast<std::int32_t>(max);
        return pattern;
    }
    auto parts = text::split(t, ',');
    // A trailing loop counts only after at least one size. "512,loop" becomes sizes {512} with
    // looping on, while a bare "loop" fails as a number.
    if (parts.size() > 1 && text::trim(parts.back()) == "loop") {
        pattern.loop = true;
        parts.pop_back();
    }
    for (const auto& part : parts) {
        long long size = 0;
        if (!text::parseInteger(part, size)) {
            return usage(bad +
                         "expected N, a list N,N,... (optionally ending in loop) or random:SEED");
        }
        if (size < 1 || size > kMaxBlock) {
            return usage(bad + range);
        }
        pattern.sizes.push_back(static_cast<std::int32_t>(size));
    }
    pattern.largest = *std::max_element(pattern.sizes.begin(), pattern.sizes.end());
    return pattern;
}

std::int32_t BlockPattern::next() noexcept {
    if (random) {
        // The result is the draw modulo largest, plus 1, so sizes run from 1 to largest. For
        // example, with MAX 4 a draw of 7 gives 7 % 4 + 1 = 4.
        return static_cast<std::int32_t>(splitmix(state) % static_cast<std::uint64_t>(largest)) + 1;
    }
    // For {256, 512}, the calls return 256, 512, 512, … without loop, and 256, 512, 256, … with
    // it.
    const std::int32_t size = sizes[position];
    if (position + 1 < sizes.size()) {
        ++position;
    } else if (loop) {
        position = 0;
    }
    return size;
}

// Returning state to seed makes a random pattern repeat exactly the same sizes after a restart.
void BlockPattern::restart() noexcept {
    position = 0;
    state = seed;
}

}  // namespace kavro::render
