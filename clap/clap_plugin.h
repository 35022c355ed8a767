// One instance of the CLAP edition: the record the host holds, the effect
// core's state and the activation flag. Plain code; the record's functions
// and the extensions are trampolines over it (clap_record.cpp,
// clap_extensions.cpp).
#pragma once

#include <clap/plugin.h>
#include <clap/process.h>

#include <atomic>

#include "varispeed_state.h"

namespace kavro::clap {

class ClapPlugin {
  public:
    // [any thread] null when the instance or its rings cannot be allocated:
    // everything processing needs comes with the instance. The host frees it
    // through the record's destroy.
    static ClapPlugin* create() noexcept;
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    const clap_plugin_t* record() const noexcept { return &plugin; }
    static ClapPlugin* of(const clap_plugin_t* plugin) noexcept {
        return static_cast<ClapPlugin*>(plugin->plugin_data);
    }

    // [main thread] the processing state back to a fresh instance's (the
    // params stay), so a restarted instance sounds like a new one.
    bool activate() noexcept;
    void deactivate() noexcept;
    // [audio thread] the same reset, while active.
    void reset() noexcept;
    // [audio thread] the block's param events at its start, then the block in
    // the precision of the host's buffers.
    clap_process_status process(const clap_process_t& process) noexcept;

    VarispeedState& effect() noexcept { return state; }

  private:
    ClapPlugin() noexcept;

    // The record points back here through plugin_data. Nothing of the host
    // is called, so it is not kept.
    clap_plugin_t plugin;
    VarispeedState state;
    // Set on the main thread before the host may process, read by process.
    std::atomic<bool> active{false};
};

}  // namespace kavro::clap
