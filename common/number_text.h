// The texts a parameter display shows for a number, written into a buffer of
// maxLen + 1 bytes through the bounded copy (bounded_text.h). Shared by every
// edition, so each shows the same display for the same value.
#pragma once

#include <cstdint>

// A float with a point and as many decimals (cut, not rounded) as fit in
// eight characters: "1.000000", "-0.50000"; "Huge!" beyond 99999999 (or
// -9999999), "NaN" for a value that is not a number.
void floatText(float value, char* text, std::int32_t maxLen) noexcept;
// An int32 in decimal: "4608", "-12"; "Huge!" from 100000000 up.
void intText(std::int32_t value, char* text, std::int32_t maxLen) noexcept;
