// The LV2 module's one export, lv2_descriptor, and the static trampolines of
// its descriptor. The host owns each instance from instantiate to cleanup;
// cleanup frees it. Nothing crosses to the host but results: no exceptions.
#include <lv2/core/lv2.h>

#include "lv2_plugin.h"

namespace {

using kavro::lv2::Lv2Plugin;

Lv2Plugin* pluginOf(LV2_Handle handle) noexcept {
    return static_cast<Lv2Plugin*>(handle);
}

// [instantiation thread] null when memory cannot be had; no feature needed.
LV2_Handle instantiate(const LV2_Descriptor*, double, const char*,
                       const LV2_Feature* const*) noexcept {
    return Lv2Plugin::create();
}

// [any thread the host chooses, also between runs] stores the buffer address
void connectPort(LV2_Handle handle, uint32_t port, void* data) noexcept {
    pluginOf(handle)->connect(port, data);
}

// [instantiation thread] restarts the processing state
void activate(LV2_Handle handle) noexcept {
    pluginOf(handle)->activate();
}

// [audio thread] processes one block; reads every input before writing
void run(LV2_Handle handle, uint32_t sampleCount) noexcept {
    pluginOf(handle)->run(sampleCount);
}

// [instantiation thread] nothing to stop: the state stays as run left it
void deactivate(LV2_Handle) noexcept {}

// [instantiation thread] frees the instance
void cleanup(LV2_Handle handle) noexcept {
    delete pluginOf(handle);
}

const void* extensionData(const char*) noexcept {
    return nullptr;
}

const LV2_Descriptor kDescriptor = {
    "urn:quorla:kavro", instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
