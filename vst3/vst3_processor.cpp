// Vst3Processor: parameter queues, buses and sample sizes into the core.
#include "vst3_processor.h"

#include <algorithm>
#include <cmath>

#include "varispeed_processing.h"
#include "vst3_ids.h"
#include "vst3_results.h"

namespace kavro::vst3 {

// The same rules as the controller's set, except that the bypass is a bool here and an unknown id
// is ignored without a result.
void Vst3Processor::setParameter(v3_param_id id, double value) noexcept {
    if (std::isnan(value)) {
        return;
    }
    const auto stored = static_cast<float>(std::clamp(value, 0.0, 1.0));
    switch (id) {
        case kSpeedId:
            core.speed.store(stored, std::memory_order_relaxed);
            break;
        case kLengthId:
            core.length.store(stored, std::memory_order_relaxed);
            break;
        case kBypassId:
            bypass.store(stored >= 0.5f, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

// A null list or queue is skipped, so a host that sends no changes leaves every value as it was.
void Vst3Processor::applyChanges(v3_param_changes** changes) noexcept {
    if (changes == nullptr || *changes == nullptr) {
        return;
    }
    const std::int32_t count = v3_cpp_obj(changes)->get_param_count(changes);
    for (std::int32_t i = 0; i < count; ++i) {
        v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, i);
        if (queue == nullptr || *queue == nullptr) {
            continue;
        }
        const std::int32_t points = v3_cpp_obj(queue)->get_point_count(queue);
        std::int32_t offset = 0;
        double value = 0.0;
        // The block is never split: the last point holds for all of it.
        if (points > 0 &&
            v3_cpp_obj(queue)->get_point(queue, points - 1, &offset, &value) == kResultOk) {
            // The point's offset is read but not used. A queue with no points, or a failed read,
            // changes nothing.
            setParameter(v3_cpp_obj(queue)->get_param_id(queue), value);
        }
    }
}

v3_result Vst3Processor::process(const v3_process_data& data) noexcept {
    // This must come before the early return below, or a call with no frames or no buses would
    // drop its changes.
    applyChanges(data.input_params);
    if (data.nframes <= 0 || data.num_input_buses == 0 || data.num_output_buses == 0) {
        return kResultOk;
    }
    // Only bus 0 is used, and it must be stereo on both sides; a bus with any other channel count
    // answers kInvalidArgument.
    if (data.inputs == nullptr || data.outputs == nullptr || data.inputs[0].num_channels != 2 ||
        data.outputs[0].num_channels != 2) {
        return kInvalidArgument;
    }
    const v3_audio_bus_buffers& in = data.inputs[0];
    const v3_audio_bus_buffers& out = data.outputs[0];
    // The sample size picks which buffer array is read, and any other size is refused before any
    // audio is touched.
    if (data.symbolic_sample_size == V3_SAMPLE_64) {
        if (in.channel_buffers_64 == nullptr || out.channel_buffers_64 == nullptr) {
            return kInvalidArgument;
        }
        run<double>(in.channel_buffers_64, out.channel_buffers_64, data.nframes);
    } else if (data.symbolic_sample_size == V3_SAMPLE_32) {
        if (in.channel_buffers_32 == nullptr || out.channel_buffers_32 == nullptr) {
            return kInvalidArgument;
        }
        run<float>(in.channel_buffers_32, out.channel_buffers_32, data.nframes);
    } else {
        return kInvalidArgument;
    }
    // Zero marks every output channel as carrying sound, a bypassed block included.
    data.outputs[0].channel_silence_bitset = 0;
    return kResultOk;
}

template <class Sample>
void Vst3Processor::run(Sample** inputs, Sample** outputs, std::int32_t frames) noexcept {
    // A null channel pointer writes nothing, and process still answers kResultOk.
    if (inputs[0] == nullptr || inputs[1] == nullptr || outputs[0] == nullptr ||
        outputs[1] == nullptr) {
        return;
    }
    // The bypass is read once, so the whole block is either bypassed or processed.
    if (bypass.load(std::memory_order_relaxed)) {
        runBypass(inputs, outputs, frames);
        return;
    }
    // Before the core: with in-place buffers its output replaces the input.
    feedDelay(inputs, frames);
    processVarispeedBlock<Sample>(core, inputs, outputs, frames);
}

// Both channels frame by frame, each frame read before it is written, so any
// aliasing of inputs and outputs is safe. The core does not run meanwhile.
template <class Sample>
void Vst3Processor::runBypass(Sample** inputs, Sample** outputs, std::int32_t frames) noexcept {
    // Each output frame is the input from kLatencyFrames frames earlier. It is read from the
    // oldest slot, which is then overwritten by the new input, so the delay always holds the
    // latest kLatencyFrames inputs.
    std::int32_t slot = delayNext;
    for (std::int32_t i = 0; i < frames; ++i) {
        const double left = inputs[0][i];
        const double right = inputs[1][i];
        outputs[0][i] = static_cast<Sample>(delay[0][slot]);
        outputs[1][i] = static_cast<Sample>(delay[1][slot]);
        delay[0][slot] = left;
        delay[1][slot] = right;
        // Wraps without a modulo, keeping slot in 0 to kLatencyFrames - 1.
        slot = slot + 1 == kLatencyFrames ? 0 : slot + 1;
    }
    delayNext = slot;
}

// What runBypass would leave in the delay, without its output: only the last
// kLatencyFrames frames of the block matter.
template <class Sample>
void Vst3Processor::feedDelay(Sample** inputs, std::int32_t frames) noexcept {
    // Example: a block of kLatencyFrames + 5 frames skips its first 5 frames, whose slots would be
    // overwritten anyway, and starts 5 slots past delayNext. It ends where runBypass would, at
    // (delayNext + frames) mod kLatencyFrames.
    const std::int32_t skipped = std::max(frames - kLatencyFrames, 0);
    std::int32_t slot = (delayNext + skipped % kLatencyFrames) % kLatencyFrames;
    for (std::int32_t i = skipped; i < frames; ++i) {
        delay[0][slot] = inputs[0][i];
        delay[1][slot] = inputs[1][i];
        slot = slot + 1 == kLatencyFrames ? 0 : slot + 1;
    }
    delayNext = slot;
}

void Vst3Processor::reset() noexcept {
    resetVarispeed(core);
    // The delay is one contiguous 2 by kLatencyFrames array, so a single fill clears both
    // channels.
    std::fill_n(&delay[0][0], 2 * kLatencyFrames, 0.0);
    delayNext = 0;
}

// Read with three separate relaxed loads, so the values are not taken as one atomic snapshot.
EditionState Vst3Processor::saved() const noexcept {
    return EditionState{core.speed.load(std::memory_order_relaxed),
                        core.length.load(std::memory_order_relaxed),
                        bypass.load(std::memory_order_relaxed)};
}

// No clamping here: the stored values are exactly those the state holds.
void Vst3Processor::restore(const EditionState& state) noexcept {
    core.speed.store(state.speed, std::memory_order_relaxed);
    core.length.store(state.length, std::memory_order_relaxed);
    bypass.store(state.bypass, std::memory_order_relaxed);
}

}  // namespace kavro::vst3
