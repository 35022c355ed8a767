// The CLAP edition's one plug-in, as its factory describes it.
#pragma once

#include <clap/plugin.h>

namespace kavro::clap {

// Stable forever: hosts key saved projects and automation on it.
inline constexpr char kPluginId[] = "com.quorla.kavro";

extern const clap_plugin_descriptor_t kDescriptor;

}  // namespace kavro::clap
