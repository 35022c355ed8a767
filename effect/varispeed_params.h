// The two parameters as every edition presents them: their indices, their
// display texts (the VST 2.4 edition's getParamDisplay) and the reading of
// such a text back into a value. Plain code that knows no plug-in interface.
#pragma once

#include <cstdint>

#include "varispeed_state.h"

namespace kavro {

inline constexpr std::int32_t kParamSpeed = 0;
inline constexpr std::int32_t kParamLength = 1;
inline constexpr std::int32_t kParamCount = 2;
// A display text holds at most this many characters (its buffer one more).
inline constexpr std::int32_t kParamTextBound = 8;

// The value LENGTH shows: 512 x N, saturating where the 32-bit product would
// overflow (see the definition).
std::int32_t lengthDisplayValue(float length) noexcept;

// Writes the display of `value` into text[kParamTextBound + 1]: SPEED as a
// decimal ("0.500000"), LENGTH as 512 x N ("4608"). An unknown index writes
// the empty text.
void paramDisplay(std::int32_t index, float value, char* text) noexcept;
// The unit shown after the display: " " for SPEED, "samples" for LENGTH, ""
// for an unknown index.
const char* paramLabel(std::int32_t index) noexcept;

// Reads a display text (spaces and the label after the number allowed) into a
// value in [0, 1] whose display is that text, or the nearest such value where
// none shows it exactly (a number out of range is held at 0 or 1, a LENGTH
// between two steps goes to the nearer). False, with *value untouched, for a
// text that holds no number or an unknown index.
bool paramFromText(std::int32_t index, const char* text, float* value) noexcept;

}  // namespace kavro
