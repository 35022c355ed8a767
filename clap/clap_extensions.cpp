// The extension tables and their trampolines. Each recovers the instance and
// forwards to plain code (clap_params.h, clap_state.h) or answers from
// constants.
#include "clap_extensions.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>

#include <cstdio>
#include <cstring>

#include "clap_params.h"
#include "clap_plugin.h"
#include "clap_state.h"
#include "varispeed_params.h"
#include "varispeed_state.h"

namespace kavro::clap {

namespace {

VarispeedState& effectOf(const clap_plugin_t* plugin) noexcept {
    return ClapPlugin::of(plugin)->effect();
}

// --- audio ports: one stereo main input and output, in place allowed. Both
// take 64-bit buffers, and both must use the same sample size.

// [main thread]
std::uint32_t audioPortCount(const clap_plugin_t*, bool) noexcept {
    return 1;
}

// [main thread]
bool audioPortInfo(const clap_plugin_t*, std::uint32_t index, bool isInput,
                   clap_audio_port_info_t* info) noexcept {
    if (index != 0 || info == nullptr) {
        return false;
    }
    *info = clap_audio_port_info_t{};
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS |
                  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = 0;
    return true;
}

const clap_plugin_audio_ports_t kAudioPorts = {audioPortCount, audioPortInfo};

// --- params

// [main thread]
std::uint32_t paramCount(const clap_plugin_t*) noexcept {
    return kParamCount;
}

// [main thread]
bool paramGetInfo(const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info) noexcept {
    return paramInfo(index, info);
}

// [main thread]
bool paramGetValue(const clap_plugin_t* plugin, clap_id id, double* value) noexcept {
    return paramValue(effectOf(plugin), id, value);
}

// [main thread]
bool paramToText(const clap_plugin_t*, clap_id id, double value, char* display,
                 std::uint32_t size) noexcept {
    return paramValueToText(id, value, display, size);
}

// [main thread]
bool paramFromTextEntry(const clap_plugin_t*, clap_id id, const char* display,
                        double* value) noexcept {
    return paramTextToValue(id, display, value);
}

// [audio thread while active, else main thread] param events without a block
void paramFlush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                const clap_output_events_t*) noexcept {
    applyParamEvents(effectOf(plugin), in);
}

const clap_plugin_params_t kParams = {
    paramCount, paramGetInfo, paramGetValue, paramToText, paramFromTextEntry, paramFlush,
};

// --- state

// [main thread]
bool stateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream) noexcept {
    return saveState(effectOf(plugin), stream);
}

// [main thread]
bool stateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) noexcept {
    return loadState(effectOf(plugin), stream);
}

const clap_plugin_state_t kState = {stateSave, stateLoad};

// --- latency: the output delay at SPEED 1.0, for the host to compensate

// [main thread]
std::uint32_t latencyGet(const clap_plugin_t*) noexcept {
    return static_cast<std::uint32_t>(kLatencyFrames);
}

const clap_plugin_latency_t kLatency = {latencyGet};

}  // namespace

const void* extensionFor(const char* id) noexcept {
    if (id == nullptr) {
        return nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) {
        return &kAudioPorts;
    }
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
        return &kParams;
    }
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) {
        return &kState;
    }
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) {
        return &kLatency;
    }
    return nullptr;
}

}  // namespace kavro::clap
