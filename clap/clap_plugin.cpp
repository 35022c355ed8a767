// ClapPlugin: creation, activation and the processing call.
#include "clap_plugin.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "clap_params.h"
#include "varispeed_processing.h"

namespace kavro::clap {

namespace {

// The two channels of a stereo buffer in the sample type the host gave, or
// false when the buffer has fewer channels or none of that type.
template <class Sample>
bool stereoChannels(Sample* const* data, std::uint32_t channelCount, Sample* (&out)[2]) noexcept {
    if (data == nullptr || channelCount < 2) {
        return false;
    }
    out[0] = data[0];
    out[1] = data[1];
    return true;
}

template <class Sample>
bool processIn(VarispeedState& state, Sample* const* in, std::uint32_t inChannels,
               Sample* const* out, std::uint32_t outChannels, std::int32_t frames) noexcept {
    Sample* inputs[2] = {nullptr, nullptr};
    Sample* outputs[2] = {nullptr, nullptr};
    if (!stereoChannels(in, inChannels, inputs) || !stereoChannels(out, outChannels, outputs)) {
        return false;
    }
    processVarispeedBlock<Sample>(state, inputs, outputs, frames);
    return true;
}

}  // namespace

ClapPlugin* ClapPlugin::create() noexcept {
    auto* instance = new (std::nothrow) ClapPlugin();
    if (instance == nullptr) {
        return nullptr;
    }
    if (!instance->state.ringsAllocated()) {
        delete instance;
        return nullptr;
    }
    return instance;
}

bool ClapPlugin::activate() noexcept {
    resetVarispeed(state);
    active.store(true, std::memory_order_release);
    return true;
}

void ClapPlugin::deactivate() noexcept {
    active.store(false, std::memory_order_release);
}

void ClapPlugin::reset() noexcept {
    resetVarispeed(state);
}

clap_process_status ClapPlugin::process(const clap_process_t& process) noexcept {
    if (!active.load(std::memory_order_acquire)) {
        return CLAP_PROCESS_ERROR;
    }
    applyParamEvents(state, process.in_events);
    if (process.audio_inputs_count < 1 || process.audio_outputs_count < 1 ||
        process.audio_inputs == nullptr || process.audio_outputs == nullptr) {
        return CLAP_PROCESS_ERROR;
    }
    const clap_audio_buffer_t& in = process.audio_inputs[0];
    clap_audio_buffer_t& out = process.audio_outputs[0];
    // Activation bounds a block by INT32_MAX frames; a host that passes more
    // is cut rather than wrapped into a negative count.
    const auto frames =
        static_cast<std::int32_t>(std::min<std::uint32_t>(process.frames_count, INT32_MAX));
    // Both ports require a common sample size: 64-bit buffers on both sides
    // run the double-precision processing, 32-bit ones the single.
    const bool done = in.data64 != nullptr && out.data64 != nullptr
                          ? processIn<double>(state, in.data64, in.channel_count, out.data64,
                                              out.channel_count, frames)
                          : processIn<float>(state, in.data32, in.channel_count, out.data32,
                                             out.channel_count, frames);
    if (!done) {
        return CLAP_PROCESS_ERROR;
    }
    out.constant_mask = 0;
    return CLAP_PROCESS_CONTINUE;
}

}  // namespace kavro::clap
