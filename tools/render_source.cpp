/*
 * Wraps one render input, either an audio file reader or an in-memory demo buffer, behind one
 * interface: its name, channel count, rate and expected length, a ReadAudio callable that pulls
 * interleaved frames, and two length warnings. The factories fill the cached fields once; reader()
 * then hands out a callable that holds a raw pointer to the heap-held reader or demo, so it keeps
 * working after the Source is moved. Both warnings share one flag.
 */
#include "render_source.h"

#include <algorithm>

#include "demo_signal.h"

namespace kavro::render {

Result<Source> Source::openFile(const std::string& path) {
    auto opened = audio::Reader::openFile(path);
    if (!opened) {
        // A reader failure becomes an input error carrying the reader's own message.
        return Error{Failure::Input, opened.error().message};
    }
    Source source;
    source.shown = path;
    source.file = std::make_unique<audio::Reader>(std::move(*opened));
    const audio::Info& info = source.file->info();
    source.channelCount = info.channels;
    source.rate = info.sampleRate;
    source.expected = info.frames;
    return source;
}

Source Source::demo() {
    Source source;
    // The demo starts at position 0; each read advances that position.
    source.demoSamples = std::make_unique<Demo>(Demo{demoSignal(), 0});
    const audio::Buffer& samples = source.demoSamples->samples;
    source.shown = "(built-in demo)";
    source.channelCount = samples.channels;
    source.rate = samples.sampleRate;
    source.expected = samples.frames;
    return source;
}

ReadAudio Source::reader() {
    if (file) {
        // Captures the heap pointer, not this, so a moved Source leaves the callable valid.
        return [reader = file.get()](double* out, std::int64_t frames) {
            return reader->read(out, frames);
        };
    }
    return [demo = demoSamples.get()](double* out,
                                      std::int64_t frames) -> audio::Result<std::int64_t> {
        const audio::Buffer& samples = demo->samples;
        // Hands out what remains at most: with 1000 frames left and 4096 asked it copies 1000, and
        // then answers 0, the end of input.
        const std::int64_t n = std::min(frames, samples.frames - demo->position);
        std::copy_n(samples.samples.begin() + demo->position * samples.channels,
                    n * samples.channels, out);
        demo->position += n;
        return n;
    };
}

std::optional<std::string> Source::warningBefore() {
    // One warned flag serves both warnings, so once either has been returned neither is returned
    // again.
    if (!file || warned || file->info().declaredFrames <= file->info().frames) {
        return std::nullopt;
    }
    warned = true;
    const audio::Info& info = file->info();
    return shown + ": the header declares " + std::to_string(info.declaredFrames) +
           " frames but the file holds " + std::to_string(info.frames) + "; rendering those " +
           std::to_string(info.frames);
}

std::optional<std::string> Source::warningAfter() {
    // Compares the frames actually read with the frame count the file was found to hold, so this
    // is meant for after the render.
    if (!file || warned || file->framesRead() >= file->info().frames) {
        return std::nullopt;
    }
    warned = true;
    return shown + ": the header declares " + std::to_string(file->info().frames) +
           " frames but only " + std::to_string(file->framesRead()) + " could be read";
}

}  // namespace kavro::render
