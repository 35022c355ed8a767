// Text conversions between our ASCII texts and the interface's UTF-16.
#include "vst3_text.h"

namespace kavro::vst3 {

namespace {
constexpr std::size_t kStr128Units = 128;
}

void toUtf16(const char* text, v3_str_128 out) noexcept {
    std::size_t i = 0;
    // The bound `i + 1 < 128` keeps index 127 for the terminator. A 200-character text copies 127
    // units and then writes 0 at out[127].
    for (; i + 1 < kStr128Units && text[i] != '\0'; ++i) {
        // Going through unsigned char keeps bytes above 0x7F positive, so they do not sign-extend.
        out[i] = static_cast<std::int16_t>(static_cast<unsigned char>(text[i]));
    }
    out[i] = 0;
}

bool fromUtf16(const std::int16_t* text, char* out, std::size_t bound) noexcept {
    // Index `bound` is visited so that a terminator there succeeds; that is why `out` needs bound
    // + 1 bytes.
    for (std::size_t i = 0; i <= bound; ++i) {
        const std::int16_t unit = text[i];
        if (unit == 0) {
            out[i] = '\0';
            return true;
        }
        // On failure `out` may already hold part of the text and has no terminator.
        if (i == bound || unit < 0 || unit > 0x7F) {
            return false;
        }
        out[i] = static_cast<char>(unit);
    }
    return false;
}

void copyText(const char* text, char* out, std::size_t size) noexcept {
    std::size_t i = 0;
    for (; i + 1 < size && text[i] != '\0'; ++i) {
        out[i] = text[i];
    }
    // Zero-fills the rest of `out`; a `size` of 0 writes nothing.
    for (; i < size; ++i) {
        out[i] = '\0';
    }
}

}  // namespace kavro::vst3
