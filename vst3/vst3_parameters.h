// The three parameters as the controller describes them: SPEED and LENGTH
// with the VST 2.4 edition's display texts and labels, and the bypass.
#pragma once

#include <travesty/edit_controller.h>

#include <cstdint>

namespace kavro::vst3 {

// The description of the parameter at `index` (0 to kParameterCount - 1).
bool parameterInfo(std::int32_t index, v3_param_info& info) noexcept;

// The display text of `value` (normalized) for parameter `id`.
bool parameterText(v3_param_id id, double value, v3_str_128 text) noexcept;

// The normalized value a display text stands for; false for a text that
// names none.
bool parameterFromText(v3_param_id id, const std::int16_t* text, double& value) noexcept;

}  // namespace kavro::vst3
