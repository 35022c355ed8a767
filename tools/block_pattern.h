// Block sizes for successive processing calls, as --block gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render_error.h"

namespace kavro::render {

// The largest processing call the renderer makes. Hosts rarely go past 8192;
// Kavro itself serves calls up to 43843 frames.
constexpr std::int32_t kMaxBlock = 16384;

// "N" (every block N frames), "A,B,C" (then C again and again), "A,B,C,loop"
// (the list over and over), "random:SEED" or "random:SEED:MAX" (sizes from 1
// to MAX, default 4096, repeatable for a seed).
class BlockPattern {
  public:
    static Result<BlockPattern> parse(const std::string& text);
    static BlockPattern fixed(std::int32_t size);

    std::int32_t next() noexcept;
    std::int32_t maxBlock() const noexcept { return largest; }
    void restart() noexcept;

  private:
    std::vector<std::int32_t> sizes;
    bool loop = false;
    bool random = false;
    std::uint64_t seed = 0;
    std::uint64_t state = 0;
    std::size_t position = 0;
    std::int32_t largest = 1;
};

// A well-mixed 64-bit sequence: the random pattern and the demo's noise.
std::uint64_t splitmix(std::uint64_t& state) noexcept;

}  // namespace kavro::render
