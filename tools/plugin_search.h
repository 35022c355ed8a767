// Where the renderer looks for the plug-in when none is named.
#pragma once

#include <string>
#include <vector>

#include "render_error.h"

namespace kavro::render {

// Where a plug-in is searched when none is named, in order.
std::vector<std::string> pluginSearchList();
// The plug-in to load: the given path, else the first existing entry of the
// search list.
Result<std::string> findPlugin(const std::string& given);

}  // namespace kavro::render
