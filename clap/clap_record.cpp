// The plug-in record's functions: static trampolines that recover the
// instance from plugin_data and forward to it. Nothing crosses back to the
// host but results.
#include <clap/plugin.h>

#include "clap_descriptor.h"
#include "clap_extensions.h"
#include "clap_plugin.h"

namespace kavro::clap {

namespace {

// [main thread] nothing to set up beyond creation
bool pluginInit(const clap_plugin_t*) noexcept {
    return true;
}

// [main thread, inactive] frees the instance
void pluginDestroy(const clap_plugin_t* plugin) noexcept {
    delete ClapPlugin::of(plugin);
}

// [main thread, inactive] restarts the processing state; any rate and block sizes
bool pluginActivate(const clap_plugin_t* plugin, double, std::uint32_t, std::uint32_t) noexcept {
    return ClapPlugin::of(plugin)->activate();
}

// [main thread, active]
void pluginDeactivate(const clap_plugin_t* plugin) noexcept {
    ClapPlugin::of(plugin)->deactivate();
}

// [audio thread, active] the state carries on from the last block
bool pluginStartProcessing(const clap_plugin_t*) noexcept {
    return true;
}

// [audio thread, processing] nothing to stop
void pluginStopProcessing(const clap_plugin_t*) noexcept {}

// [audio thread, active] the processing state back to a fresh instance's
void pluginReset(const clap_plugin_t* plugin) noexcept {
    ClapPlugin::of(plugin)->reset();
}

// [audio thread, processing] one block; reads every input before writing
clap_process_status pluginProcess(const clap_plugin_t* plugin,
                                  const clap_process_t* block) noexcept {
    return block == nullptr ? CLAP_PROCESS_ERROR : ClapPlugin::of(plugin)->process(*block);
}

// [any thread]
const void* pluginGetExtension(const clap_plugin_t*, const char* id) noexcept {
    return extensionFor(id);
}

// [main thread] never requested
void pluginOnMainThread(const clap_plugin_t*) noexcept {}

}  // namespace

ClapPlugin::ClapPlugin() noexcept
    : plugin{&kDescriptor,
             this,
             pluginInit,
             pluginDestroy,
             pluginActivate,
             pluginDeactivate,
             pluginStartProcessing,
             pluginStopProcessing,
             pluginReset,
             pluginProcess,
             pluginGetExtension,
             pluginOnMainThread} {}

}  // namespace kavro::clap
