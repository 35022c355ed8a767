/*
 * Implements the render loop's plug-in-free steps. ChunkPlanner turns a block pattern into
 * per-chunk block lists, keeping the block that overflows a chunk for the next one. fillChunk
 * fills the chunk buffer from an InputFeed, switching to zeros once the input answers 0 frames.
 * Compensation counts down frames to drop from the output's start, and writeChunk sends frames
 * out, treating a short write as an output error.
 */
#include "render_steps.h"

#include <algorithm>
#include <string>

namespace kavro::render {

std::int64_t ChunkPlanner::plan(BlockPattern& pattern, std::int64_t chunkFrames,
                                std::vector<std::int32_t>& blocks) {
    blocks.clear();
    std::int64_t planned = 0;
    for (;;) {
        // A carried block is used before asking the pattern again, so no pattern size is lost
        // across chunks.
        const std::int32_t size = carried > 0 ? carried : pattern.next();
        carried = 0;
        // Stops at the first block that does not fit: with 512-frame blocks and a 2048-frame
        // chunk, four fit and the fifth is carried. If even the first block is too big, blocks
        // stays empty and 0 is returned.
        if (planned + size > chunkFrames) {
            carried = size;
            return planned;
        }
        blocks.push_back(size);
        planned += size;
    }
}

Result<Filled> fillChunk(InputFeed& feed, double* buffer, std::int64_t planned) {
    Filled filled;
    // Once inputDone is set it stays set, so later chunks skip reading and go straight to silence.
    while (!feed.inputDone && filled.read < planned) {
        auto read = feed.read(buffer + filled.read * feed.channels, planned - filled.read);
        if (!read) {
            return Error{Failure::Input, read.error().message};
        }
        if (*read == 0) {
            feed.inputDone = true;
            break;
        }
        filled.read += *read;
    }
    filled.available = filled.read;
    if (feed.inputDone && filled.available < planned) {
        // Silence is capped by what the feed still owes: planned 1024, read 300 and 500 frames of
        // silence left give available 800 and silenceLeft 0.
        const std::int64_t silence = std::min(planned - filled.available, feed.silenceLeft);
        std::fill(buffer + filled.available * feed.channels,
                  buffer + (filled.available + silence) * feed.channels, 0.0);
        filled.available += silence;
        feed.silenceLeft -= silence;
    }
    return filled;
}

std::int64_t Compensation::drop(std::int64_t frames) noexcept {
    // Drops across blocks until the count is spent: with 100 left, a 64-frame block drops 64 and
    // the next drops 36.
    const std::int64_t dropped = std::min(left, frames);
    left -= dropped;
    return dropped;
}

std::optional<Error> writeChunk(const WriteAudio& write, const double* data, std::int64_t frames,
                                std::int64_t& framesWritten) {
    // An empty chunk never calls the writer.
    if (frames == 0) {
        return std::nullopt;
    }
    auto written = write(data, frames);
    if (!written) {
        return written.error();
    }
    // Frames are counted before the short-write check, so framesWritten includes a partial write.
    framesWritten += *written;
    if (*written != frames) {
        return Error{Failure::Output, "the output took " + std::to_string(*written) + " of " +
                                          std::to_string(frames) + " frames"};
    }
    return std::nullopt;
}

}  // namespace kavro::render
