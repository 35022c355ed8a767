#include "varispeed_params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "bounded_text.h"
#include "number_text.h"

namespace kavro {

namespace {

// The number at the start of `text` (after spaces), if what follows it is
// only spaces or `label`.
bool leadingNumber(const char* text, const char* label, double* number) noexcept {
    if (text == nullptr) {
        return false;
    }
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && *begin == ' ') {
        ++begin;
    }
    if (begin < end && *begin == '+') {
        ++begin;  // from_chars takes no plus sign
    }
    double parsed = 0.0;
    const auto [rest, error] = std::from_chars(begin, end, parsed, std::chars_format::fixed);
    if (error != std::errc() || !std::isfinite(parsed)) {
        return false;
    }
    const char* tail = rest;
    while (tail < end && *tail == ' ') {
        ++tail;
    }
    const std::size_t labelLength = std::strlen(label);
    if (labelLength > 0 && static_cast<std::size_t>(end - tail) >= labelLength &&
        std::strncmp(tail, label, labelLength) == 0) {
        tail += labelLength;
    }
    while (tail < end && *tail == ' ') {
        ++tail;
    }
    if (tail != end) {
        return false;
    }
    *number = parsed;
    return true;
}

// The smallest float at or above `decimal`: the display cuts decimals, so
// that float shows the digits it was read from (0.7 becomes 0.70000005,
// shown "0.700000", where the nearest float 0.69999999 shows "0.699999").
float speedFromDecimal(double decimal) noexcept {
    const double held = std::clamp(decimal, 0.0, 1.0);
    float value = static_cast<float>(held);
    if (static_cast<double>(value) < held) {
        value = std::nextafter(value, 2.0f);
    }
    return value;
}

// LENGTH shows 512 x N with N = 1 + floor(64 x length), 1 to 65 over [0, 1];
// (N - 1) / 64 is exact and shows 512 x N.
float lengthFromDisplay(double shown) noexcept {
    const double period = std::clamp(std::round(shown / 512.0), 1.0, 65.0);
    return static_cast<float>((period - 1.0) / 64.0);
}

}  // namespace

// For lengths from 0 to 1 that is 512 to 33280. Outside the values the 32-bit
// product can hold it saturates instead of wrapping: to INT32_MAX above (which
// the display shows as "Huge!") and to -999999999 below. The display gives
// digits for every int32 now; the lower bound stays so the texts shown for
// very negative lengths do not change.
std::int32_t lengthDisplayValue(float length) noexcept {
    const std::int64_t shown = std::int64_t{512} * retriggerPeriod(length);
    if (shown > INT32_MAX) {
        return INT32_MAX;
    }
    if (shown < -999999999) {
        return -999999999;
    }
    return static_cast<std::int32_t>(shown);
}

void paramDisplay(std::int32_t index, float value, char* text) noexcept {
    if (index == kParamSpeed) {
        floatText(value, text, kParamTextBound);
    } else if (index == kParamLength) {
        intText(lengthDisplayValue(value), text, kParamTextBound);
    } else {
        boundedCopy(text, "", kParamTextBound);
    }
}

const char* paramLabel(std::int32_t index) noexcept {
    if (index == kParamSpeed) {
        return " ";
    }
    if (index == kParamLength) {
        return "samples";
    }
    return "";
}

bool paramFromText(std::int32_t index, const char* text, float* value) noexcept {
    double number = 0.0;
    if (value == nullptr || (index != kParamSpeed && index != kParamLength) ||
        !leadingNumber(text, paramLabel(index), &number)) {
        return false;
    }
    *value = index == kParamSpeed ? speedFromDecimal(number) : lengthFromDisplay(number);
    return true;
}

}  // namespace kavro
