// Params: info, values, events and texts over the core's two parameters.
#include "clap_params.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "varispeed_params.h"

namespace kavro::clap {

namespace {

// The name and default that paramInfo reports, indexed by param id.
struct ParamDescription {
    const char* name;
    double defaultValue;
};

// By id. Named as the LV2 edition names its controls.
constexpr ParamDescription kParams[kParamCount] = {
    {"Speed", kDefaultSpeed},
    {"Length", kDefaultLength},
};

bool validId(clap_id id) noexcept {
    // clap_id is unsigned, so this upper bound alone rejects every out-of-range id.
    return id < static_cast<clap_id>(kParamCount);
}

std::atomic<float>& slot(VarispeedState& state, clap_id id) noexcept {
    // Every valid id other than kParamSpeed maps to length.
    return id == static_cast<clap_id>(kParamSpeed) ? state.speed : state.length;
}

float inRange(double value) noexcept {
    // The value is clamped while still a double, before narrowing: 1.7 becomes 1.0f and -0.2
    // becomes 0.0f. Callers reject NaN first.
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

// A label that is all spaces (SPEED's " ") adds nothing to a text.
bool blank(const char* text) noexcept {
    for (; *text != '\0'; ++text) {
        if (*text != ' ') {
            return false;
        }
    }
    // An empty label also counts as blank.
    return true;
}

}  // namespace

bool paramInfo(std::uint32_t index, clap_param_info_t* info) noexcept {
    if (!validId(index) || info == nullptr) {
        return false;
    }
    *info = clap_param_info_t{};
    info->id = index;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    info->cookie = nullptr;
    std::snprintf(info->name, sizeof info->name, "%s", kParams[index].name);
    info->module[0] = '\0';
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = kParams[index].defaultValue;
    return true;
}

bool paramValue(const VarispeedState& state, clap_id id, double* value) noexcept {
    if (!validId(id) || value == nullptr) {
        return false;
    }
    // slot() needs a non-const state, so the choice is repeated here on the const one.
    const std::atomic<float>& stored =
        id == static_cast<clap_id>(kParamSpeed) ? state.speed : state.length;
    *value = stored.load(std::memory_order_relaxed);
    return true;
}

bool setParam(VarispeedState& state, clap_id id, double value) noexcept {
    // value != value holds only for NaN.
    if (!validId(id) || value != value) {
        return false;
    }
    slot(state, id).store(inRange(value), std::memory_order_relaxed);
    return true;
}

void applyParamEvents(VarispeedState& state, const clap_input_events_t* events) noexcept {
    if (events == nullptr || events->size == nullptr || events->get == nullptr) {
        return;
    }
    // Events are applied in list order, so a later value for the same param overwrites an earlier
    // one.
    const std::uint32_t count = events->size(events);
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* header = events->get(events, i);
        // Skips null headers, other event spaces and types, and events too short to read as a
        // param value.
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
            header->type != CLAP_EVENT_PARAM_VALUE ||
            header->size < sizeof(clap_event_param_value_t)) {
            continue;
        }
        const auto* event = reinterpret_cast<const clap_event_param_value_t*>(header);
        // The result is ignored: an invalid id or a NaN value is dropped without any sign to the
        // host.
        setParam(state, event->param_id, event->value);
    }
}

bool paramValueToText(clap_id id, double value, char* display, std::uint32_t size) noexcept {
    if (!validId(id) || display == nullptr || size == 0 || value != value) {
        return false;
    }
    const auto index = static_cast<std::int32_t>(id);
    // The buffer is one byte past the bound for the terminator, and is zero-filled in case
    // paramDisplay writes nothing.
    char text[kParamTextBound + 1] = {};
    paramDisplay(index, inRange(value), text);
    const char* label = paramLabel(index);
    const bool withLabel = label != nullptr && !blank(label);
    // With size at least 1, snprintf cuts and terminates the text. For example, "4608" with the
    // label "samples" becomes "4608 samples".
    std::snprintf(display, size, "%s%s%s", text, withLabel ? " " : "", withLabel ? label : "");
    return true;
}

bool paramTextToValue(clap_id id, const char* display, double* value) noexcept {
    // On any failure *value is left untouched.
    float parsed = 0.0f;
    if (!validId(id) || display == nullptr || value == nullptr ||
        !paramFromText(static_cast<std::int32_t>(id), display, &parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

}  // namespace kavro::clap
