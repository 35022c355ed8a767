// The VST3 module's exports: GetPluginFactory, and the load and unload
// notifications the platform's hosts call (ModuleEntry and ModuleExit on
// Linux, InitDll and ExitDll on Windows), which keep nothing and answer
// success. The factory is static: the host releases it, nobody frees it.
#include "vst3_factory.h"

#if defined(_WIN32)
// exports.def names the exports, undecorated (GetPluginFactory is __stdcall).
#define KAVRO_VST3_EXPORT extern "C"
#else
#define KAVRO_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

KAVRO_VST3_EXPORT v3_plugin_factory** V3_API GetPluginFactory() noexcept {
    return kavro::vst3::pluginFactory();
}

#if defined(_WIN32)
KAVRO_VST3_EXPORT bool InitDll() noexcept {
    return true;
}
KAVRO_VST3_EXPORT bool ExitDll() noexcept {
    return true;
}
#else
KAVRO_VST3_EXPORT bool ModuleEntry(void* /*libraryHandle*/) noexcept {
    return true;
}
KAVRO_VST3_EXPORT bool ModuleExit() noexcept {
    return true;
}
#endif
