// Vst3Component: the static trampolines of its four tables and what they
// forward to. Nothing crosses to the host but results: no exceptions.
#include "vst3_component.h"

#include <cstring>
#include <new>

#include "vst3_ids.h"
#include "vst3_results.h"
#include "vst3_text.h"

namespace kavro::vst3 {

namespace {

// Every trampoline reaches the component through its facet's owner, whichever table the host
// called.
Vst3Component* self_(void* self) noexcept {
    return ownerOf<Vst3Component>(self);
}

// Only the first audio bus, input or output, exists; event buses and other indices do not.
bool isMainAudioBus(std::int32_t mediaType, std::int32_t direction, std::int32_t index) noexcept {
    return mediaType == V3_AUDIO && (direction == V3_INPUT || direction == V3_OUTPUT) && index == 0;
}

// funknown, shared by every table: one object, one count.
v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj) noexcept {
    // The out pointer is checked first, as it is written on every other path.
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    *obj = self_(self)->query(iid);
    return *obj != nullptr ? kResultOk : kNoInterface;
}
uint32_t V3_API addRef(void* self) noexcept {
    return self_(self)->addRef();
}
uint32_t V3_API release(void* self) noexcept {
    return self_(self)->release();
}
// One funknown table serves all four interfaces, so every facet shares one reference count.
constexpr v3_funknown kUnknown = {queryInterface, addRef, release};

// [main thread] the host context is not needed.
v3_result V3_API initialize(void* self, v3_funknown** /*context*/) noexcept {
    return self_(self)->initialization.initialize();
}
v3_result V3_API terminate(void* self) noexcept {
    return self_(self)->initialization.terminate();
}

v3_result V3_API getControllerClassId(void* /*self*/, v3_tuid classId) noexcept {
    // Copies the 16-byte class id into the host's array.
    std::memcpy(classId, kControllerClassId, sizeof(v3_tuid));
    return kResultOk;
}
v3_result V3_API setIoMode(void* /*self*/, int32_t /*mode*/) noexcept {
    return kNotImplemented;
}
int32_t V3_API getBusCount(void* /*self*/, int32_t mediaType, int32_t direction) noexcept {
    // Passing index 0 turns the bus check into a count: 1 for audio input or output, 0 otherwise.
    return isMainAudioBus(mediaType, direction, 0) ? 1 : 0;
}
v3_result V3_API getBusInfo(void* /*self*/, int32_t mediaType, int32_t direction, int32_t index,
                            v3_bus_info* info) noexcept {
    if (info == nullptr || !isMainAudioBus(mediaType, direction, index)) {
        return kInvalidArgument;
    }
    // Zeroing first gives every field not set below a defined value and ends the name with zeros.
    std::memset(info, 0, sizeof(*info));
    info->media_type = V3_AUDIO;
    info->direction = direction;
    info->channel_count = 2;
    // Writes the name as UTF-16 into the fixed bus_name field.
    toUtf16(direction == V3_INPUT ? "Input" : "Output", info->bus_name);
    info->bus_type = V3_MAIN;
    info->flags = V3_DEFAULT_ACTIVE;
    return kResultOk;
}
v3_result V3_API getRoutingInfo(void* /*self*/, v3_routing_info* /*in*/,
                                v3_routing_info* /*out*/) noexcept {
    return kNotImplemented;
}
v3_result V3_API activateBus(void* /*self*/, int32_t mediaType, int32_t direction, int32_t index,
                             v3_bool /*state*/) noexcept {
    // The requested state is ignored; only whether the bus exists matters.
    return isMainAudioBus(mediaType, direction, index) ? kResultOk : kInvalidArgument;
}
// [main thread] activation restarts the effect as a fresh instance sounds.
v3_result V3_API setActive(void* self, v3_bool state) noexcept {
    Vst3Component* component = self_(self);
    // Resets only on the change from inactive to active, so a repeated activation keeps the
    // current sound.
    if (state != 0 && !component->active) {
        component->processor.reset();
    }
    component->active = state != 0;
    return kResultOk;
}
// [main thread] all or nothing: a refused state leaves every parameter.
v3_result V3_API setState(void* self, v3_bstream** stream) noexcept {
    // The state is read into a local first and restored only if the whole read succeeded.
    EditionState state{};
    if (!readEditionState(stream, state)) {
        return kResultFalse;
    }
    self_(self)->processor.restore(state);
    return kResultOk;
}
v3_result V3_API getState(void* self, v3_bstream** stream) noexcept {
    return writeEditionState(stream, self_(self)->processor.saved()) ? kResultOk : kResultFalse;
}
// Initializers go in the order the host calls the table's slots by position: funknown, plugin
// base, then the component's own entries.
constexpr Vst3Component::ComponentTable kComponentTable = {
    kUnknown,
    {initialize, terminate},
    {getControllerClassId, setIoMode, getBusCount, getBusInfo, getRoutingInfo, activateBus,
     setActive, setState, getState},
};

// One stereo bus each way; anything else is refused.
v3_result V3_API setBusArrangements(void* /*self*/, v3_speaker_arrangement* inputs,
                                    int32_t inputCount, v3_speaker_arrangement* outputs,
                                    int32_t outputCount) noexcept {
    // Counts and null checks come before the [0] reads, so the arrays are indexed only when both
    // are present.
    const bool stereo = inputCount == 1 && outputCount == 1 && inputs != nullptr &&
                        outputs != nullptr && inputs[0] == kStereo && outputs[0] == kStereo;
    return stereo ? kResultOk : kResultFalse;
}
v3_result V3_API getBusArrangement(void* /*self*/, int32_t direction, int32_t index,
                                   v3_speaker_arrangement* arrangement) noexcept {
    if (arrangement == nullptr || !isMainAudioBus(V3_AUDIO, direction, index)) {
        return kInvalidArgument;
    }
    *arrangement = kStereo;
    return kResultOk;
}
v3_result V3_API canProcessSampleSize(void* /*self*/, int32_t size) noexcept {
    // Accepts both 32-bit and 64-bit samples; anything else is refused.
    return size == V3_SAMPLE_32 || size == V3_SAMPLE_64 ? kResultOk : kResultFalse;
}
uint32_t V3_API getLatencySamples(void* /*self*/) noexcept {
    return kLatencyFrames;
}
// Each call names its own sample size; nothing here depends on the setup.
v3_result V3_API setupProcessing(void* self, v3_process_setup* setup) noexcept {
    if (setup == nullptr) {
        return kInvalidArgument;
    }
    // The setup is accepted exactly when its sample size is.
    return canProcessSampleSize(self, setup->symbolic_sample_size);
}
v3_result V3_API setProcessing(void* /*self*/, v3_bool /*state*/) noexcept {
    // Start and stop of processing need no work, so both succeed.
    return kResultOk;
}
// [audio thread] allocates nothing, takes no lock.
v3_result V3_API process(void* self, v3_process_data* data) noexcept {
    if (data == nullptr) {
        return kInvalidArgument;
    }
    // The whole block goes to the processor, which answers the result the host sees.
    return self_(self)->processor.process(*data);
}
// Once the input falls silent, silence has overwritten the whole recording
// after one ring length, and the fetch lags one frame.
uint32_t V3_API getTailSamples(void* /*self*/) noexcept {
    return kRingLength + 1;
}
constexpr Vst3Component::ProcessorTable kProcessorTable = {
    kUnknown,
    {setBusArrangements, getBusArrangement, canProcessSampleSize, getLatencySamples,
     setupProcessing, setProcessing, process, getTailSamples},
};

v3_result V3_API connect(void* self, v3_connection_point** other) noexcept {
    return self_(self)->connection.connect(other);
}
v3_result V3_API disconnect(void* self, v3_connection_point** other) noexcept {
    return self_(self)->connection.disconnect(other);
}
v3_result V3_API notify(void* /*self*/, v3_message** message) noexcept {
    return ConnectionPeer::notify(message);
}
constexpr Vst3Component::ConnectionTable kConnectionTable = {kUnknown,
                                                             {connect, disconnect, notify}};

// No transport, tempo or time is read.
uint32_t V3_API getProcessContextRequirements(void* /*self*/) noexcept {
    // Zero flags ask the host for no context fields.
    return 0;
}
constexpr Vst3Component::ContextTable kContextTable = {kUnknown, {getProcessContextRequirements}};

}  // namespace

// Each facet pairs one interface's table with this object, so ownerOf finds the component from any
// of the four.
Vst3Component::Vst3Component() noexcept
    : componentFacet{&kComponentTable, this},
      processorFacet{&kProcessorTable, this},
      connectionFacet{&kConnectionTable, this},
      contextFacet{&kContextTable, this} {}

Vst3Component* Vst3Component::create() noexcept {
    // Uses nothrow new so a failed allocation yields null instead of an exception crossing to the
    // host.
    auto* component = new (std::nothrow) Vst3Component();
    // A processor that could not get ready is deleted at once, and the host receives no object.
    if (component != nullptr && !component->processor.ready()) {
        delete component;
        return nullptr;
    }
    return component;
}

void* Vst3Component::query(const v3_tuid iid) noexcept {
    void* facet = nullptr;
    // funknown, the plugin base and the component interface all answer the same facet.
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_base_iid) ||
        sameId(iid, v3_component_iid)) {
        facet = &componentFacet;
    } else if (sameId(iid, v3_audio_processor_iid)) {
        facet = &processorFacet;
    } else if (sameId(iid, v3_connection_point_iid)) {
        facet = &connectionFacet;
    } else if (sameId(iid, v3_process_context_requirements_iid)) {
        facet = &contextFacet;
    }
    if (facet != nullptr) {
        // A reference is added only for an interface actually returned, matching the host's later
        // release.
        addRef();
    }
    return facet;
}

std::uint32_t Vst3Component::release() noexcept {
    // The remaining count is kept in a local before a possible delete, so nothing reads the freed
    // object afterwards.
    const std::uint32_t left = refs.release();
    if (left == 0) {
        delete this;
    }
    return left;
}

}  // namespace kavro::vst3
