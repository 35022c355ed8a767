// Shared pieces of the EffectExtended tests: the smallest concrete effect,
// and a mock of every operation the extended dispatcher can reach.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>

#include "EffectExtended.h"
#include "test_doubles.h"

namespace kavro_test {

// Only the one operation EffectBase leaves without a body.
class PlainEffect : public EffectExtended {
  public:
    // The callback defaults to null so a test can build the effect without a host.
    explicit PlainEffect(audioMasterCallback callback = nullptr) noexcept
        : EffectExtended(callback, 1, 2) {}
    // An empty body is enough to make the class concrete; the output buffers are never written.
    void processReplacing(float**, float**, std::int32_t) noexcept override {}

    // Test access to the protected state of EffectBase.
    float cachedSampleRate() const { return sampleRate; }
    // These accessors read and write the effect's own fields directly, so a test sees each change
    // the dispatcher makes at once.
    std::int32_t cachedBlockSize() const { return blockSize; }
    std::int32_t flags() const { return descriptor.flags; }
    void setFlags(std::int32_t value) { descriptor.flags = value; }
    // The pointer is into the effect itself and is valid only while the effect lives.
    AEffect* record() { return &descriptor; }
    // The pointer is overwritten and the effect takes ownership, so pass a heap-allocated editor
    // and never delete it in the test.
    void attachEditor(EffectEditor* attached) { editor = attached; }  // deleted with the effect
};

// The operations of opcodes 25 to 79 (the editor's aside), mocked. The
// overrides must be noexcept like the operations; gmock's bookkeeping may
// throw, which in a test only ends the run.
// NOLINTBEGIN(bugprone-exception-escape)
class MockEffect : public PlainEffect {
  public:
    using PlainEffect::PlainEffect;
    using Arrangement = VstSpeakerArrangement*;
    // Each signature must match the base virtual exactly, noexcept included, because override
    // turns a mismatch into a compile error. Without an EXPECT_CALL or ON_CALL, a mocked call
    // returns the type's default (0 or false), and gmock warns about the uninteresting call.
    MOCK_METHOD(std::int32_t, processEvents, (void*), (noexcept, override));
    MOCK_METHOD(bool, canBeAutomated, (std::int32_t), (noexcept, override));
    MOCK_METHOD(bool, string2Parameter, (std::int32_t, const char*), (noexcept, override));
    MOCK_METHOD(bool, getProgramNameIndexed, (std::int32_t, std::int32_t, char*),
                (noexcept, override));
    MOCK_METHOD(bool, getInputProperties, (std::int32_t, void*), (noexcept, override));
    MOCK_METHOD(bool, getOutputProperties, (std::int32_t, void*), (noexcept, override));
    MOCK_METHOD(std::int32_t, getPlugCategory, (), (noexcept, override));
    MOCK_METHOD(bool, offlineNotify, (void*, std::int32_t, bool), (noexcept, override));
    MOCK_METHOD(bool, offlinePrepare, (void*, std::int32_t), (noexcept, override));
    MOCK_METHOD(bool, offlineRun, (void*, std::int32_t), (noexcept, override));
    MOCK_METHOD(bool, processVarIo, (void*), (noexcept, override));
    // Arrangement keeps these signatures short. getSpeakerArrangement below takes Arrangement*,
    // which is a VstSpeakerArrangement**.
    MOCK_METHOD(bool, setSpeakerArrangement, (Arrangement, Arrangement), (noexcept, override));
    MOCK_METHOD(bool, setBypass, (bool), (noexcept, override));
    MOCK_METHOD(bool, getEffectName, (char*), (noexcept, override));
    MOCK_METHOD(bool, getVendorString, (char*), (noexcept, override));
    MOCK_METHOD(bool, getProductString, (char*), (noexcept, override));
    MOCK_METHOD(std::int32_t, getVendorVersion, (), (noexcept, override));
    // The return type is pointer-sized, unlike the int32 answers of the other operations.
    MOCK_METHOD(VstIntPtr, vendorSpecific, (std::int32_t, VstIntPtr, void*, float),
                (noexcept, override));
    MOCK_METHOD(std::int32_t, canDo, (const char*), (noexcept, override));
    MOCK_METHOD(std::int32_t, getTailSize, (), (noexcept, override));
    MOCK_METHOD(bool, getParameterProperties, (std::int32_t, void*), (noexcept, override));
    MOCK_METHOD(std::int32_t, getVstVersion, (), (noexcept, override));
    MOCK_METHOD(std::int32_t, getMidiProgramName, (std::int32_t, void*), (noexcept, override));
    MOCK_METHOD(std::int32_t, getCurrentMidiProgram, (std::int32_t, void*), (noexcept, override));
    MOCK_METHOD(std::int32_t, getMidiProgramCategory, (std::int32_t, void*), (noexcept, override));
    MOCK_METHOD(bool, hasMidiProgramsChanged, (std::int32_t), (noexcept, override));
    MOCK_METHOD(bool, getMidiKeyName, (std::int32_t, void*), (noexcept, override));
    // This operation and endSetProgram take no arguments, so a test can only check how often, and
    // in what order, they are reached.
    MOCK_METHOD(bool, beginSetProgram, (), (noexcept, override));
    MOCK_METHOD(bool, endSetProgram, (), (noexcept, override));
    MOCK_METHOD(bool, getSpeakerArrangement, (Arrangement*, Arrangement*), (noexcept, override));
    MOCK_METHOD(std::int32_t, shellGetNextPlugin, (char*), (noexcept, override));
    MOCK_METHOD(std::int32_t, startProcess, (), (noexcept, override));
    MOCK_METHOD(std::int32_t, stopProcess, (), (noexcept, override));
    MOCK_METHOD(std::int32_t, setTotalSampleToProcess, (std::int32_t), (noexcept, override));
    MOCK_METHOD(bool, setPanLaw, (std::int32_t, float), (noexcept, override));
    MOCK_METHOD(std::int32_t, beginLoadBank, (void*), (noexcept, override));
    MOCK_METHOD(std::int32_t, beginLoadProgram, (void*), (noexcept, override));
    MOCK_METHOD(bool, setProcessPrecision, (std::int32_t), (noexcept, override));
    MOCK_METHOD(std::int32_t, getNumMidiInputChannels, (), (noexcept, override));
    MOCK_METHOD(std::int32_t, getNumMidiOutputChannels, (), (noexcept, override));
};
// NOLINTEND(bugprone-exception-escape)

}  // namespace kavro_test
