/*
 * Encodes and decodes the 16-byte saved state. writeParamState lays out the magic, the version and
 * both floats' bit patterns as little-endian words. readParamState checks the size, magic, version
 * and both values' range before it writes to its outputs.
 */
#include "param_state.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace kavro {

namespace {

constexpr unsigned char kMagic[4] = {'K', 'V', 'R', 'O'};

// Byte i takes bits 8i to 8i+7, so the low byte comes first on any machine; for example, 1 becomes
// 01 00 00 00.
void putWord(std::uint32_t word, unsigned char* out) noexcept {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>(word >> (8 * i));
    }
}

std::uint32_t getWord(const unsigned char* in) noexcept {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    }
    return word;
}

bool isParameterValue(float value) noexcept {
    // NaN and infinities fail isfinite; 0 and 1 themselves are accepted.
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f;
}

}  // namespace

void writeParamState(float speed, float length, unsigned char* out) noexcept {
    std::memcpy(out, kMagic, sizeof kMagic);
    putWord(kParamStateVersion, out + 4);
    putWord(std::bit_cast<std::uint32_t>(speed), out + 8);
    putWord(std::bit_cast<std::uint32_t>(length), out + 12);
}

bool readParamState(const unsigned char* data, std::size_t size, float* speed,
                    float* length) noexcept {
    // Only the first 16 bytes are examined, so trailing bytes are ignored.
    if (data == nullptr || size < kParamStateSize ||
        std::memcmp(data, kMagic, sizeof kMagic) != 0 || getWord(data + 4) != kParamStateVersion) {
        return false;
    }
    const float readSpeed = std::bit_cast<float>(getWord(data + 8));
    const float readLength = std::bit_cast<float>(getWord(data + 12));
    if (!isParameterValue(readSpeed) || !isParameterValue(readLength)) {
        return false;
    }
    *speed = readSpeed;
    *length = readLength;
    return true;
}

}  // namespace kavro
