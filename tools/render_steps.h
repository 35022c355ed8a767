// The steps of the render loop that hold no plug-in: planning a chunk's
// blocks, filling the chunk with input and silence, the compensation's drop
// and writing the chunk out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "audio_io.h"
#include "block_pattern.h"
#include "render_error.h"

namespace kavro::render {

// Reads up to the frames asked, interleaved; 0 at the end of the input.
using ReadAudio = std::function<audio::Result<std::int64_t>(double*, std::int64_t)>;
// Writes interleaved frames; answers the frames that reached the output.
using WriteAudio = std::function<Result<std::int64_t>(const double*, std::int64_t)>;

// Whole blocks of the pattern, as many as a chunk holds. A block that does
// not fit is carried to the next chunk, so the plug-in sees the pattern's
// sizes whatever the chunk size.
class ChunkPlanner {
  public:
    // Replaces `blocks` with the next chunk's block sizes (at least one, as
    // no block is larger than `chunkFrames`); answers their sum.
    std::int64_t plan(BlockPattern& pattern, std::int64_t chunkFrames,
                      std::vector<std::int32_t>& blocks);
    // The block carried to the next chunk, or 0.
    std::int32_t pending() const noexcept { return carried; }

  private:
    std::int32_t carried = 0;
};

// The input side of the loop: the input, then silence for the tail and the
// compensation.
struct InputFeed {
    ReadAudio read;
    int channels = 0;
    std::int64_t silenceLeft = 0;  // frames of silence still to feed
    bool inputDone = false;        // the input answered 0 frames
};

struct Filled {
    std::int64_t read = 0;       // frames of input
    std::int64_t available = 0;  // frames of input and silence, <= planned
};

// Fills `buffer` (planned frames × channels) with input, then silence once
// the input is done.
Result<Filled> fillChunk(InputFeed& feed, double* buffer, std::int64_t planned);

// The output frames --compensate drops at the start, across blocks and chunks.
class Compensation {
  public:
    explicit Compensation(std::int64_t frames) noexcept : left(frames) {}
    // Answers how many of the next block's first `frames` frames to drop.
    std::int64_t drop(std::int64_t frames) noexcept;

  private:
    std::int64_t left;  // frames still to drop
};

// Writes `frames` interleaved frames, adding to `framesWritten` what reached
// the output; a short write is an output error.
std::optional<Error> writeChunk(const WriteAudio& write, const double* data, std::int64_t frames,
                                std::int64_t& framesWritten);

}  // namespace kavro::render
