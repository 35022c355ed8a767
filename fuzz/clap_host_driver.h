// The CLAP edition driven as a host drives it, from a fuzzer's bytes, through
// whichever clap_entry it is given: the one compiled into the fuzz target, or
// the built module's, loaded by the torture test.
#pragma once

#include <clap/entry.h>

#include <cstddef>
#include <cstdint>

namespace kavro::fuzz {

int driveClapEntry(const clap_plugin_entry_t* entry, const std::uint8_t* data, std::size_t size);

}  // namespace kavro::fuzz
