// The Varispeed processing as the product runs it: one call per block on a
// VarispeedState, through the kernel set chosen for this CPU. The plain
// statement of the algorithm, one frame at a time, is varispeed_reference.h:
// read that first, and change a rule there first. The block flow behind this
// is varispeed_block.h; every kernel set gives the same outputs and the same
// state bit for bit, which tests/effect/processing_equivalence_test.cpp checks
// for each set this machine runs.
//
// Real-time safe, the first call included: the choice is a relaxed atomic
// pointer, set on first use from the CPUID instruction, with no allocation,
// lock, system call or guarded static.
#pragma once

#include <cstdint>
#include <span>

#include "varispeed_state.h"

namespace kavro {

// One block processing compiled for one instruction set.
struct VarispeedProcessor {
    const char* name;  // "avx512", "avx2", "sse2" or "plain"
    void (*processDouble)(VarispeedState&, double* const*, double* const*, std::int32_t) noexcept;
    void (*processFloat)(VarispeedState&, float* const*, float* const*, std::int32_t) noexcept;

    void process(VarispeedState& state, double* const* inputs, double* const* outputs,
                 std::int32_t sampleFrames) const noexcept {
        processDouble(state, inputs, outputs, sampleFrames);
    }
    void process(VarispeedState& state, float* const* inputs, float* const* outputs,
                 std::int32_t sampleFrames) const noexcept {
        processFloat(state, inputs, outputs, sampleFrames);
    }
};

// Every processor this CPU can run, the widest first: the tests and the
// benchmark run each of them.
std::span<const VarispeedProcessor> runnableVarispeedProcessors() noexcept;

// The widest of them, chosen once.
const VarispeedProcessor& chosenVarispeedProcessor() noexcept;

// One processing call (a block) on `state`.
//
// inputs/outputs: arrays of two channel pointers (0 left, 1 right). With
// sampleFrames > 0 a null array or a null channel pointer means the call reads
// and writes no audio and runs only the steps an empty block runs.
// Outputs may be the same arrays as the inputs: every input sample is read in
// the record pass before the playback pass writes the first output sample.
template <typename Sample>
void processVarispeedBlock(VarispeedState& state, Sample* const* inputs, Sample* const* outputs,
                           std::int32_t sampleFrames) noexcept {
    chosenVarispeedProcessor().process(state, inputs, outputs, sampleFrames);
}

}  // namespace kavro
