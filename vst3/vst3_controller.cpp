// Vst3Controller: the static trampolines of its two tables and the
// parameter values it keeps for the host. No exceptions cross to the host.
#include "vst3_controller.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "vst3_ids.h"
#include "vst3_parameters.h"
#include "vst3_results.h"

namespace kavro::vst3 {

namespace {

// Every trampoline receives the facet pointer that query handed out, and ownerOf maps it back to
// the controller that built the facet, so both tables reach the same object and reference count.
Vst3Controller* self_(void* self) noexcept {
    return ownerOf<Vst3Controller>(self);
}

// Both tables share this entry. query has already added the caller's reference, so none is added
// here. An unknown id leaves *obj null and answers kNoInterface.
v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj) noexcept {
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
// The same three entries head both tables, so either facet answers queries for the other.
constexpr v3_funknown kUnknown = {queryInterface, addRef, release};

// Both calls forward to the shared Initialization member, and its result goes back to the host
// unchanged.
v3_result V3_API initialize(void* self, v3_funknown** /*context*/) noexcept {
    return self_(self)->initialization.initialize();
}
v3_result V3_API terminate(void* self) noexcept {
    return self_(self)->initialization.terminate();
}

// [main thread] the component's state (from the host, after it gave it to
// the component), the controller's own (the same format): all or nothing.
v3_result V3_API setState(void* self, v3_bstream** stream) noexcept {
    // The state is read into a local first, so a stream that fails partway leaves the current
    // values untouched.
    EditionState state{};
    if (!readEditionState(stream, state)) {
        return kResultFalse;
    }
    self_(self)->restore(state);
    return kResultOk;
}
v3_result V3_API getState(void* self, v3_bstream** stream) noexcept {
    return writeEditionState(stream, self_(self)->saved()) ? kResultOk : kResultFalse;
}
int32_t V3_API getParameterCount(void* /*self*/) noexcept {
    return kParameterCount;
}
// A null info and an index outside 0 to kParameterCount - 1 both answer kInvalidArgument.
v3_result V3_API getParameterInfo(void* /*self*/, int32_t index, v3_param_info* info) noexcept {
    return info != nullptr && parameterInfo(index, *info) ? kResultOk : kInvalidArgument;
}
v3_result V3_API stringForValue(void* /*self*/, v3_param_id id, double value,
                                v3_str_128 text) noexcept {
    return text != nullptr && parameterText(id, value, text) ? kResultOk : kInvalidArgument;
}
v3_result V3_API valueForString(void* /*self*/, v3_param_id id, int16_t* text,
                                double* value) noexcept {
    // Unlike the other lookups, a text that names no value answers kResultFalse, not
    // kInvalidArgument.
    return value != nullptr && parameterFromText(id, text, *value) ? kResultOk : kResultFalse;
}
// Plain values are the normalized ones: every parameter runs from 0 to 1.
double V3_API toPlain(void* /*self*/, v3_param_id /*id*/, double value) noexcept {
    return value;
}
double V3_API toNormalized(void* /*self*/, v3_param_id /*id*/, double value) noexcept {
    return value;
}
double V3_API getNormalized(void* self, v3_param_id id) noexcept {
    return self_(self)->get(id);
}
v3_result V3_API setNormalized(void* self, v3_param_id id, double value) noexcept {
    // A NaN or an unknown id is refused. Any other value is stored clamped, so the host may read
    // back a different number than it set.
    return self_(self)->set(id, value) ? kResultOk : kInvalidArgument;
}
// Nothing is reported to the host (no editor edits parameters), so the
// handler is not kept.
v3_result V3_API setComponentHandler(void* /*self*/, v3_component_handler** /*handler*/) noexcept {
    return kResultOk;
}
v3_plugin_view** V3_API createView(void* /*self*/, const char* /*name*/) noexcept {
    return nullptr;
}
// Entries are positional and follow the interface's method order. setState fills both the
// component-state slot and the controller-state slot, so the component's saved stream restores the
// controller too.
constexpr Vst3Controller::ControllerTable kControllerTable = {
    kUnknown,
    {initialize, terminate},
    {setState, setState, getState, getParameterCount, getParameterInfo, stringForValue,
     valueForString, toPlain, toNormalized, getNormalized, setNormalized, setComponentHandler,
     createView},
};

v3_result V3_API connect(void* self, v3_connection_point** other) noexcept {
    return self_(self)->connection.connect(other);
}
v3_result V3_API disconnect(void* self, v3_connection_point** other) noexcept {
    return self_(self)->connection.disconnect(other);
}
// Incoming messages go to the static handler; this controller's state is not consulted.
v3_result V3_API notify(void* /*self*/, v3_message** message) noexcept {
    return ConnectionPeer::notify(message);
}
constexpr Vst3Controller::ConnectionTable kConnectionTable = {kUnknown,
                                                              {connect, disconnect, notify}};

}  // namespace

Vst3Controller::Vst3Controller() noexcept
    : controllerFacet{&kControllerTable, this}, connectionFacet{&kConnectionTable, this} {}

Vst3Controller* Vst3Controller::create() noexcept {
    return new (std::nothrow) Vst3Controller();
}

// The base and edit controller ids share the first facet because its table begins with the unknown
// and base entries. Only the connection point uses the second. A hit adds one reference; a miss
// adds none and returns null.
void* Vst3Controller::query(const v3_tuid iid) noexcept {
    void* facet = nullptr;
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_base_iid) ||
        sameId(iid, v3_edit_controller_iid)) {
        facet = &controllerFacet;
    } else if (sameId(iid, v3_connection_point_iid)) {
        facet = &connectionFacet;
    }
    if (facet != nullptr) {
        addRef();
    }
    return facet;
}

// The last release frees the object, so once it returns 0 neither the caller nor any facet may
// touch it.
std::uint32_t Vst3Controller::release() noexcept {
    const std::uint32_t left = refs.release();
    if (left == 0) {
        delete this;
    }
    return left;
}

bool Vst3Controller::set(v3_param_id id, double value) noexcept {
    // NaN is checked before clamping because std::clamp passes a NaN through unchanged.
    if (std::isnan(value)) {
        return false;
    }
    // For example, 1.3 becomes 1.0 and -0.2 becomes 0.0, then the value is narrowed to float for
    // the atomics.
    const auto stored = static_cast<float>(std::clamp(value, 0.0, 1.0));
    switch (id) {
        case kSpeedId:
            speed.store(stored, std::memory_order_relaxed);
            return true;
        case kLengthId:
            length.store(stored, std::memory_order_relaxed);
            return true;
        case kBypassId:
            // The bypass is a switch: 0.7 stores 1.0, 0.3 stores 0.0, and exactly 0.5 counts as
            // on.
            bypass.store(stored >= 0.5f ? 1.0f : 0.0f, std::memory_order_relaxed);
            return true;
        default:
            return false;
    }
}

// An unknown id reads as 0.0 rather than failing, since this getter has no result code.
double Vst3Controller::get(v3_param_id id) const noexcept {
    switch (id) {
        case kSpeedId:
            return speed.load(std::memory_order_relaxed);
        case kLengthId:
            return length.load(std::memory_order_relaxed);
        case kBypassId:
            return bypass.load(std::memory_order_relaxed);
        default:
            return 0.0;
    }
}

// The bypass float becomes a bool at the same 0.5 threshold that set uses.
EditionState Vst3Controller::saved() const noexcept {
    return EditionState{speed.load(std::memory_order_relaxed),
                        length.load(std::memory_order_relaxed),
                        bypass.load(std::memory_order_relaxed) >= 0.5f};
}

// The state's values are stored as they come, without set's NaN check or clamping; the bool bypass
// maps back to 1.0 or 0.0.
void Vst3Controller::restore(const EditionState& state) noexcept {
    speed.store(state.speed, std::memory_order_relaxed);
    length.store(state.length, std::memory_order_relaxed);
    bypass.store(state.bypass ? 1.0f : 0.0f, std::memory_order_relaxed);
}

}  // namespace kavro::vst3
