// The Varispeed block flow: the processing as the product runs it, with the
// exact-position playback, written once over a set of data-parallel kernels
// (BaselineKernels of varispeed_kernels.h, Avx2Kernels of
// varispeed_kernels_avx2.h). varispeed_processing.cpp instantiates it for each
// set and chooses one by what the CPU offers; callers use
// varispeed_processing.h. The plain statement of the algorithm, one frame at
// a time, is varispeed_reference.h: read that first, and change a rule there
// first. This form must give the same outputs and the same state bit for bit,
// which tests/effect/processing_equivalence_test.cpp checks on long random
// sessions in both precisions and with every kernel set; the steps both forms
// take are shared from varispeed_steps.h.
//
// What differs is the order of the work, for speed: the record pass, the
// crossing search and each channel's playback run as separate loops, and where
// the read positions are exact (see Fixed below) the playback needs no
// per-frame floating-point chain.
//
// Written once for both sample types: double for processDoubleReplacing and
// float for processReplacing. Every sample is widened to double as it is read
// and all arithmetic is in double; only the output store narrows back to the
// host's type. So a float call gives, bit for bit, the double call's output
// narrowed to float, and both run on the same state (counter, arming, rings).
//
// Real-time safe: no allocation, lock, system call or host call; constant
// work per frame. This header knows nothing of the host.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "varispeed_kernels.h"
#include "varispeed_state.h"
#include "varispeed_steps.h"

namespace kavro::varispeed_detail {

using varispeed_steps::advanceReadPosition;
using varispeed_steps::isUpwardCrossing;

// Exact read positions. While speed is 0.0 or from 2^-13 up to (not
// including) the ring length, and a read position is a whole multiple of
// 2^-36, every advance and every ring subtraction of that position is exact in
// double: a float of at least 2^-13 is a multiple of 2^-36, and a multiple of
// 2^-36 below 2^17 fits in 53 significant bits. The position is then an
// integer count of 2^-36 steps, and integer arithmetic on that count gives bit
// for bit what the double steps give, with the slot as a shift, no chain of
// floating-point additions, and the frames up to the next ring wrap known in
// advance. Retriggers (to a whole slot) and the alignment (whole steps, or a
// snap to the left position) keep positions on that grid; only tiny speeds
// and positions set from outside leave it, and those take the stepwise loop.
using Fixed = std::int64_t;  // read position in 2^-36 samples, 0 <= x < ring length << 36
inline constexpr int kFractionBits = 36;
inline constexpr double kFixedPerSample = 0x1p36;
inline constexpr double kSamplesPerFixed = 0x1p-36;
inline constexpr double kSmallestExactSpeed = 0x1p-13;
inline constexpr Fixed kFixedUnitSpeed = Fixed{1} << kFractionBits;

// The position as a count of 2^-36 steps, if it is one and lies in the ring.
// -0.0 stays with the stepwise loop, which keeps its sign bit.
inline bool toFixed(double position, double ringLengthReal, Fixed& fixed) noexcept {
    if (!(position >= 0.0 && position < ringLengthReal) || std::signbit(position)) {
        return false;
    }
    const double scaled = position * kFixedPerSample;  // exact: a power of two, below 2^53
    fixed = static_cast<Fixed>(scaled);
    return static_cast<double>(fixed) == scaled;
}

inline double fromFixed(Fixed fixed) noexcept {
    return static_cast<double>(fixed) * kSamplesPerFixed;
}

// What both channels share in one playback pass.
struct PlaybackSettings {
    double speed;
    double gain;
    double ringLengthReal;
    bool retriggers;         // speed is not 1.0
    bool exactSpeed;         // the speed allows exact positions (see Fixed)
    Fixed step;              // speed in 2^-36 samples, when exactSpeed
    Fixed ringEnd;           // ring length in 2^-36 samples, when exactSpeed
    std::int32_t ringSlots;  // ring length in samples
};

// One channel's playback state, bound to the fields of the state.
struct ChannelPlayback {
    const double* ring;
    std::int32_t& readIndex;
    double& readPosition;
    bool& armed;
    std::int32_t jumpTarget;
    double previous;  // the call's last input sample: frame 0 compares with it
};

inline Fixed advanceFixed(Fixed x, Fixed step, Fixed ringEnd) noexcept {
    x += step;
    return x >= ringEnd ? x - ringEnd : x;
}

// Fetches `count` frames at the successive positions x, x + step, ... (wrapped
// at the ring's end) into `out`, times the gain; x is left at the position
// after the last of them.
template <typename Kernels, typename Sample>
[[gnu::always_inline]] inline void playFreeRunning(const double* ring, Sample* out,
                                                   std::int32_t count, Fixed& x,
                                                   const PlaybackSettings& settings) noexcept {
    const Fixed step = settings.step;
    const double gain = settings.gain;
    if (step == 0) {
        Kernels::fillInto(out, count, static_cast<Sample>(ring[x >> kFractionBits] * gain));
        return;
    }
    while (count > 0) {
        // The positions among the next `count` that lie before the ring's end.
        Fixed room = count;
        if (count >= 2048 || x + (count - 1) * step >= settings.ringEnd) {
            room = (settings.ringEnd - 1 - x) / step + 1;
        }
        const auto segment = static_cast<std::int32_t>(room < count ? room : count);
        if (step == kFixedUnitSpeed) {
            Kernels::scaleInto(out, ring + (x >> kFractionBits), segment,
                               gain);  // consecutive slots
        } else {
            Kernels::gatherInto(out, ring, x, step, kFractionBits, segment, gain,
                                settings.ringSlots);
        }
        x += segment * step;
        if (x >= settings.ringEnd) {
            x -= settings.ringEnd;
        }
        out += segment;
        count -= segment;
    }
}

// One channel's playback pass with its position exact, starting at `x`.
template <typename Kernels, typename Sample>
[[gnu::always_inline]] inline void playChannelExact(ChannelPlayback& channel, Sample* out,
                                                    std::int32_t frames, Fixed x,
                                                    const PlaybackSettings& settings) noexcept {
    const double* const ring = channel.ring;
    std::int32_t readIndex = channel.readIndex;
    std::int32_t i = 0;
    if (channel.armed && settings.retriggers) {
        // Frame by frame up to the first upward crossing of the fetched
        // samples, where the position jumps and the channel is disarmed. At
        // speed 0 every fetch from the third frame on repeats the second, so
        // no later frame of the call can cross.
        double previous = channel.previous;
        const std::int32_t armedFrames = settings.step == 0 && frames > 2 ? 2 : frames;
        while (i < armedFrames) {
            const double fetched = ring[readIndex];
            readIndex = static_cast<std::int32_t>(x >> kFractionBits);
            x = advanceFixed(x, settings.step, settings.ringEnd);
            out[i] = static_cast<Sample>(fetched * settings.gain);
            ++i;
            if (isUpwardCrossing(previous, fetched)) {
                x = Fixed{channel.jumpTarget} << kFractionBits;
                channel.armed = false;
                break;
            }
            previous = fetched;
        }
    }
    if (i < frames) {
        // No retrigger in the rest of the call. Frame i fetches the slot chosen
        // before it; every later frame the slot of the position one frame back.
        out[i] = static_cast<Sample>(ring[readIndex] * settings.gain);
        playFreeRunning<Kernels>(ring, out + i + 1, frames - i - 1, x, settings);
        readIndex = static_cast<std::int32_t>(x >> kFractionBits);
        x = advanceFixed(x, settings.step, settings.ringEnd);
    }
    channel.readIndex = readIndex;
    channel.readPosition = fromFixed(x);
}

// One channel's playback pass frame by frame on the double position, for the
// speeds and positions where exactness is not known.
template <typename Sample>
void playChannelStepwise(ChannelPlayback& channel, Sample* out, std::int32_t frames,
                         const PlaybackSettings& settings) noexcept {
    const double* const ring = channel.ring;
    std::int32_t readIndex = channel.readIndex;
    double position = channel.readPosition;
    bool armed = channel.armed;
    double previous = channel.previous;
    for (std::int32_t i = 0; i < frames; ++i) {
        // The fetch uses the slot chosen one frame earlier.
        const double fetched = ring[readIndex];
        readIndex = static_cast<std::int32_t>(position);
        position = advanceReadPosition(position, settings.speed, settings.ringLengthReal);
        if (settings.retriggers && armed && isUpwardCrossing(previous, fetched)) {
            position = static_cast<double>(channel.jumpTarget);  // replaces the advance
            armed = false;
        }
        out[i] = static_cast<Sample>(fetched * settings.gain);
        previous = fetched;
    }
    channel.readIndex = readIndex;
    channel.readPosition = position;
    channel.armed = armed;
}

template <typename Kernels, typename Sample>
[[gnu::always_inline]] inline void playChannel(ChannelPlayback& channel, Sample* out,
                                               std::int32_t frames,
                                               const PlaybackSettings& settings) noexcept {
    Fixed x = 0;
    if (settings.exactSpeed && toFixed(channel.readPosition, settings.ringLengthReal, x)) {
        playChannelExact<Kernels>(channel, out, frames, x, settings);
    } else {
        playChannelStepwise(channel, out, frames, settings);
    }
}

// Writes one input channel into its ring from slot writeIndex on, wrapping.
// Of a call longer than the ring only the last ringLength frames survive, so
// only those are written.
template <typename Kernels, typename Sample>
[[gnu::always_inline]] inline void recordChannel(double* ring, std::int32_t ringLength,
                                                 std::int32_t writeIndex, const Sample* input,
                                                 std::int32_t frames) noexcept {
    if (frames <= ringLength - writeIndex) {  // the usual call: no wrap
        Kernels::widenInto(ring + writeIndex, input, frames);
        return;
    }
    std::int32_t first = 0;
    std::int32_t slot = writeIndex;
    if (frames > ringLength) {
        first = frames - ringLength;
        slot = static_cast<std::int32_t>((std::int64_t{writeIndex} + first) % ringLength);
    }
    while (first < frames) {
        const std::int32_t room = ringLength - slot;
        const std::int32_t segment = frames - first < room ? frames - first : room;
        Kernels::widenInto(ring + slot, input + first, segment);
        first += segment;
        slot += segment;
        if (slot >= ringLength) {
            slot -= ringLength;
        }
    }
}

// The frame of the call's last upward input crossing, or -1. Frame 0 never
// counts: its previous sample is 0.0, not the previous call's last one.
// Searched backwards in windows (8 frames, then 32), branching once per
// window, not per frame: a noise input crosses within a few frames of the end,
// a low sine in a short block may not cross at all.
template <typename Kernels, typename Sample>
[[gnu::always_inline]] inline std::int32_t lastUpwardCrossing(const Sample* input,
                                                              std::int32_t frames) noexcept {
    // Frame first + k crosses when bit k is set and bit k - 1 is clear; bit 0
    // has no previous frame in the window (the next window covers it).
    const auto lastCrossing = [](std::uint32_t nonNegative) {
        const std::uint32_t crossings = nonNegative & ~(nonNegative << 1) & ~std::uint32_t{1};
        return crossings != 0 ? 31 - std::countl_zero(crossings) : -1;
    };
    std::int32_t end = frames;
    if (frames > 8) {  // most signals cross within the last few frames
        const std::int32_t found = lastCrossing(Kernels::nonNegativeBits8(input + frames - 8));
        if (found >= 0) {
            return frames - 8 + found;
        }
        end = frames - 7;
    }
    while (end > 1) {
        const std::int32_t first = end > 32 ? end - 32 : 0;
        const std::int32_t found =
            lastCrossing(Kernels::nonNegativeBits(input + first, end - first));
        if (found >= 0) {
            return first + found;
        }
        end = first + 1;
    }
    return -1;
}

// The record pass of a call with audio: both inputs into the rings at the
// shared write index, and each channel's latest upward input crossing.
template <typename Kernels, typename Sample>
[[gnu::always_inline]] inline void recordBlock(VarispeedState& state, Sample* const* inputs,
                                               std::int32_t frames) noexcept {
    const std::int32_t writeIndex = state.playback.writeIndex;
    const std::int32_t ringLength = state.playback.ringLength;
    recordChannel<Kernels>(state.ringLeft.get(), ringLength, writeIndex, inputs[0], frames);
    recordChannel<Kernels>(state.ringRight.get(), ringLength, writeIndex, inputs[1], frames);
    const auto slotOf = [&](std::int32_t frame) {
        std::int64_t slot = std::int64_t{writeIndex} + frame;
        if (slot >= ringLength) {
            slot -= ringLength;
            if (slot >= ringLength) {
                slot %= ringLength;  // only in calls longer than the ring
            }
        }
        return static_cast<std::int32_t>(slot);
    };
    if (const std::int32_t frame = lastUpwardCrossing<Kernels>(inputs[0], frames); frame > 0) {
        state.playback.crossingLeft = slotOf(frame);
    }
    if (const std::int32_t frame = lastUpwardCrossing<Kernels>(inputs[1], frames); frame > 0) {
        state.playback.crossingRight = slotOf(frame);
    }
    state.playback.writeIndex = slotOf(frames);
}

// What both channels' playback passes of a call at `speed` share.
inline PlaybackSettings playbackSettings(const VarispeedState& state, double speed,
                                         bool atUnitySpeed) noexcept {
    PlaybackSettings settings{};
    settings.speed = speed;
    settings.gain = state.playback.outputGain;
    settings.ringLengthReal = state.playback.ringLengthReal;
    settings.retriggers = !atUnitySpeed;
    settings.exactSpeed =
        (speed == 0.0 || (speed >= kSmallestExactSpeed && speed < state.playback.ringLengthReal)) &&
        state.playback.ringLengthReal == static_cast<double>(state.playback.ringLength) &&
        state.playback.ringLength <= (std::int32_t{1} << 16);
    if (settings.exactSpeed) {
        settings.step = static_cast<Fixed>(speed * kFixedPerSample);
        settings.ringEnd = Fixed{state.playback.ringLength} << kFractionBits;
        settings.ringSlots = state.playback.ringLength;
    }
    return settings;
}

// One processing call (a block) on `state`.
//
// inputs/outputs: arrays of two channel pointers (0 left, 1 right). With
// sampleFrames > 0 a null array or a null channel pointer means the call reads
// and writes no audio and runs only the steps an empty block runs.
// Outputs may be the same arrays as the inputs: every input sample is read in
// the record pass before the playback pass writes the first output sample.
template <typename Kernels, typename Sample>
void processBlockWith(VarispeedState& state, Sample* const* inputs, Sample* const* outputs,
                      std::int32_t sampleFrames) noexcept {
    using namespace varispeed_steps;

    const std::int32_t frames = hasAudio(inputs, outputs, sampleFrames) ? sampleFrames : 0;

    // Read once per call: one of the orderings a concurrent relaxed store
    // allows (as if the host's store had landed before or after this call).
    const double speed = usableSpeed(state.speed.load(std::memory_order_relaxed));
    const bool atUnitySpeed = isUnitySpeed(speed);

    takeJumpTargets(state);
    double previousLeft = 0.0;
    double previousRight = 0.0;
    if (frames > 0) {
        recordBlock<Kernels>(state, inputs, frames);
        // The playback's first retrigger test compares with these.
        previousLeft = static_cast<double>(inputs[0][frames - 1]);
        previousRight = static_cast<double>(inputs[1][frames - 1]);
    }

    countBlockAndArm(state, speed);

    // Playback pass. The channels share only speed and gain, so each channel
    // runs through the whole block on its own.
    if (frames > 0) {
        const PlaybackSettings settings = playbackSettings(state, speed, atUnitySpeed);
        ChannelPlayback left{state.ringLeft.get(),
                             state.playback.readIndexLeft,
                             state.playback.readPositionLeft,
                             state.playback.armedLeft,
                             state.playback.jumpTargetLeft,
                             previousLeft};
        ChannelPlayback right{state.ringRight.get(),
                              state.playback.readIndexRight,
                              state.playback.readPositionRight,
                              state.playback.armedRight,
                              state.playback.jumpTargetRight,
                              previousRight};
        playChannel<Kernels>(left, outputs[0], frames, settings);
        playChannel<Kernels>(right, outputs[1], frames, settings);
    }

    // Channel alignment, also for empty blocks.
    if (atUnitySpeed) {
        alignRightToLeft(state);
    }
}

}  // namespace kavro::varispeed_detail
