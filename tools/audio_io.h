// Audio file reading and writing through libsndfile, with the validation the
// renderer needs. Input loading works on a file or on bytes in memory (the
// latter for fuzzing). Nothing here throws; failures are values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kavro_result.h"
#include "output_format.h"
#include "plugin_instance.h"

typedef struct sf_private_tag SNDFILE;

namespace kavro::audio {

struct Error {
    std::string message;  // one line
};

template <class T>
using Result = kavro::Result<T, Error>;

struct Info {
    int channels = 0;
    int sampleRate = 0;
    std::int64_t frames = 0;  // the frames the file holds
    // What the header declares, where libsndfile found it larger than what
    // the file holds (a cut file); else equal to frames.
    std::int64_t declaredFrames = 0;
    std::string format;  // e.g. "WAV (Microsoft) / 32 bit float"
};

// Largest channel count accepted from a file: the host's bound, since the
// renderer hands the plug-in one channel per input channel.
constexpr int kMaxChannels = host::kMaxChannels;

// An open libsndfile handle, closed when dropped.
struct SoundFileCloser {
    void operator()(SNDFILE* file) const noexcept;
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

// A validated input: at least one channel, a positive sample rate, at least
// one frame. Reads refuse non-finite samples (NaN, infinity) with an error.
class Reader {
  public:
    static Result<Reader> openFile(const std::string& path);
    // The bytes must stay valid while the reader lives.
    static Result<Reader> openMemory(const void* data, std::size_t size);

    // Defined where Memory is complete.
    Reader(Reader&&) noexcept;
    ~Reader();
    // Not assignable: the old file must close before the bytes it reads go.
    Reader& operator=(Reader&&) = delete;

    const Info& info() const noexcept { return fileInfo; }
    // Reads up to `frames` interleaved frames into `interleaved`; answers the
    // frames read, 0 at the end.
    Result<std::int64_t> read(double* interleaved, std::int64_t frames);
    std::int64_t framesRead() const noexcept { return position; }

    struct Memory;

  private:
    Reader() = default;
    static Result<Reader> finishOpen(Reader reader, const std::string& name);
    std::unique_ptr<Memory> memory;
    SoundFile file;  // after `memory`, so it closes first
    Info fileInfo;
    std::string name;
    std::int64_t position = 0;
    int encoding = 0;  // libsndfile's sample encoding of the file
    std::vector<std::int16_t> shorts;
    std::vector<float> floats;
};

// A whole input, interleaved.
struct Buffer {
    int channels = 0;
    int sampleRate = 0;
    std::int64_t frames = 0;
    std::vector<double> samples;  // frames × channels, interleaved
};

// Reads all of an input held in memory (the fuzzing entry), up to maxFrames.
Result<Buffer> loadMemory(const void* data, std::size_t size,
                          std::int64_t maxFrames = std::int64_t(1) << 24);
Result<Buffer> loadFile(const std::string& path, std::int64_t maxFrames = std::int64_t(1) << 30);

// Writes interleaved doubles in an output format. Integer formats clip
// instead of wrapping. A .wav switches to RF64 only when it would pass 4 GiB.
class Writer {
  public:
    // Writes the file at `path` (created or truncated); `name` is the one the
    // user gave, for messages.
    static Result<Writer> open(const std::string& path, const std::string& name, int channels,
                               int sampleRate, const OutputFormat& format);

    // Answers the frames that reached the file: all of them, or an error.
    Result<std::int64_t> write(const double* interleaved, std::int64_t frames);
    // Flushes and closes, then checks the file holds every frame written;
    // answers an error when it does not.
    Result<int> close();

  private:
    Writer() = default;
    SoundFile file;
    std::string path;
    std::string name;
    OutputFormat format;
    int channels = 0;
    bool rawFloats = false;  // floats written as stored, without a peak scan
    std::int64_t written = 0;
    std::vector<float> floats;  // the samples of a write, for float containers
};

}  // namespace kavro::audio
