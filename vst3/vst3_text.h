// The interface's texts are UTF-16 in fixed arrays (128 units, terminator
// included); ours are ASCII. These convert under that bound.
#pragma once

#include <travesty/base.h>

#include <cstddef>
#include <cstdint>

namespace kavro::vst3 {

// Writes `text` into `out`, cut to 127 units, and its terminator.
void toUtf16(const char* text, v3_str_128 out) noexcept;

// Reads a UTF-16 text of up to `bound` units (stopping at a terminator) into
// `out` (bound + 1 bytes). False if it holds anything but ASCII or does not
// end within the bound.
bool fromUtf16(const std::int16_t* text, char* out, std::size_t bound) noexcept;

// A bounded, terminated copy into a char array of the interface (`size`
// bytes, the terminator included).
void copyText(const char* text, char* out, std::size_t size) noexcept;

}  // namespace kavro::vst3
