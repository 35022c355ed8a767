// The fuzz drivers: each takes one input's bytes, drives one part of Kavro
// with them and aborts on a broken invariant. The libFuzzer targets call them,
// and so do the regression tests, which feed every file of fuzz/corpus: the
// seeds and every input that once failed (kept there, see fuzz/run.sh).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavro::fuzz {

// Dispatcher calls (opcode, index, value, opt, buffer contents), parameter
// changes and small processing blocks on one effect instance.
int driveDispatcher(const std::uint8_t* data, std::size_t size);

// The five value texts with any float bits or integer and bounds 0 to 64.
int driveValueText(const std::uint8_t* data, std::size_t size);

// The renderer's input loading on a file holding the bytes.
int driveRenderInput(const std::uint8_t* data, std::size_t size);

// Control values, blocks and activation on the LV2 edition through its
// descriptor.
int driveLv2(const std::uint8_t* data, std::size_t size);

// Param events, blocks of any length in either sample size, flush, reset,
// activation, state bytes and value texts on the CLAP edition through its
// clap_entry.
int driveClap(const std::uint8_t* data, std::size_t size);

// Parameter queues, blocks in both sample sizes, activation and state bytes
// on the VST3 edition through its factory.
int driveVst3(const std::uint8_t* data, std::size_t size);

}  // namespace kavro::fuzz
