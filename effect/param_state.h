// The saved state of the editions that save one (a host's project, a
// preset): the two parameter values in a small format of ours, the same
// bytes on every machine.
//
//   bytes 0-3    "KVRO"
//   bytes 4-7    version, little-endian uint32 (1)
//   bytes 8-11   SPEED, the float's bits, little-endian
//   bytes 12-15  LENGTH, likewise
//
// A newer version is refused rather than half-read: it may mean something
// this build does not know.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavro {

inline constexpr std::size_t kParamStateSize = 16;
inline constexpr std::uint32_t kParamStateVersion = 1;

// Writes kParamStateSize bytes to out.
void writeParamState(float speed, float length, unsigned char* out) noexcept;

// Reads the first kParamStateSize of `size` bytes. False, with *speed and
// *length untouched, for fewer bytes, another magic, a version other than
// this one, or a value that is not a finite number in [0, 1].
bool readParamState(const unsigned char* data, std::size_t size, float* speed,
                    float* length) noexcept;

}  // namespace kavro
