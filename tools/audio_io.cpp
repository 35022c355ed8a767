/*
 * Reads audio through libsndfile, from a path or from bytes in memory, into interleaved doubles,
 * and writes interleaved doubles to a file in a chosen format. Both openers fill Info, including a
 * declared length recovered from libsndfile's header log for cut files, and share finishOpen's
 * checks on channels, rate and frames. read converts 16-bit and float samples itself and refuses
 * any non-finite sample; loadAll gathers 4096-frame chunks up to a frame cap. Writer::open
 * configures libsndfile on a fresh descriptor, write converts and counts frames, and close
 * finishes the file, settles a RIFF header and reads the header back to confirm the frame count.
 */
#include "audio_io.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "riff_header.h"

namespace kavro::audio {

// libsndfile virtual I/O over bytes in memory.
struct Reader::Memory {
    // Borrowed bytes: the caller's buffer must outlive the Reader.
    const unsigned char* data = nullptr;
    sf_count_t size = 0;
    // memSeek keeps offset within 0..size.
    sf_count_t offset = 0;
};

namespace {

sf_count_t memLength(void* user) {
    return static_cast<Reader::Memory*>(user)->size;
}
// A negative target fails with -1 and leaves offset as it was; a target past the end clamps to
// size. With size 100, SEEK_END +5 gives 100, and SEEK_CUR -10 from offset 5 gives -1.
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<Reader::Memory*>(user);
    sf_count_t target = offset;
    if (whence == SEEK_CUR) {
        target = m->offset + offset;
    } else if (whence == SEEK_END) {
        target = m->size + offset;
    }
    if (target < 0) {
        return -1;
    }
    m->offset = std::min(target, m->size);
    return m->offset;
}
// Copies min(count, size - offset) bytes and returns 0 at the end or for a count of 0 or less.
sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<Reader::Memory*>(user);
    if (count <= 0) {
        return 0;
    }
    sf_count_t n = std::min(count, m->size - m->offset);
    if (n <= 0) {
        return 0;
    }
    std::memcpy(ptr, m->data + m->offset, static_cast<std::size_t>(n));
    m->offset += n;
    return n;
}
// Reading only: every write reports 0 bytes.
sf_count_t memWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t memTell(void* user) {
    return static_cast<Reader::Memory*>(user)->offset;
}

// libsndfile messages may span lines or end in whitespace. Here they become one line so they fit
// inside a single error text.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

// Joins the major format's name and the subtype's name with " / ". Either part is left out when
// libsndfile has no info for it, so the result may be empty.
std::string describeFormat(int format) {
    SF_FORMAT_INFO major{}, minor{};
    major.format = format & SF_FORMAT_TYPEMASK;
    minor.format = format & SF_FORMAT_SUBMASK;
    std::string text;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name) {
        text = major.name;
    }
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &minor, sizeof minor) == 0 && minor.name) {
        text += std::string(text.empty() ? "" : " / ") + minor.name;
    }
    return text;
}

// Frames a cut file's header declares, from libsndfile's log of the header
// ("data : 16777216 (should be 1024)"); 0 when the log shows no such cut.
std::int64_t declaredFrames(SNDFILE* file, const SF_INFO& info) {
    // Bytes per sample for the encodings where a byte count converts to frames. Any other encoding
    // returns 0 (no cut detected).
    int width = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            width = 1;
            break;
        case SF_FORMAT_PCM_16:
            width = 2;
            break;
        case SF_FORMAT_PCM_24:
            width = 3;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            width = 4;
            break;
        case SF_FORMAT_DOUBLE:
            width = 8;
            break;
        default:
            return 0;
    }
    // One byte less than the buffer is offered, so the log always stays null-terminated for the
    // string below.
    std::vector<char> log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size() - 1));
    const std::string text(log.data());
    // The leading newline limits matches to a log line that starts with "data : ".
    const std::string marker = "\ndata : ";
    const auto at = text.find(marker);
    if (at == std::string::npos) {
        return 0;
    }
    // If no newline follows, lineEnd is npos and substr takes the rest of the log.
    const auto lineEnd = text.find('\n', at + 1);
    const std::string line = text.substr(at + marker.size(), lineEnd - at - marker.size());
    if (line.find("(should be") == std::string::npos) {
        return 0;
    }
    // atoll reads the leading number, the byte count the header claims. For "data : 16777216
    // (should be 1024)" in stereo 16-bit, that is 16777216 / (2 * 2) = 4194304 frames.
    const long long bytes = std::atoll(line.c_str());
    return bytes / (static_cast<long long>(width) * info.channels);
}

}  // namespace

void SoundFileCloser::operator()(SNDFILE* file) const noexcept {
    sf_close(file);
}

Reader::Reader(Reader&&) noexcept = default;
Reader::~Reader() = default;

Result<Reader> Reader::openFile(const std::string& path) {
    struct stat status {};
    // A directory gets its own message before sf_open. If stat fails, sf_open runs and reports the
    // problem.
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return Error{"cannot read " + path + ": it is a directory"};
    }
    Reader reader;
    SF_INFO info{};
    reader.file.reset(sf_open(path.c_str(), SFM_READ, &info));
    if (!reader.file) {
        return Error{"cannot read " + path + ": " + oneLine(sf_strerror(nullptr))};
    }
    reader.fileInfo.channels = info.channels;
    reader.fileInfo.sampleRate = info.samplerate;
    reader.fileInfo.frames = info.frames;
    reader.encoding = info.format & SF_FORMAT_SUBMASK;
    // Because declaredFrames returns 0 when no cut shows, the max leaves frames unchanged for a
    // whole file.
    reader.fileInfo.declaredFrames =
        std::max<std::int64_t>(info.frames, declaredFrames(reader.file.get(), info));
    reader.fileInfo.format = describeFormat(info.format);
    return finishOpen(std::move(reader), path);
}

Result<Reader> Reader::openMemory(const void* data, std::size_t size) {
    Reader reader;
    // The Memory lives on the heap, so the address libsndfile holds as user data stays put when
    // the Reader is moved into the Result.
    reader.memory = std::make_unique<Memory>();
    reader.memory->data = static_cast<const unsigned char*>(data);
    reader.memory->size = static_cast<sf_count_t>(size);
    static SF_VIRTUAL_IO io = {memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    reader.file.reset(sf_open_virtual(&io, SFM_READ, &info, reader.memory.get()));
    if (!reader.file) {
        return Error{"cannot read input: " + oneLine(sf_strerror(nullptr))};
    }
    reader.fileInfo.channels = info.channels;
    reader.fileInfo.sampleRate = info.samplerate;
    reader.fileInfo.frames = info.frames;
    reader.encoding = info.format & SF_FORMAT_SUBMASK;
    reader.fileInfo.declaredFrames =
        std::max<std::int64_t>(info.frames, declaredFrames(reader.file.get(), info));
    reader.fileInfo.format = describeFormat(info.format);
    return finishOpen(std::move(reader), "input");
}

// A reader that fails these checks is destroyed here, closing its file. Channels must lie in
// 1..kMaxChannels, the rate must be positive and frames must be at least one.
Result<Reader> Reader::finishOpen(Reader reader, const std::string& name) {
    reader.name = name;
    const Info& info = reader.fileInfo;
    if (info.channels < 1 || info.channels > kMaxChannels) {
        return Error{name + ": unsupported channel count " + std::to_string(info.channels)};
    }
    if (info.sampleRate <= 0) {
        return Error{name + ": invalid sample rate " + std::to_string(info.sampleRate)};
    }
    if (info.frames <= 0) {
        return Error{name + ": the file holds no audio frames"};
    }
    return reader;
}

// interleaved must hold frames * channels doubles. A frames value of 0 or less returns 0 without
// touching the file.
Result<std::int64_t> Reader::read(double* interleaved, std::int64_t frames) {
    if (frames <= 0) {
        return std::int64_t{0};
    }
    sf_count_t got = 0;
    const auto samples =
        static_cast<std::size_t>(frames) * static_cast<std::size_t>(fileInfo.channels);
    // Samples in `got` frames; none for an error (negative) or the end.
    const auto samplesIn = [&](sf_count_t count) {
        return count > 0
                   ? static_cast<std::size_t>(count) * static_cast<std::size_t>(fileInfo.channels)
                   : std::size_t{0};
    };
    if (encoding == SF_FORMAT_PCM_16) {
        // 16-bit and float samples are read as stored, in one piece, and
        // scaled here as libsndfile would (1 / 32768 for 16-bit).
        shorts.resize(samples);
        got = sf_readf_short(file.get(), shorts.data(), frames);
        const std::size_t count = samplesIn(got);
        const std::int16_t* from = shorts.data();
        for (std::size_t i = 0; i < count; ++i) {
            interleaved[i] = from[i] * (1.0 / 32768.0);
        }
    } else if (encoding == SF_FORMAT_FLOAT) {
        floats.resize(samples);
        got = sf_readf_float(file.get(), floats.data(), frames);
        const std::size_t count = samplesIn(got);
        const float* from = floats.data();
        for (std::size_t i = 0; i < count; ++i) {
            interleaved[i] = from[i];
        }
    } else {
        // Every other encoding is read straight into the caller's buffer, using libsndfile's own
        // conversion to double.
        got = sf_readf_double(file.get(), interleaved, frames);
    }
    if (got < 0) {
        got = 0;
    }
    // Zero frames with no error set is the end of the data; zero with an error set is a failure.
    if (got == 0 && sf_error(file.get()) != SF_ERR_NO_ERROR) {
        return Error{name + ": read error: " + oneLine(sf_strerror(file.get()))};
    }
    const int channels = fileInfo.channels;
    // Position makes the reported frame absolute. In stereo, i = 5 is frame position + 2, channel
    // 2. A refused chunk leaves position unchanged.
    for (sf_count_t i = 0; i < got * channels; ++i) {
        if (!std::isfinite(interleaved[i])) {
            return Error{name + ": non-finite sample (NaN or infinity) at frame " +
                         std::to_string(position + i / channels) + ", channel " +
                         std::to_string(i % channels + 1) + "; refusing to render it"};
        }
    }
    position += got;
    return static_cast<std::int64_t>(got);
}

namespace {
// Errors from opening or reading pass through unchanged. The check comes before each append, so
// the buffer never exceeds maxFrames. A 5000-frame file under a cap of 5000 fits: the chunks are
// 4096 and 904 frames. Under a cap of 4999 the second chunk fails.
Result<Buffer> loadAll(Result<Reader> opened, std::int64_t maxFrames) {
    if (!opened) {
        return opened.error();
    }
    Reader& reader = *opened;
    Buffer buffer;
    buffer.channels = reader.info().channels;
    buffer.sampleRate = reader.info().sampleRate;
    constexpr std::int64_t kChunk = 4096;
    std::vector<double> chunk(static_cast<std::size_t>(kChunk * buffer.channels));
    for (;;) {
        auto got = reader.read(chunk.data(), kChunk);
        if (!got) {
            return got.error();
        }
        if (*got == 0) {
            break;
        }
        if (buffer.frames + *got > maxFrames) {
            return Error{"input is longer than " + std::to_string(maxFrames) + " frames"};
        }
        buffer.samples.insert(buffer.samples.end(), chunk.begin(),
                              chunk.begin() + *got * buffer.channels);
        buffer.frames += *got;
    }
    // A header that declares frames the reader then cannot deliver still fails here.
    if (buffer.frames == 0) {
        return Error{"the input holds no audio frames"};
    }
    return buffer;
}
}  // namespace

Result<Buffer> loadMemory(const void* data, std::size_t size, std::int64_t maxFrames) {
    return loadAll(Reader::openMemory(data, size), maxFrames);
}

Result<Buffer> loadFile(const std::string& path, std::int64_t maxFrames) {
    return loadAll(Reader::openFile(path), maxFrames);
}

Result<Writer> Writer::open(const std::string& path, const std::string& name, int channels,
                            int sampleRate, const OutputFormat& format) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = format.code;
    Writer writer;
    writer.path = path;
    writer.name = name;
    writer.format = format;
    writer.channels = channels;
    // RF64 holds little-endian floats; written as they lie in memory they
    // skip libsndfile's peak scan, whose chunk is taken out at the end.
    writer.rawFloats = std::endian::native == std::endian::little &&
                       (format.code & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 &&
                       (format.code & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    // Opened here without truncation: the file is new and empty, and closing a
    // file truncated and rewritten makes some file systems flush it at once.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Error{"cannot write " + name + ": " + std::strerror(errno)};
    }
    writer.file.reset(sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE));
    if (!writer.file) {
        // With close_desc set the descriptor is libsndfile's to close.
        return Error{"cannot write " + name + ": " + oneLine(sf_strerror(nullptr))};
    }
    // No time stamp in the file: the same render gives the same bytes.
    sf_command(writer.file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // With auto-downgrade, libsndfile writes an ordinary WAV header when the file stays small
    // enough for one.
    if (format.riff) {
        sf_command(writer.file.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    // Integer formats clip out-of-range samples instead of wrapping them.
    if (format.integer) {
        sf_command(writer.file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    return writer;
}

Result<std::int64_t> Writer::write(const double* interleaved, std::int64_t frames) {
    // errno is cleared so that an errno left from an earlier call is not reported as this write's
    // cause.
    errno = 0;
    sf_count_t done = 0;
    if (format.integer) {
        done = sf_writef_double(file.get(), interleaved, frames);
    } else {
        // Float samples go to libsndfile as they are stored: it writes them in
        // one piece instead of converting through a small buffer.
        const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
        floats.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            floats[i] = static_cast<float>(interleaved[i]);
        }
        if (rawFloats) {
            const auto bytes = static_cast<sf_count_t>(count * sizeof(float));
            const sf_count_t wrote = sf_write_raw(file.get(), floats.data(), bytes);
            // A partial raw write is counted in whole frames: in stereo, 20 bytes written gives 20
            // / 8 = 2 frames.
            done = wrote == bytes ? frames : wrote / static_cast<sf_count_t>(channels * 4);
        } else {
            done = sf_writef_float(file.get(), floats.data(), frames);
        }
    }
    // written counts only frames actually stored, so the error below reports how far the file got.
    if (done > 0) {
        written += done;
    }
    if (done != frames) {
        const std::string reason = errno ? std::strerror(errno) : oneLine(sf_strerror(file.get()));
        return Error{"cannot write " + name + ": " + reason + " (" + std::to_string(written) +
                     " frames written)"};
    }
    return static_cast<std::int64_t>(done);
}

Result<int> Writer::close() {
    // Every path below releases the file first, so a second close returns 0.
    if (!file) {
        return 0;
    }
    // No sync to disk: like other writers of audio files, the data is left to
    // the system to flush; errors it reports on close still fail the render.
    const int error = sf_error(file.get());
    const std::string text = error ? oneLine(sf_strerror(file.get())) : "";
    const int closed = sf_close(file.release());
    if (error || closed) {
        return Error{"cannot finish " + name + ": " +
                     (text.empty() ? oneLine(sf_error_number(closed)) : text)};
    }
    // RIFF outputs and float RF64 are handed to settleRiffHeader once libsndfile has closed the
    // file; its problem text becomes the error.
    if (format.riff || format.code == (SF_FORMAT_RF64 | SF_FORMAT_FLOAT)) {
        std::string problem;
        if (!settleRiffHeader(path, problem)) {
            return Error{"cannot finish " + name + ": " + problem};
        }
    }
    // Read the header back: what it declares must be every frame written.
    SF_INFO info{};
    if (!SoundFile(sf_open(path.c_str(), SFM_READ, &info))) {
        return Error{"cannot read back " + name + ": " + oneLine(sf_strerror(nullptr))};
    }
    // Lossy formats skip the frame count comparison.
    if (!format.lossy && info.frames != written) {
        return Error{"the file " + name + " holds " + std::to_string(info.frames) + " of the " +
                     std::to_string(written) + " frames written"};
    }
    return 0;
}

}  // namespace kavro::audio
