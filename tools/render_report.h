// What kavro-render prints: the summary after a render and the description
// of a plug-in for --info.
#pragma once

#include <string>
#include <vector>

#include "output_format.h"
#include "param_option.h"
#include "plugin_instance.h"
#include "render.h"

namespace kavro::render {

struct Report {
    std::string from;  // the input's name
    std::string to;    // the output's name
    std::string pluginPath;
    int sampleRate = 0;
    int inputChannels = 0;
    std::string precision;  // "double" or "single"
    audio::OutputFormat format;
    std::int64_t compensateFrames = 0;
    std::vector<ParamBinding> params;
};

void printSummary(const Report& report, host::PluginInstance& instance, const Stats& stats);

// The plug-in's format, identification, channels, reported delay and
// parameters with their displays.
void printInfo(host::PluginInstance& instance, const std::string& path);

// --info after --param: the settings bound and applied as a render starts
// them (automation at its first value), then the description.
Result<int> printInfoWithSettings(host::PluginInstance& instance,
                                  const std::vector<ParamOption>& settings,
                                  const std::string& path);

}  // namespace kavro::render
