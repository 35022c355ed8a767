// Lv2Plugin: the LV2 edition's instance over the shared effect core.
#include "lv2_plugin.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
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

namespace {

// Stores a control inside its declared range, 0 to 1: a host's wrong value
// (2, 1e30) must not play louder than SPEED 1.0. NaN, which has no nearest
// end, leaves the value as it was (the default until a number arrives), as
// the VST3 edition does.
void storeWithinRange(Parameter& parameter, float value) noexcept {
    if (!std::isnan(value)) {
        parameter.store(std::clamp(value, 0.0f, 1.0f), std::memory_order_relaxed);
    }
}

}  // namespace

void Lv2Plugin::run(std::uint32_t sampleCount) noexcept {
    // An unconnected control keeps the last value it gave.
    if (speedPort != nullptr) {
        storeWithinRange(state.speed, *speedPort);
    }
    if (lengthPort != nullptr) {
        storeWithinRange(state.length, *lengthPort);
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
