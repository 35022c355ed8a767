// The sample type a render runs in: the one asked for, or single precision
// in place of a default double the plug-in lacks.
#pragma once

#include "plugin_instance.h"
#include "render_error.h"

namespace kavro::render {

// "double" or "single", as the command line and the summary write it.
const char* precisionName(host::Precision precision) noexcept;

struct PrecisionChoice {
    host::Precision used = host::Precision::Double;
    bool fellBack = false;  // double was the default, single is used instead
};

// `given`: the user named the precision, so no other stands in for it.
Result<PrecisionChoice> choosePrecision(const host::PluginInstance& instance,
                                        host::Precision wanted, bool given);

}  // namespace kavro::render
