// The audio side of the VST3 edition over the effect core: the parameters the
// host automates, the bypass with its delay line, and one processing call per
// host block. Plain code, so the component stays a set of trampolines.
#pragma once

#include <travesty/audio_processor.h>

#include <atomic>
#include <cstdint>

#include "varispeed_state.h"
#include "vst3_state.h"

namespace kavro::vst3 {

class Vst3Processor {
  public:
    // False when the core's rings could not be allocated.
    bool ready() const noexcept { return core.ringsAllocated(); }

    // [audio thread] one host block: each parameter takes the last point of
    // its queue, then the whole block runs in one core call (a zero-sample
    // call only updates the parameters). Answers the interface's result.
    v3_result process(const v3_process_data& data) noexcept;

    // [main thread, inactive] the core and the bypass delay back to a fresh
    // instance's, parameters kept.
    void reset() noexcept;

    // [any thread] the parameters as saved, and set from a read state.
    EditionState saved() const noexcept;
    void restore(const EditionState& state) noexcept;

    // Stores one normalized value: clamped into [0, 1], a NaN ignored.
    void setParameter(v3_param_id id, double value) noexcept;

  private:
    void applyChanges(v3_param_changes** changes) noexcept;
    template <class Sample>
    void run(Sample** inputs, Sample** outputs, std::int32_t frames) noexcept;
    template <class Sample>
    void runBypass(Sample** inputs, Sample** outputs, std::int32_t frames) noexcept;
    template <class Sample>
    void feedDelay(Sample** inputs, std::int32_t frames) noexcept;

    VarispeedState core;
    std::atomic<bool> bypass{false};
    // The input of the last kLatencyFrames frames, so bypassing keeps the
    // track in time: what the bypass plays is what the effect at SPEED 1.0
    // plays. delayNext is the slot of the oldest frame, the next one out.
    double delay[2][kLatencyFrames] = {};
    std::int32_t delayNext = 0;
};

}  // namespace kavro::vst3
