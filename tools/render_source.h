// Where a render's audio comes from: an input file or the built-in demo.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio_io.h"
#include "render_error.h"
#include "render_steps.h"

namespace kavro::render {

class Source {
  public:
    // The file, checked and opened; answers an input error otherwise.
    static Result<Source> openFile(const std::string& path);
    // The built-in demo, from memory.
    static Source demo();

    const std::string& name() const noexcept { return shown; }
    int channels() const noexcept { return channelCount; }
    int sampleRate() const noexcept { return rate; }
    // The frames the input holds, as far as is known before reading.
    std::int64_t expectedFrames() const noexcept { return expected; }
    // A read for the render loop; valid while the source lives (moves too).
    ReadAudio reader();

    // What is wrong with the input's length, once before the render (a header
    // that declares more frames than the file holds) and once after it (fewer
    // frames read than the file was found to hold); each said once at most.
    std::optional<std::string> warningBefore();
    std::optional<std::string> warningAfter();

  private:
    Source() = default;
    std::string shown;  // the name in messages and the summary
    int channelCount = 0;
    int rate = 0;
    std::int64_t expected = 0;
    struct Demo {
        audio::Buffer samples;
        std::int64_t position = 0;  // frames handed out
    };
    // One of the two, on the heap so a reader outlives a move of the source.
    std::unique_ptr<audio::Reader> file;
    std::unique_ptr<Demo> demoSamples;
    bool warned = false;
};

}  // namespace kavro::render
