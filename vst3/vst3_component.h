// The VST3 edition's component: the processor a host creates from the
// factory. One object answering four interfaces (component, audio processor,
// connection point, process context requirements), each a Facet over its
// table of static trampolines, with one reference count.
#pragma once

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/message.h>

#include "com_facet.h"
#include "connection_peer.h"
#include "vst3_processor.h"

namespace kavro::vst3 {

class Vst3Component {
  public:
    // The new object with one reference, or null without memory.
    static Vst3Component* create() noexcept;

    // The interface `iid` names, with a reference added, or null.
    void* query(const v3_tuid iid) noexcept;
    std::uint32_t addRef() noexcept { return refs.add(); }
    std::uint32_t release() noexcept;

    struct ComponentTable {
        v3_funknown unknown;
        v3_plugin_base base;
        v3_component component;
    };
    struct ProcessorTable {
        v3_funknown unknown;
        v3_audio_processor processor;
    };
    struct ConnectionTable {
        v3_funknown unknown;
        v3_connection_point connection;
    };
    struct ContextTable {
        v3_funknown unknown;
        v3_process_context_requirements requirements;
    };

    // What the trampolines forward to.
    Vst3Processor processor;
    Initialization initialization;
    ConnectionPeer connection;
    bool active = false;

  private:
    Vst3Component() noexcept;

    Facet<Vst3Component> componentFacet;
    Facet<Vst3Component> processorFacet;
    Facet<Vst3Component> connectionFacet;
    Facet<Vst3Component> contextFacet;
    RefCount refs;
};

}  // namespace kavro::vst3
