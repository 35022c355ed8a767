/*
 * Edits a WAV or RF64 file's header in place, within its first 512 bytes. It reads that head once,
 * walks the chunks from offset 12 up to the data chunk, blanks any PEAK chunk into JUNK, and in a
 * RIFF file shrinks a 40-byte extensible float format chunk to an 18-byte plain float one followed
 * by a JUNK chunk filling the rest. The head is written back only if something changed. Files that
 * are not RIFF or RF64 WAVE are closed untouched and answer true.
 */
#include "riff_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kavro::audio {

namespace {

constexpr std::uint16_t kExtensible = 0xFFFE;
constexpr std::uint16_t kFloat = 3;
// The first chunks are small; the format chunk sits within these bytes.
constexpr std::size_t kHeadBytes = 512;

// Little-endian, as RIFF stores all its integers; the readers and writers assume at least 4 or 2
// bytes at the pointer.
std::uint32_t readU32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint16_t readU16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

void putU32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void putU16(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value & 0xff);
    at[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace

bool settleRiffHeader(const std::string& path, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    std::array<unsigned char, kHeadBytes> head{};
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    // Twelve bytes cover the "RIFF"/"RF64" tag, the size field and the "WAVE" form type.
    const bool riff = got >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0;
    const bool rf64 = got >= 12 && std::memcmp(head.data(), "RF64", 4) == 0;
    if ((!riff && !rf64) || std::memcmp(head.data() + 8, "WAVE", 4) != 0) {
        ::close(fd);
        return true;
    }
    const auto length = static_cast<std::size_t>(got);
    bool changed = false;
    // Walks chunk headers only while a whole 8-byte header lies inside the bytes read.
    for (std::size_t at = 12; at + 8 <= length;) {
        unsigned char* chunk = head.data() + at;
        const std::uint32_t size = readU32(chunk + 4);
        // Stops at the data chunk: nothing after it is a header chunk to change.
        if (std::memcmp(chunk, "data", 4) == 0) {
            break;
        }
        // A PEAK chunk is blanked only when its whole body lies within the bytes read.
        if (std::memcmp(chunk, "PEAK", 4) == 0 && at + 8 + size <= length) {
            // Padding now: no time stamp, no stale peaks.
            std::memcpy(chunk, "JUNK", 4);
            std::memset(chunk + 8, 0, size);
            changed = true;
        }
        // An extensible fmt body is 40 bytes: its format tag at body offset 0, cbSize at 16, and
        // the sub-format GUID at 24, whose first two bytes hold the format code, 3 for float.
        if (riff && std::memcmp(chunk, "fmt ", 4) == 0 && size == 40 && at + 48 <= length &&
            readU16(chunk + 8) == kExtensible && readU16(chunk + 8 + 24) == kFloat) {
            // 8 + 18 bytes of format and 8 + 14 of padding fill the 8 + 40.
            putU32(chunk + 4, 18);
            putU16(chunk + 8, kFloat);
            putU16(chunk + 8 + 16, 0);  // no extension
            // The JUNK chunk starts at byte 26 of the old chunk, right after the 8-byte header and
            // the 18-byte body.
            std::memcpy(chunk + 26, "JUNK", 4);
            // 48 total bytes minus 26 for the new format chunk leave 22: an 8-byte JUNK header and
            // 14 bytes of zeros.
            putU32(chunk + 30, 14);
            std::memset(chunk + 34, 0, 14);
            changed = true;
            at += 26;  // the padding chunk is next
            continue;
        }
        // Chunk bodies are padded to even length, so an odd size skips one extra byte.
        at += 8 + size + (size & 1);
    }
    bool done = true;
    // Writes back exactly the bytes read, so the file never grows.
    if (changed && ::pwrite(fd, head.data(), length, 0) != got) {
        problem = std::strerror(errno);
        done = false;
    }
    // A close failure is reported only when no earlier failure already set the problem.
    if (::close(fd) != 0 && done) {
        problem = std::strerror(errno);
        done = false;
    }
    return done;
}

}  // namespace kavro::audio
