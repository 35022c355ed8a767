// Parameter settings from --param: plain values and automation breakpoints,
// and binding them to the plug-in's parameters by index or by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin_instance.h"
#include "render_error.h"

namespace kavro::render {

// One --param option: NAME|INDEX=VALUE or NAME|INDEX=SECONDS:VALUE,...
struct ParamOption {
    std::string key;  // name or index, as given (trimmed)
    struct Point {
        double seconds;
        float value;
    };
    std::vector<Point> points;  // one point with seconds 0 for a plain value
    bool automated = false;     // written with breakpoints

    static Result<ParamOption> parse(const std::string& text);
    // The value at a time: linear between breakpoints, held outside them.
    float valueAt(double seconds) const noexcept;
    // The setting as the user wrote it: "0.5" or "0:1,4:0.25".
    std::string describe() const;
};

// A --param option bound to a parameter of the plug-in.
struct ParamBinding {
    std::int32_t index;
    ParamOption option;
};

// Finds a parameter by index, or by its symbol (LV2), or by name: each
// case-insensitive with surrounding spaces ignored, then by the name's first
// word ("speed" finds "SPEED x ").
Result<std::int32_t> resolveParam(host::PluginInstance& instance, const std::string& key);

// Binds every option; a parameter named twice (by any of its names or its
// index) is a usage error, as only one of the settings could apply.
Result<std::vector<ParamBinding>> bindParams(host::PluginInstance& instance,
                                             const std::vector<ParamOption>& options);

// Sets the values the bindings give at a time: the one way a setting reaches
// the plug-in, for a render and for --info alike.
void applyParams(host::PluginInstance& instance, const std::vector<ParamBinding>& bindings,
                 double seconds);

// The bindings with automation (or, with false, the plain values): a render
// sets plain values once before it starts and automation at every block start.
std::vector<ParamBinding> selectParams(const std::vector<ParamBinding>& bindings, bool automated);

}  // namespace kavro::render
