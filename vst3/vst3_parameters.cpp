// Parameter descriptions and texts; the core's own for SPEED and LENGTH.
#include "vst3_parameters.h"

#include <algorithm>
#include <cstring>

#include "varispeed_params.h"
#include "varispeed_state.h"
#include "vst3_ids.h"
#include "vst3_text.h"

namespace kavro::vst3 {

namespace {

// These are the only texts the bypass shows and accepts, and they are matched exactly, with case.
constexpr const char* kBypassOn = "On";
constexpr const char* kBypassOff = "Off";
// Typed texts are read up to this many characters.
constexpr std::size_t kTypedTextBound = 127;

struct Description {
    v3_param_id id;
    const char* title;
    double defaultValue;
    std::int32_t steps;  // 0: continuous; 1: a switch
    std::int32_t flags;
};

// Listed in the order of the host's parameter index, which need not match the ids: index 2 is the
// bypass at id 1000.
constexpr Description kDescriptions[kParameterCount] = {
    {kSpeedId, "Speed", kDefaultSpeed, 0, V3_PARAM_CAN_AUTOMATE},
    {kLengthId, "Length", kDefaultLength, 0, V3_PARAM_CAN_AUTOMATE},
    {kBypassId, "Bypass", 0.0, 1, V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS},
};

bool isCoreParameter(v3_param_id id) noexcept {
    return id == kSpeedId || id == kLengthId;
}

}  // namespace

bool parameterInfo(std::int32_t index, v3_param_info& info) noexcept {
    if (index < 0 || index >= kParameterCount) {
        return false;
    }
    const Description& description = kDescriptions[index];
    std::memset(&info, 0, sizeof(info));
    info.param_id = description.id;
    // The title and the short title are the same text.
    toUtf16(description.title, info.title);
    toUtf16(description.title, info.short_title);
    const bool core = isCoreParameter(description.id);
    // Units come from the core only for SPEED and LENGTH; the bypass has none.
    toUtf16(core ? paramLabel(static_cast<std::int32_t>(description.id)) : "", info.units);
    info.step_count = description.steps;
    info.default_normalised_value = description.defaultValue;
    info.unit_id = 0;  // the root unit
    info.flags = description.flags;
    return true;
}

bool parameterText(v3_param_id id, double value, v3_str_128 text) noexcept {
    if (id == kBypassId) {
        // Any value at 0.5 or above reads On: 0.5 gives On and 0.49 gives Off.
        toUtf16(value >= 0.5 ? kBypassOn : kBypassOff, text);
        return true;
    }
    if (!isCoreParameter(id)) {
        return false;
    }
    char display[kParamTextBound + 1] = {};
    // Clamped first, so a value outside 0 to 1 shows the text of the nearest end.
    const auto clamped = static_cast<float>(std::clamp(value, 0.0, 1.0));
    paramDisplay(static_cast<std::int32_t>(id), clamped, display);
    toUtf16(display, text);
    return true;
}

bool parameterFromText(v3_param_id id, const std::int16_t* text, double& value) noexcept {
    char typed[kTypedTextBound + 1];
    // A null text, or one that fromUtf16 rejects, answers false. typed has one char more than the
    // bound fromUtf16 is given.
    if (text == nullptr || !fromUtf16(text, typed, kTypedTextBound)) {
        return false;
    }
    if (id == kBypassId) {
        const bool on = std::strcmp(typed, kBypassOn) == 0;
        // Example: On gives 1.0 and Off gives 0.0, while on or ON is refused.
        if (!on && std::strcmp(typed, kBypassOff) != 0) {
            return false;
        }
        value = on ? 1.0 : 0.0;
        return true;
    }
    float read = 0.0f;
    // Any other id, or a text the core cannot read, answers false and leaves value untouched.
    if (!isCoreParameter(id) || !paramFromText(static_cast<std::int32_t>(id), typed, &read)) {
        return false;
    }
    value = read;
    return true;
}

}  // namespace kavro::vst3
