// The edition's state through the host's stream: the loops that keep calling
// until every byte has moved, and the all-or-nothing decoding.
#include "vst3_state.h"

#include <cstdint>

#include "vst3_results.h"

namespace kavro::vst3 {

namespace {

// Calls read until `size` bytes arrived; stops early at an error or at a
// call that moves nothing (the stream's end). Answers the bytes read.
std::size_t readFully(v3_bstream** stream, unsigned char* data, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        std::int32_t moved = 0;
        const auto asked = static_cast<std::int32_t>(size - done);
        if (v3_cpp_obj(stream)->read(stream, data + done, asked, &moved) != kResultOk ||
            moved <= 0 || moved > asked) {
            break;
        }
        done += static_cast<std::size_t>(moved);
    }
    return done;
}

bool writeFully(v3_bstream** stream, unsigned char* data, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        std::int32_t moved = 0;
        const auto asked = static_cast<std::int32_t>(size - done);
        if (v3_cpp_obj(stream)->write(stream, data + done, asked, &moved) != kResultOk ||
            moved <= 0 || moved > asked) {
            return false;
        }
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

}  // namespace

bool writeEditionState(v3_bstream** stream, const EditionState& state) noexcept {
    if (stream == nullptr || *stream == nullptr) {
        return false;
    }
    unsigned char bytes[kEditionStateSize];
    writeParamState(state.speed, state.length, bytes);
    bytes[kParamStateSize] = state.bypass ? 1 : 0;
    return writeFully(stream, bytes, kEditionStateSize);
}

bool readEditionState(v3_bstream** stream, EditionState& state) noexcept {
    if (stream == nullptr || *stream == nullptr) {
        return false;
    }
    unsigned char bytes[kEditionStateSize];
    if (readFully(stream, bytes, kEditionStateSize) != kEditionStateSize) {
        return false;
    }
    const unsigned char bypass = bytes[kParamStateSize];
    float speed = 0.0f;
    float length = 0.0f;
    if (bypass > 1 || !readParamState(bytes, kParamStateSize, &speed, &length)) {
        return false;
    }
    state = EditionState{speed, length, bypass == 1};
    return true;
}

}  // namespace kavro::vst3
