// A CLAP module of plug-ins that fail the ways a host must report: one whose
// init fails, one with no audio ports, one with six-channel ports. Built for
// the renderer's tests only; it processes nothing.
#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/plugin-factory.h>

#include <cstring>
#include <new>

namespace {

// CLAP reads the feature list up to the null entry.
const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr};

// create matches a requested id against this table, and the factory's count of 3 and its index
// bound describe exactly these entries.
const clap_plugin_descriptor_t kDescriptors[] = {
    {CLAP_VERSION_INIT, "test.init-fails", "Init Fails", "", "", "", "", "1", "", kFeatures},
    {CLAP_VERSION_INIT, "test.no-ports", "No Ports", "", "", "", "", "1", "", kFeatures},
    {CLAP_VERSION_INIT, "test.surround", "Surround", "", "", "", "", "1", "", kFeatures},
};

// Answers 1 for inputs and outputs alike, so the host asks surroundPort for index 0 on both sides.
std::uint32_t portCount(const clap_plugin_t*, bool) noexcept {
    return 1;
}

// Value-initialising the struct zeroes every field not set below, such as the id, name and port
// type. Both input and output then report one main six-channel port with no in-place pair.
bool surroundPort(const clap_plugin_t*, std::uint32_t index, bool,
                  clap_audio_port_info_t* info) noexcept {
    if (index != 0) {
        return false;
    }
    *info = clap_audio_port_info_t{};
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 6;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

const clap_plugin_audio_ports_t kSurroundPorts = {portCount, surroundPort};

// Reads the descriptor through desc, which create sets before handing the plug-in out, so every
// callback can tell the three apart.
bool isNamed(const clap_plugin_t* plugin, const char* id) noexcept {
    return std::strcmp(plugin->desc->id, id) == 0;
}

const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t*,
                            const char* id) noexcept {
    for (const auto& descriptor : kDescriptors) {
        if (std::strcmp(descriptor.id, id) != 0) {
            continue;
        }
        // With nothrow new, running out of memory makes create answer null rather than throw
        // across the C interface.
        auto* plugin = new (std::nothrow) clap_plugin_t{};
        if (plugin == nullptr) {
            return nullptr;
        }
        plugin->desc = &descriptor;
        // Only test.init-fails answers false here; the other two initialise.
        plugin->init = [](const clap_plugin_t* p) noexcept {
            return !isNamed(p, "test.init-fails");
        };
        // Frees the struct that create allocated with new.
        plugin->destroy = [](const clap_plugin_t* p) noexcept { delete p; };
        plugin->activate = [](const clap_plugin_t*, double, std::uint32_t, std::uint32_t) noexcept {
            return true;
        };
        plugin->deactivate = [](const clap_plugin_t*) noexcept {};
        plugin->start_processing = [](const clap_plugin_t*) noexcept { return true; };
        plugin->stop_processing = [](const clap_plugin_t*) noexcept {};
        plugin->reset = [](const clap_plugin_t*) noexcept {};
        // Every process call reports an error, since these plug-ins exist only to fail in front of
        // a host.
        plugin->process = [](const clap_plugin_t*, const clap_process_t*) noexcept {
            return clap_process_status{CLAP_PROCESS_ERROR};
        };
        // Only test.surround offers the audio-ports extension. The others answer null for every
        // extension, which is how test.no-ports has no audio ports.
        plugin->get_extension = [](const clap_plugin_t* p,
                                   const char* ext) noexcept -> const void* {
            return isNamed(p, "test.surround") && std::strcmp(ext, CLAP_EXT_AUDIO_PORTS) == 0
                       ? &kSurroundPorts
                       : nullptr;
        };
        plugin->on_main_thread = [](const clap_plugin_t*) noexcept {};
        return plugin;
    }
    return nullptr;
}

const clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) noexcept { return std::uint32_t{3}; },
    [](const clap_plugin_factory_t*, std::uint32_t index) noexcept {
        return index < 3 ? &kDescriptors[index] : nullptr;
    },
    create,
};

}  // namespace

// init always succeeds, and get_factory answers only the plug-in factory id, returning null for
// any other.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    [](const char*) noexcept { return true; },
    []() noexcept {},
    [](const char* id) noexcept -> const void* {
        return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
    },
};
