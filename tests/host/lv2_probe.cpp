// An LV2 plug-in that shows how its host leaves the audio ports: its
// "connected" output counts the audio ports connected to a buffer, updated on
// every connection, and its activate reads the input and clears the output it
// is connected to (so a port left on freed memory is a use after free that
// AddressSanitizer reports). It copies input to output and reports no latency.
// The same code answers a second URI, whose description adds a control the
// code ignores, for the host's reading of a default state.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <new>

namespace {

enum Port : std::uint32_t { In, Out, Latency, Connected, PortCount };

struct Probe {
    float* ports[PortCount] = {};
    float heard = 0.0f;  // what activate found at the input
};

Probe& probeOf(LV2_Handle handle) {
    return *static_cast<Probe*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*,
                       const LV2_Feature* const*) noexcept {
    return new (std::nothrow) Probe;
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) noexcept {
    Probe& probe = probeOf(handle);
    if (port >= PortCount) {
        return;
    }
    probe.ports[port] = static_cast<float*>(data);
    if (probe.ports[Connected] != nullptr) {
        *probe.ports[Connected] = static_cast<float>((probe.ports[In] != nullptr ? 1 : 0) +
                                                     (probe.ports[Out] != nullptr ? 1 : 0));
    }
}

void activate(LV2_Handle handle) noexcept {
    Probe& probe = probeOf(handle);
    if (probe.ports[In] != nullptr) {
        probe.heard = *probe.ports[In];
    }
    if (probe.ports[Out] != nullptr) {
        *probe.ports[Out] = 0.0f;
    }
}

void run(LV2_Handle handle, std::uint32_t frames) noexcept {
    Probe& probe = probeOf(handle);
    for (std::uint32_t i = 0; i < frames; ++i) {
        probe.ports[Out][i] = probe.ports[In][i];
    }
    if (probe.ports[Latency] != nullptr) {
        *probe.ports[Latency] = 0.0f;
    }
}

void deactivate(LV2_Handle) noexcept {}

void cleanup(LV2_Handle handle) noexcept {
    delete &probeOf(handle);
}

const void* extensionData(const char*) noexcept {
    return nullptr;
}

const LV2_Descriptor kDescriptors[] = {
    {"urn:kavro:test:probe", instantiate, connectPort, activate, run, deactivate, cleanup,
     extensionData},
    {"urn:kavro:test:stateful", instantiate, connectPort, activate, run, deactivate, cleanup,
     extensionData},
};

}  // namespace

// Declared by lv2.h (extern "C", without noexcept); it throws nothing.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
