// The extensions the CLAP edition offers: audio ports, params, state, latency.
#pragma once

namespace kavro::clap {

// [any thread] the extension's table of functions, or null for an id we lack.
const void* extensionFor(const char* id) noexcept;

}  // namespace kavro::clap
