// The parameter value texts of EffectBase. The number texts themselves are
// shared with the other editions (number_text.h).
#include <cmath>
#include <cstdint>
#include <limits>

#include "EffectBase.h"
#include "bounded_text.h"
#include "number_text.h"

namespace {

// The nearest 32-bit float of a double; a finite value beyond the float range
// becomes the infinity of its sign (the conversion itself would be undefined).
// Either way float2string shows it as "Huge!".
float toFloat(double value) noexcept {
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -largest) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

}  // namespace

void EffectBase::dB2string(float value, char* text, std::int32_t maxLen) noexcept {
    if (text == nullptr) {
        return;
    }
    if (value > 0.0f) {
        float2string(toFloat(20.0 * std::log10(static_cast<double>(value))), text, maxLen);
    } else {
        boundedCopy(text, "-oo", maxLen);
    }
}

void EffectBase::Hz2string(float value, char* text, std::int32_t maxLen) noexcept {
    if (text == nullptr) {
        return;
    }
    const float rate = getSampleRate();
    if (!(value < 0.0f) && !(value > 0.0f)) {
        float2string(0.0f, text, maxLen);
    } else {
        float2string(toFloat(static_cast<double>(rate) / static_cast<double>(value)), text, maxLen);
    }
}

void EffectBase::ms2string(float value, char* text, std::int32_t maxLen) noexcept {
    if (text == nullptr) {
        return;
    }
    const double product = static_cast<double>(value) * 1000.0;
    const float rate = getSampleRate();
    float2string(toFloat(product / static_cast<double>(rate)), text, maxLen);
}

void EffectBase::float2string(float value, char* text, std::int32_t maxLen) noexcept {
    floatText(value, text, maxLen);
}

void EffectBase::int2string(std::int32_t value, char* text, std::int32_t maxLen) noexcept {
    intText(value, text, maxLen);
}
