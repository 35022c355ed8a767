// The Varispeed processing, stated plainly: one frame at a time, every step in
// its order. This is the source of truth for what the effect does, and the
// place to read (and change first) a playback, retrigger or alignment rule.
//
// The product runs varispeed_processing.h, which reorders this work into
// passes and integer positions for speed. The equivalence test
// (tests/effect/processing_equivalence_test.cpp) runs both on long random
// sessions and requires the same outputs and the same state bit for bit, so
// a rule changed here and not there fails it. The steps both forms share live
// in varispeed_steps.h. The benchmark times this form as the starting point.
#pragma once

#include <cstdint>

#include "varispeed_state.h"
#include "varispeed_steps.h"

namespace kavro::reference {

// One processing call (a block) on `state`.
//
// inputs/outputs: arrays of two channel pointers (0 left, 1 right). With
// sampleFrames > 0 a null array or a null channel pointer means the call reads
// and writes no audio and runs only the steps an empty block runs.
// Outputs may be the same arrays as the inputs: every input sample is read in
// the record pass before the playback pass writes the first output sample.
template <typename Sample>
void processBlock(VarispeedState& state, Sample* const* inputs, Sample* const* outputs,
                  std::int32_t sampleFrames) noexcept {
    using namespace varispeed_steps;

    const std::int32_t frames = hasAudio(inputs, outputs, sampleFrames) ? sampleFrames : 0;

    // Read once per call: one of the orderings a concurrent relaxed store
    // allows (as if the host's store had landed before or after this call).
    const double speed = usableSpeed(state.speed.load(std::memory_order_relaxed));
    const bool atUnitySpeed = isUnitySpeed(speed);

    double* const ringLeft = state.ringLeft.get();
    double* const ringRight = state.ringRight.get();

    // --- Start of block ---------------------------------------------------
    takeJumpTargets(state);
    double previousLeft = 0.0;
    double previousRight = 0.0;

    // --- Record pass ------------------------------------------------------
    // Writes both inputs into the rings at the shared write index and notes
    // each channel's latest upward input crossing. previous* start at 0.0, so
    // frame 0 never registers a crossing (one split across two calls is lost).
    for (std::int32_t i = 0; i < frames; ++i) {
        const double inputLeft = static_cast<double>(inputs[0][i]);
        const double inputRight = static_cast<double>(inputs[1][i]);
        ringLeft[state.playback.writeIndex] = inputLeft;
        ringRight[state.playback.writeIndex] = inputRight;
        if (isUpwardCrossing(previousLeft, inputLeft)) {
            state.playback.crossingLeft = state.playback.writeIndex;
        }
        if (isUpwardCrossing(previousRight, inputRight)) {
            state.playback.crossingRight = state.playback.writeIndex;
        }
        ++state.playback.writeIndex;
        if (state.playback.writeIndex >= state.playback.ringLength) {
            state.playback.writeIndex -= state.playback.ringLength;
        }
        previousLeft = inputLeft;
        previousRight = inputRight;
    }

    // --- Between the passes, also for empty blocks ------------------------
    countBlockAndArm(state, speed);
    const double outputGain = state.playback.outputGain;

    // --- Playback pass ----------------------------------------------------
    // previous* still hold this call's last input samples here, so frame 0's
    // retrigger test compares the last input sample with the first fetch.
    for (std::int32_t i = 0; i < frames; ++i) {
        // The one-frame-late fetch: the slot was chosen by the previous frame
        // (previous call for frame 0; 0 from construction).
        // With the write index 256 slots ahead, this extra frame is what makes
        // the delay at speed 1.0 exactly 257 frames; and after a retrigger at
        // frame i, frame i + 1 still plays the slot chosen before the jump and
        // the jump target is heard from frame i + 2.
        const double fetchedLeft = ringLeft[state.playback.readIndexLeft];
        const double fetchedRight = ringRight[state.playback.readIndexRight];
        // Choose the slots for the next frame (positions are >= 0.0
        // and < ringLengthReal, so the conversion is their integer part).
        state.playback.readIndexLeft = static_cast<std::int32_t>(state.playback.readPositionLeft);
        state.playback.readIndexRight = static_cast<std::int32_t>(state.playback.readPositionRight);
        // Advance.
        state.playback.readPositionLeft = advanceReadPosition(state.playback.readPositionLeft,
                                                              speed, state.playback.ringLengthReal);
        state.playback.readPositionRight = advanceReadPosition(
            state.playback.readPositionRight, speed, state.playback.ringLengthReal);
        // Retrigger an armed channel at an upward crossing of its
        // own output (before the gain); the jump replaces the advance.
        if (!atUnitySpeed) {
            if (isUpwardCrossing(previousLeft, fetchedLeft) && state.playback.armedLeft) {
                state.playback.readPositionLeft =
                    static_cast<double>(state.playback.jumpTargetLeft);
                state.playback.armedLeft = false;
            }
            if (isUpwardCrossing(previousRight, fetchedRight) && state.playback.armedRight) {
                state.playback.readPositionRight =
                    static_cast<double>(state.playback.jumpTargetRight);
                state.playback.armedRight = false;
            }
        }
        // The output, narrowed to the host's sample type only here.
        outputs[0][i] = static_cast<Sample>(fetchedLeft * outputGain);
        outputs[1][i] = static_cast<Sample>(fetchedRight * outputGain);
        previousLeft = fetchedLeft;
        previousRight = fetchedRight;
    }

    // --- Channel alignment, also for empty blocks -------------------------
    if (atUnitySpeed) {
        alignRightToLeft(state);
    }
}

}  // namespace kavro::reference
