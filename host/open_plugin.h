// Opening a plug-in of either format from what a user names: a VST 2.4
// library's path, an LV2 bundle folder or an LV2 plug-in URI.
#pragma once

#include <memory>
#include <string>

#include "plugin_instance.h"

namespace kavro::host {

enum class PluginFormat { Vst2, Lv2, Clap };

// The format `plugin` names: a path ending in ".clap" (or "file.clap#id"), or
// a CLAP id ("com.quorla.kavro") that is not an existing file, is CLAP; an
// existing folder holding manifest.ttl, a path ending in ".lv2", or a URI (a
// scheme of two letters or more, then ':') that is not an existing file, is
// LV2; anything else a VST 2.4 library's path.
PluginFormat formatOf(const std::string& plugin) noexcept;

// Creates one instance with the settings, of the format formatOf gives.
Result<std::unique_ptr<PluginInstance>> openPlugin(const std::string& plugin,
                                                   const Settings& settings) noexcept;

}  // namespace kavro::host
