// The steps of the Varispeed processing that the plain per-frame form
// (varispeed_reference.h) and the block form (varispeed_processing.h) both
// take, written once so that a rule changed here changes in both.
#pragma once

#include <cmath>
#include <cstdint>

#include "varispeed_state.h"

namespace kavro::varispeed_steps {

// An upward zero crossing: the previous sample is below 0.0 and the current
// one at or above 0.0. Written as !(previous >= 0.0) so that a NaN previous
// sample counts as below; a NaN current sample fails `current >= 0.0` and so
// never completes a crossing.
inline bool isUpwardCrossing(double previous, double current) noexcept {
    return !(previous >= 0.0) && current >= 0.0;
}

// The speed as the processing uses it: a stored value that is not a finite
// number is used as 0.0 everywhere (advance, gain, retrigger test and
// alignment test).
inline double usableSpeed(float stored) noexcept {
    return std::isfinite(stored) ? static_cast<double>(stored) : 0.0;
}

// Retriggers need a speed other than 1.0, the alignment speed 1.0 (never both).
inline bool isUnitySpeed(double speed) noexcept {
    return !(speed < 1.0 || speed > 1.0);
}

// One frame's advance of a read position: add speed, subtracting the ring
// length once when the result reaches it. For a position in [0, ringLengthReal)
// and 0 <= speed < ringLength the result is already inside [0, ringLengthReal)
// (the subtraction is exact).
//
// Any other speed (negative, or at or above the ring length, up to FLT_MAX)
// can leave the result outside; it is then wrapped into [0, ringLengthReal)
// like a modulo: fmod is exact, so even a huge step lands on the right slot,
// and a negative speed plays backwards. Adding ringLengthReal to a tiny
// negative remainder can round to ringLengthReal itself; that case is the
// ring's start, so it becomes 0.0, and trunc of the position can never be
// ringLength.
inline double advanceReadPosition(double position, double speed, double ringLengthReal) noexcept {
    double advanced = position + speed;
    if (advanced >= ringLengthReal) {
        advanced -= ringLengthReal;
    }
    if (!(advanced >= 0.0 && advanced < ringLengthReal)) {
        advanced = std::fmod(advanced, ringLengthReal);  // in (-L, L)
        if (advanced < 0.0) {
            advanced += ringLengthReal;
        }
        if (!(advanced >= 0.0 && advanced < ringLengthReal)) {
            advanced = 0.0;
        }
    }
    return advanced;
}

// Start of a block: the retrigger targets of this call are the crossings
// found up to the end of the previous call; crossings this call's record pass
// registers only become targets from the next call on.
inline void takeJumpTargets(VarispeedState& state) noexcept {
    state.playback.jumpTargetLeft = state.playback.crossingLeft;
    state.playback.jumpTargetRight = state.playback.crossingRight;
}

// Between the record and the playback pass, also for empty blocks: the
// block's gain, the call counter and, every retriggerPeriod calls, the arming
// of both channels.
inline void countBlockAndArm(VarispeedState& state, double speed) noexcept {
    state.playback.outputGain = 0.5 * speed + 0.5;
    ++state.playback.blockCounter;
    if (state.playback.blockCounter >=
        retriggerPeriod(state.length.load(std::memory_order_relaxed))) {
        state.playback.armedLeft = true;
        state.playback.armedRight = true;
        state.playback.blockCounter = 0;
    }
}

// End of a block at speed 1.0, also for empty blocks. Each channel retriggers
// at its own output crossing, so at speeds other than 1.0 the two read
// positions drift apart. Back at speed 1.0 (where no retrigger moves them
// again) they are brought together so the stereo image is restored: moving
// one channel suffices, and the left one is the reference, so only the right
// position is stepped, by at most one sample per call (small, click-free
// steps), compared as plain numbers, not around the ring. The read indices are
// left alone; the next call's playback picks the new position up.
inline void alignRightToLeft(VarispeedState& state) noexcept {
    if (state.playback.readPositionLeft == state.playback.readPositionRight) {
        return;
    }
    if (state.playback.readPositionLeft > state.playback.readPositionRight) {
        state.playback.readPositionRight += 1.0;
        if (state.playback.readPositionRight >= state.playback.ringLengthReal) {
            state.playback.readPositionRight -= state.playback.ringLengthReal;
        }
    }
    if (state.playback.readPositionLeft < state.playback.readPositionRight) {
        state.playback.readPositionRight -= 1.0;
        if (state.playback.readPositionRight < 0.0) {
            state.playback.readPositionRight += state.playback.ringLengthReal;
        }
    }
    const double difference = state.playback.readPositionLeft - state.playback.readPositionRight;
    if (-1.0 < difference && difference < 1.0) {  // snap
        state.playback.readPositionRight = state.playback.readPositionLeft;
    }
}

// Whether a call processes audio: with sampleFrames > 0 a null array or a
// null channel pointer means the call reads and writes no audio and runs only
// the steps an empty block runs.
template <typename Sample>
bool hasAudio(Sample* const* inputs, Sample* const* outputs, std::int32_t sampleFrames) noexcept {
    return sampleFrames > 0 && inputs != nullptr && outputs != nullptr && inputs[0] != nullptr &&
           inputs[1] != nullptr && outputs[0] != nullptr && outputs[1] != nullptr;
}

}  // namespace kavro::varispeed_steps
