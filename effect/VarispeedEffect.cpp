// VarispeedEffect: descriptor settings, program name, parameters,
// their texts, identification, and the forwarding of both processing calls.
#include "VarispeedEffect.h"

#include <atomic>
#include <cstdint>

#include "bounded_text.h"
#include "varispeed_params.h"
#include "varispeed_processing.h"

VarispeedEffect::VarispeedEffect(audioMasterCallback hostCallback) noexcept
    : EffectExtended(hostCallback, kNumPrograms, kNumParams) {
    // Two inputs and two outputs match the two-pointer channel arrays that processVarispeedBlock
    // takes.
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    // This lets the host call processDoubleReplacing. Both precisions run on the same state, so a
    // host may switch between them.
    setFlagCanDoubleReplacing(true);
    setInitialDelay(0);
    // boundedCopy writes up to and including index kProgramNameBound, so programName must hold
    // kProgramNameBound + 1 bytes.
    boundedCopy(programName, "Default", kProgramNameBound);
    // The remaining fields get their construction values (and the rings
    // their zero-filled allocation) in VarispeedState's initialisers.
}

void VarispeedEffect::processReplacing(float** inputs, float** outputs,
                                       std::int32_t sampleFrames) noexcept {
    // processVarispeedBlock chooses the kernel set by what the CPU offers. A null channel array
    // makes the call run only the steps of an empty block.
    kavro::processVarispeedBlock<float>(state, inputs, outputs, sampleFrames);
}

void VarispeedEffect::processDoubleReplacing(double** inputs, double** outputs,
                                             std::int32_t sampleFrames) noexcept {
    kavro::processVarispeedBlock<double>(state, inputs, outputs, sampleFrames);
}

// Values are stored as given, with no range check. Indices other than the two parameters are
// ignored.
void VarispeedEffect::setParameter(std::int32_t index, float value) noexcept {
    if (index == kParamSpeed) {
        // A relaxed store: the processing reads speed once per block, so a change takes effect
        // from a block boundary.
        state.speed.store(value, std::memory_order_relaxed);
    } else if (index == kParamLength) {
        state.length.store(value, std::memory_order_relaxed);
    }
}

float VarispeedEffect::getParameter(std::int32_t index) noexcept {
    if (index == kParamSpeed) {
        return state.speed.load(std::memory_order_relaxed);
    }
    if (index == kParamLength) {
        return state.length.load(std::memory_order_relaxed);
    }
    // Any index other than the two parameters reads as 0.
    return 0.0f;
}

void VarispeedEffect::setProgramName(const char* name) noexcept {
    // A null name counts as the empty text, so programName becomes empty.
    boundedCopy(programName, name, kProgramNameBound);
}

void VarispeedEffect::getProgramName(char* name) noexcept {
    boundedCopy(name, programName, kProgramNameBound);
}

void VarispeedEffect::getParamLabel(std::int32_t index, char* label) noexcept {
    // For any other index the host's label buffer is left unwritten.
    if (index == kParamSpeed || index == kParamLength) {
        boundedCopy(label, kavro::paramLabel(index), kParamTextBound);
    }
}

void VarispeedEffect::getParamDisplay(std::int32_t index, char* text) noexcept {
    if (index == kParamSpeed) {
        float2string(state.speed.load(std::memory_order_relaxed), text, kParamTextBound);
    } else if (index == kParamLength) {
        // LENGTH is shown as an integer derived from the stored value by lengthDisplayValue, not
        // as the raw float.
        int2string(kavro::lengthDisplayValue(state.length.load(std::memory_order_relaxed)), text,
                   kParamTextBound);
    }
}

void VarispeedEffect::getParamName(std::int32_t index, char* text) noexcept {
    if (index == kParamSpeed) {
        // The trailing space is part of the name text.
        boundedCopy(text, "SPEED x ", kParamTextBound);
    } else if (index == kParamLength) {
        boundedCopy(text, "LENGTH ", kParamTextBound);
    }
}

bool VarispeedEffect::getEffectName(char* text) noexcept {
    boundedCopy(text, "Kavro", kEffectNameBound);
    return true;
}

bool VarispeedEffect::getVendorString(char* text) noexcept {
    boundedCopy(text, "Quorla", kVendorTextBound);
    return true;
}

bool VarispeedEffect::getProductString(char* text) noexcept {
    boundedCopy(text, "Kavro", kProductTextBound);
    return true;
}

std::int32_t VarispeedEffect::getVendorVersion() noexcept {
    return kVendorVersion;
}
