// The descriptor: identification, the version of the whole project, and the
// standard features a host files Kavro under.
#include "clap_descriptor.h"

#include <clap/plugin-features.h>

namespace kavro::clap {

namespace {

// The descriptor's field is a pointer to non-const pointers; nothing writes
// through it.
const char* kFeatures[] = {
    CLAP_PLUGIN_FEATURE_AUDIO_EFFECT,
    CLAP_PLUGIN_FEATURE_DELAY,
    CLAP_PLUGIN_FEATURE_GLITCH,
    CLAP_PLUGIN_FEATURE_STEREO,
    nullptr,
};

}  // namespace

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    kPluginId,
    "Kavro",
    "Quorla",
    "",
    "",
    "",
    KAVRO_VERSION,
    "Plays your audio back slower and keeps jumping forward to catch up: "
    "tape-like slowdowns, stutters and buzz.",
    kFeatures,
};

}  // namespace kavro::clap
