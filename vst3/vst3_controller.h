// The VST3 edition's edit controller: the parameters as the host shows and
// edits them (names, ranges, display texts, the bypass), with no editor
// window. One object answering the edit controller and the connection point,
// each a Facet over its table of static trampolines.
#pragma once

#include <travesty/edit_controller.h>
#include <travesty/message.h>

#include <atomic>

#include "com_facet.h"
#include "connection_peer.h"
#include "varispeed_state.h"
#include "vst3_state.h"

namespace kavro::vst3 {

class Vst3Controller {
  public:
    static Vst3Controller* create() noexcept;

    void* query(const v3_tuid iid) noexcept;
    std::uint32_t addRef() noexcept { return refs.add(); }
    std::uint32_t release() noexcept;

    struct ControllerTable {
        v3_funknown unknown;
        v3_plugin_base base;
        v3_edit_controller controller;
    };
    struct ConnectionTable {
        v3_funknown unknown;
        v3_connection_point connection;
    };

    // [any thread] one normalized value; a NaN or an unknown id is refused
    // (false), anything else clamped into [0, 1].
    bool set(v3_param_id id, double value) noexcept;
    double get(v3_param_id id) const noexcept;
    EditionState saved() const noexcept;
    void restore(const EditionState& state) noexcept;

    Initialization initialization;
    ConnectionPeer connection;

  private:
    Vst3Controller() noexcept;

    Facet<Vst3Controller> controllerFacet;
    Facet<Vst3Controller> connectionFacet;
    RefCount refs;
    std::atomic<float> speed{kDefaultSpeed};
    std::atomic<float> length{kDefaultLength};
    std::atomic<float> bypass{0.0f};
};

}  // namespace kavro::vst3
