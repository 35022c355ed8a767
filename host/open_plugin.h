// Opening a plug-in of any hosted format from what a user names: a VST 2.4
// library's path, an LV2 bundle folder or an LV2 plug-in URI.
#pragma once

#include <memory>
#include <string>

#include "plugin_instance.h"

namespace kavro::host {

enum class PluginFormat { Vst2, Lv2, Clap, Vst3 };

// The format `plugin` names: an existing folder holding manifest.ttl, or a
// URI (a scheme of two letters or more, then ':') that is not an existing
// file, is LV2; "file.clap#id", or a CLAP id ("com.quorla.kavro") that is not
// an existing file, is CLAP; a path whose end names a format (".lv2" or
// ".vst3", for a folder or nothing; ".clap", for a file or nothing) is of that
// format, and so is a module inside a ".vst3" bundle; anything else is a VST
// 2.4 library's path.
PluginFormat formatOf(const std::string& plugin);

// Creates one instance with the settings, of the format formatOf gives.
// Errors follow the policy in plugin_instance.h: an Error value for what the
// plug-in or the file system gets wrong, std::bad_alloc for lack of memory.
Result<std::unique_ptr<PluginInstance>> openPlugin(const std::string& plugin,
                                                   const Settings& settings);

}  // namespace kavro::host
