// State: the stream loops around the shared format, and the all-or-nothing apply.
#include "clap_state.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "param_state.h"

namespace kavro::clap {

namespace {

// Bytes read until the stream's end (0) or `capacity`, whichever comes
// first; -1 on an error.
std::int64_t readToEnd(const clap_istream_t* stream, unsigned char* buffer,
                       std::size_t capacity) noexcept {
    // Starts at zero and only grows by checked counts, so it never exceeds capacity and the buffer
    // is never written past its end.
    std::size_t done = 0;
    while (done < capacity) {
        // A read may hand back fewer bytes than asked, so each pass asks only for the room still
        // left.
        const std::int64_t got = stream->read(stream, buffer + done, capacity - done);
        // Zero is the stream's end: the bytes read so far are returned, and a short state is then
        // refused by readParamState.
        if (got == 0) {
            break;
        }
        // A negative count, or more bytes than were asked for, is treated as a failing stream.
        if (got < 0 || static_cast<std::uint64_t>(got) > capacity - done) {
            return -1;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

}  // namespace

bool saveState(const VarispeedState& state, const clap_ostream_t* stream) noexcept {
    if (stream == nullptr || stream->write == nullptr) {
        return false;
    }
    unsigned char bytes[kParamStateSize];
    writeParamState(state.speed.load(std::memory_order_relaxed),
                    state.length.load(std::memory_order_relaxed), bytes);
    std::size_t done = 0;
    while (done < sizeof bytes) {
        // Like the reads, a write may take only part of what it is given, so the loop offers the
        // rest until all kParamStateSize bytes are out.
        const std::int64_t put = stream->write(stream, bytes + done, sizeof bytes - done);
        // A stream that takes nothing would loop forever.
        if (put <= 0 || static_cast<std::uint64_t>(put) > sizeof bytes - done) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool loadState(VarispeedState& state, const clap_istream_t* stream) noexcept {
    if (stream == nullptr || stream->read == nullptr) {
        return false;
    }
    unsigned char bytes[kParamStateSize];
    // At most kParamStateSize bytes are read, so any bytes a longer stream holds stay unread.
    const std::int64_t size = readToEnd(stream, bytes, sizeof bytes);
    if (size < 0) {
        return false;
    }
    float speed = 0.0f;
    float length = 0.0f;
    // Validation comes before any store, so on failure the state keeps both old values.
    if (!readParamState(bytes, static_cast<std::size_t>(size), &speed, &length)) {
        return false;
    }
    // Each value is a separate relaxed store, ordered with nothing else.
    state.speed.store(speed, std::memory_order_relaxed);
    state.length.store(length, std::memory_order_relaxed);
    return true;
}

}  // namespace kavro::clap
