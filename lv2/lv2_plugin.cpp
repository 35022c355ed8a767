// Lv2Plugin: the LV2 edition's instance over the shared effect core.
#include "lv2_plugin.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <new>

#include "varispeed_processing.h"

namespace kavro::lv2 {

Lv2Plugin* Lv2Plugin::create() noexcept {
    auto* plugin = new (std::nothrow) Lv2Plugin();
    if (plugin == nullptr) {
        return nullptr;
    }
    if (!plugin->state.ringsAllocated()) {
        delete plugin;
        return nullptr;
    }
    return plugin;
}

void Lv2Plugin::connect(std::uint32_t port, void* data) noexcept {
    switch (port) {
        case kPortInputLeft:
            inputs[0] = static_cast<float*>(data);
            break;
        case kPortInputRight:
            inputs[1] = static_cast<float*>(data);
            break;
        case kPortOutputLeft:
            outputs[0] = static_cast<float*>(data);
            break;
        case kPortOutputRight:
            outputs[1] = static_cast<float*>(data);
            break;
        case kPortSpeed:
            speedPort = static_cast<const float*>(data);
            break;
        case kPortLength:
            lengthPort = static_cast<const float*>(data);
            break;
        case kPortLatency:
            latencyPort = static_cast<float*>(data);
            break;
        default:
            break;
    }
}

void Lv2Plugin::activate() noexcept {
    // The parameters are the host's: they come from the ports at the next run.
    resetVarispeed(state);
}

void Lv2Plugin::run(std::uint32_t sampleCount) noexcept {
    // Stored as the VST edition's setParameter stores them: unchanged, so any
    // value (out of range, not finite) is as safe here as there. An
    // unconnected control keeps the last value it gave.
    if (speedPort != nullptr) {
        state.speed.store(*speedPort, std::memory_order_relaxed);
    }
    if (lengthPort != nullptr) {
        state.length.store(*lengthPort, std::memory_order_relaxed);
    }
    if (latencyPort != nullptr) {
        *latencyPort = kReportedLatency;
    }
    // LV2 counts frames unsigned; a block beyond the processing's int32 range
    // is cut to that range rather than wrapped into a negative count.
    const auto frames = static_cast<std::int32_t>(std::min<std::uint32_t>(sampleCount, INT32_MAX));
    processVarispeedBlock<float>(state, inputs, outputs, frames);
}

}  // namespace kavro::lv2
