// The CLAP module's one export, clap_entry, and the plug-in factory it hands
// out. The factory and the descriptors are constants of the module: the host
// frees nothing of them. Each plug-in the factory creates belongs to the host,
// which frees it through the record's destroy.
#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

#include "clap_descriptor.h"
#include "clap_plugin.h"

namespace {

using kavro::clap::ClapPlugin;
using kavro::clap::kDescriptor;
using kavro::clap::kPluginId;

// [thread-safe]
std::uint32_t pluginCount(const clap_plugin_factory_t*) noexcept {
    return 1;
}

// [thread-safe]
const clap_plugin_descriptor_t* pluginDescriptor(const clap_plugin_factory_t*,
                                                 std::uint32_t index) noexcept {
    return index == 0 ? &kDescriptor : nullptr;
}

// [thread-safe] null for another id, a host of an older CLAP, or no memory.
// Nothing of the host is called here, nor later.
const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                  const char* pluginId) noexcept {
    if (pluginId == nullptr || std::strcmp(pluginId, kPluginId) != 0 ||
        (host != nullptr && !clap_version_is_compatible(host->clap_version))) {
        return nullptr;
    }
    ClapPlugin* plugin = ClapPlugin::create();
    return plugin == nullptr ? nullptr : plugin->record();
}

const clap_plugin_factory_t kFactory = {pluginCount, pluginDescriptor, createPlugin};

// Nothing is kept between init and deinit.
bool entryInit(const char*) noexcept {
    return true;
}

void entryDeinit() noexcept {}

const void* entryFactory(const char* factoryId) noexcept {
    return factoryId != nullptr && std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory
                                                                                       : nullptr;
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    entryInit,
    entryDeinit,
    entryFactory,
};
