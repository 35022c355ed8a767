// EffectBase (construction, destruction, setters, defaults, host requests) and
// the entry functions, tested in-process against the frame library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "entry_functions.h"
#include "test_doubles.h"
#include "test_effect.h"

using Calls = std::vector<std::string>;

// Clears the shared recording host before each test, so its calls and answer start afresh and no
// test sees host traffic from another.
class BaseEffect : public ::testing::Test {
  protected:
    void SetUp() override { resetRecordingHost(); }
};

// The arguments are callback, numPrograms and numParams; the input and output counts (1 and 2)
// come from the constructor itself.
TEST_F(BaseEffect, ConstructionValues) {
    TestEffect effect(recordingCallback, 1, 2);
    const AEffect& d = *effect.getDescriptor();
    EXPECT_EQ(d.magic, 0x56737450);
    EXPECT_EQ(d.dispatcher, &dispatcherEntry);
    EXPECT_EQ(d.process, &processEntry);
    EXPECT_EQ(d.setParameter, &setParameterEntry);
    EXPECT_EQ(d.getParameter, &getParameterEntry);
    EXPECT_EQ(d.processReplacing, &processReplacingEntry);
    EXPECT_EQ(d.processDoubleReplacing, &processDoubleReplacingEntry);
    EXPECT_EQ(d.numPrograms, 1);
    EXPECT_EQ(d.numParams, 2);
    EXPECT_EQ(d.numInputs, 1);
    EXPECT_EQ(d.numOutputs, 2);
    // 0x10 is the mask setFlagCanReplacing uses in the flag table below, so a fresh record has
    // only that flag set.
    EXPECT_EQ(d.flags, 0x10);
    EXPECT_EQ(d.resvd1, 0);
    EXPECT_EQ(d.resvd2, 0);
    EXPECT_EQ(d.initialDelay, 0);
    EXPECT_EQ(d.realQualities, 0);
    EXPECT_EQ(d.offQualities, 0);
    EXPECT_EQ(d.ioRatio, 1.0f);
    EXPECT_EQ(d.object, static_cast<EffectBase*>(&effect));
    EXPECT_EQ(d.user, nullptr);
    EXPECT_EQ(d.uniqueID, 0x4E6F4566);
    EXPECT_EQ(d.version, 1);
    for (char byte : d.future) {
        EXPECT_EQ(byte, 0);
    }
    // Alignment gaps of the 8-byte-pointer form hold zero too.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&d);
    // On 8-byte-pointer builds there is a gap between the 4-byte magic and the first pointer; on
    // 32-bit builds the range is empty and the loop does nothing. Zero gaps matter because other
    // tests compare whole records with memcmp.
    for (std::size_t i = sizeof(d.magic); i < offsetof(AEffect, dispatcher); ++i) {
        EXPECT_EQ(bytes[i], 0u) << i;
    }
    // The same check for the gap after flags, before resvd1.
    for (std::size_t i = offsetof(AEffect, flags) + sizeof(d.flags); i < offsetof(AEffect, resvd1);
         ++i) {
        EXPECT_EQ(bytes[i], 0u) << i;
    }

    EXPECT_EQ(effect.getSampleRate(), 44100.0f);
    EXPECT_EQ(effect.getBlockSize(), 1024);
    EXPECT_EQ(effect.getProgram(), 0);
    EXPECT_EQ(effect.getEditor(), nullptr);
    EXPECT_EQ(effect.callbackMember(), &recordingCallback);
    EXPECT_EQ(effect.numProgramsMember(), 1);
    EXPECT_EQ(effect.currentProgramMember(), 0);
    // The constructor sends nothing to the host.
    EXPECT_TRUE(recordingHost().calls.empty());
}

// A null callback is accepted; the host requests below then answer fixed values without calling
// anything.
TEST_F(BaseEffect, ConstructionAcceptsANullCallback) {
    TestEffect effect(nullptr, 0, 0);
    EXPECT_EQ(effect.callbackMember(), nullptr);
    EXPECT_EQ(effect.getDescriptor()->numPrograms, 0);
    EXPECT_EQ(effect.getDescriptor()->numParams, 0);
    EXPECT_EQ(effect.getDescriptor()->object, static_cast<EffectBase*>(&effect));
}

// The setters write into the record in place, so the address getDescriptor gave out stays valid.
TEST_F(BaseEffect, DescriptorAddressNeverChanges) {
    TestEffect effect;
    AEffect* first = effect.getDescriptor();
    effect.setUniqueID(5);
    effect.setSampleRate(1.0f);
    EXPECT_EQ(effect.getDescriptor(), first);
}

using FlagSetter = void (EffectBase::*)(bool) noexcept;

// One flag setter and the single bit it must own.
struct FlagCase {
    const char* name;
    FlagSetter setter;
    std::int32_t mask;
};

// Each setter runs from eight starting words, switching its flag on and off, and must touch only
// its own bit: for example, setFlagHasVu(false) from 0xFFFFFFFF must leave 0xFFFFFFFB.
TEST_F(BaseEffect, FlagSettersChangeOnlyTheirOwnBit) {
    const FlagCase cases[] = {
        {"setFlagHasClip", &EffectBase::setFlagHasClip, 0x0002},
        {"setFlagHasVu", &EffectBase::setFlagHasVu, 0x0004},
        {"setFlagCanMono", &EffectBase::setFlagCanMono, 0x0008},
        {"setFlagCanReplacing", &EffectBase::setFlagCanReplacing, 0x0010},
        {"setFlagProgramChunks", &EffectBase::setFlagProgramChunks, 0x0020},
        {"setFlagCanDoubleReplacing", &EffectBase::setFlagCanDoubleReplacing, 0x1000},
    };
    // The starts include all bits clear, all bits set, alternating bits, the 0x10 bit alone, and
    // 0xFFFFEFED, whose only clear bits are 0x1000, 0x0010 and 0x0002.
    const std::uint32_t starts[] = {0x00000000u, 0xFFFFFFFFu, 0x55555555u, 0xAAAAAAAAu,
                                    0x00000010u, 0x80000001u, 0x12345678u, 0xFFFFEFEDu};
    for (const FlagCase& flag : cases) {
        for (std::uint32_t start : starts) {
            for (bool state : {true, false}) {
                TestEffect effect;
                AEffect* d = effect.getDescriptor();
                // flags is signed in the record, so the unsigned start is cast on the way in and
                // on the way out for the comparison.
                d->flags = static_cast<std::int32_t>(start);
                (effect.*flag.setter)(state);
                const std::uint32_t mask = static_cast<std::uint32_t>(flag.mask);
                // Setting ORs the mask in and clearing ANDs with its complement, so every other
                // bit of start must survive.
                const std::uint32_t expected = state ? (start | mask) : (start & ~mask);
                EXPECT_EQ(static_cast<std::uint32_t>(d->flags), expected)
                    << flag.name << "(" << state << ") from 0x" << std::hex << start;
            }
        }
    }
}

// The copy is patched with the same six values; a byte-equal result shows that each setter wrote
// only its own field.
TEST_F(BaseEffect, DescriptorSettersWriteTheirFieldOnly) {
    TestEffect effect(recordingCallback);
    AEffect before = *effect.getDescriptor();
    effect.setUniqueID(0x514B7672);
    effect.setNumInputs(2);
    effect.setNumOutputs(6);
    effect.setInitialDelay(257);
    effect.setRealQualities(3);
    effect.setOffQualities(4);
    before.uniqueID = 0x514B7672;
    before.numInputs = 2;
    before.numOutputs = 6;
    before.initialDelay = 257;
    before.realQualities = 3;
    before.offQualities = 4;
    EXPECT_EQ(std::memcmp(&before, effect.getDescriptor(), sizeof(AEffect)), 0);
    // None of them tells the host.
    EXPECT_TRUE(recordingHost().calls.empty());
}

TEST_F(BaseEffect, SampleRateAndBlockSize) {
    TestEffect effect;
    // Qualified calls run the base versions and bypass any override in the test double.
    effect.EffectBase::setSampleRate(48000.0f);
    effect.EffectBase::setBlockSize(64);
    EXPECT_EQ(effect.getSampleRate(), 48000.0f);
    EXPECT_EQ(effect.getBlockSize(), 64);
}

TEST_F(BaseEffect, DefaultsAnswerZero) {
    TestEffect effect;
    EXPECT_EQ(effect.EffectBase::getParameter(0), 0.0f);
    EXPECT_EQ(effect.EffectBase::getVu(), 0.0f);
    void* data = &effect;
    // The base getChunk answers 0 and stores nothing through data, which still points at effect
    // afterwards.
    EXPECT_EQ(effect.EffectBase::getChunk(&data, true), 0);
    EXPECT_EQ(data, &effect);  // nothing stored
    EXPECT_EQ(effect.EffectBase::setChunk(&data, 4, false), 0);
    // The base setProgram stores 7 as given; the dispatcher table shows the program bound being
    // applied there, not here.
    effect.EffectBase::setProgram(7);
    EXPECT_EQ(effect.EffectBase::getProgram(), 7);
}

TEST_F(BaseEffect, TextDefaultsWriteOneZeroByteAndNothingElse) {
    using TextDefault = void (*)(TestEffect&, char*);
    // Indexes 3, -1 and 1000 show that the defaults ignore the index.
    const TextDefault defaults[] = {
        [](TestEffect& e, char* t) { e.EffectBase::getProgramName(t); },
        [](TestEffect& e, char* t) { e.EffectBase::getParamLabel(3, t); },
        [](TestEffect& e, char* t) { e.EffectBase::getParamDisplay(-1, t); },
        [](TestEffect& e, char* t) { e.EffectBase::getParamName(1000, t); },
    };
    for (TextDefault call : defaults) {
        TestEffect effect;
        char buffer[16];
        std::memset(buffer, 'x', sizeof(buffer));
        call(effect, buffer);
        EXPECT_EQ(buffer[0], '\0');
        for (std::size_t i = 1; i < sizeof(buffer); ++i) {
            EXPECT_EQ(buffer[i], 'x') << i;
        }
        // A null text is left alone: the call returns and changes nothing.
        const AEffect before = *effect.getDescriptor();
        call(effect, nullptr);
        EXPECT_EQ(std::memcmp(&before, effect.getDescriptor(), sizeof(AEffect)), 0);
    }
    // The default setProgramName keeps nothing: the default getter still
    // writes the empty text, and the record is unchanged.
    TestEffect effect;
    const AEffect before = *effect.getDescriptor();
    effect.EffectBase::setProgramName(nullptr);
    effect.EffectBase::setProgramName("name");
    // One byte longer than kProgramNameBound; after getProgramName only name[0] may change, so
    // name[1] stays 'x'.
    char name[kProgramNameBound + 1];
    std::memset(name, 'x', sizeof(name));
    effect.EffectBase::getProgramName(name);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(name[1], 'x');
    EXPECT_EQ(std::memcmp(&before, effect.getDescriptor(), sizeof(AEffect)), 0);
    // The qualified base calls bypass the test double's recording, so calls stays empty.
    EXPECT_TRUE(effect.calls.empty());
}

// Leaving the inner scope destroys the effect, which destroys its editor: the editor logs "editor
// ~" and the effect counts one destruction.
TEST_F(BaseEffect, DestructorDeletesTheEditor) {
    Calls log;
    int destructions = 0;
    {
        TestEffect effect;
        effect.destructions = &destructions;
        effect.attachEditor(new TestEditor(&log));
        EXPECT_NE(effect.getEditor(), nullptr);
    }
    EXPECT_EQ(log, Calls{"editor ~"});
    EXPECT_EQ(destructions, 1);
}

// Host requests.

TEST_F(BaseEffect, HostVersion) {
    // With no callback, hostVersion answers 1 without sending a request.
    TestEffect none(nullptr);
    EXPECT_EQ(none.hostVersion(), 1);

    TestEffect effect(recordingCallback);
    // A host answer of 0 also gives 1; any other answer is returned as is.
    recordingHost().answer = 0;
    EXPECT_EQ(effect.hostVersion(), 1);
    recordingHost().answer = 2400;
    EXPECT_EQ(effect.hostVersion(), 2400);
    // Both requests reach the host, each as audioMasterVersion with zero index, value, ptr and
    // opt.
    ASSERT_EQ(recordingHost().calls.size(), 2u);
    for (const HostCall& call : recordingHost().calls) {
        EXPECT_EQ(call,
                  (HostCall{effect.getDescriptor(), audioMasterVersion, 0, 0, nullptr, 0.0f}));
    }
}

// The answer is cut to 32 bits before it is tested for zero: a wide answer
// whose low half is zero is no version and gives 1, like a plain 0.
// Only 64-bit builds have answers wider than 32 bits.
#if UINTPTR_MAX > UINT32_MAX
TEST_F(BaseEffect, HostVersionReadsTheLow32Bits) {
    // Builds pointer-width answers that have bits above 32.
    const auto wide = [](std::uint64_t value) { return static_cast<VstIntPtr>(value); };
    // Traced: 2^32 and 0xFFFFFFFF·2^32 have a low half of 0 and give 1; 2^32+2400 gives 2400;
    // 7·2^32+0xFFFFFFFF has a low half of 0xFFFFFFFF, which reads as a signed 32-bit -1.
    const struct {
        VstIntPtr answer;
        std::int32_t version;
    } rows[] = {
        {wide(std::uint64_t{1} << 32), 1},
        {wide(std::uint64_t{0xFFFFFFFF} << 32), 1},
        {wide((std::uint64_t{1} << 32) + 2400), 2400},
        {wide((std::uint64_t{7} << 32) + 0xFFFFFFFF), -1},
    };
    TestEffect effect(recordingCallback);
    for (const auto& row : rows) {
        recordingHost().answer = row.answer;
        EXPECT_EQ(effect.hostVersion(), row.version) << row.answer;
    }
}
#endif

// Without a callback the id is 0; otherwise the host's answer, 0x51 or 0, comes back unchanged.
TEST_F(BaseEffect, HostCurrentId) {
    TestEffect none(nullptr);
    EXPECT_EQ(none.hostCurrentId(), 0);

    TestEffect effect(recordingCallback);
    recordingHost().answer = 0x51;
    EXPECT_EQ(effect.hostCurrentId(), 0x51);
    recordingHost().answer = 0;
    EXPECT_EQ(effect.hostCurrentId(), 0);
    ASSERT_EQ(recordingHost().calls.size(), 2u);
    // Only the first request is compared whole; the count shows that the second was sent too.
    EXPECT_EQ(recordingHost().calls[0],
              (HostCall{effect.getDescriptor(), audioMasterCurrentId, 0, 0, nullptr, 0.0f}));
}

// With a null callback hostIdle returns without doing anything; with a callback it sends one
// audioMasterIdle and ignores the answer of 5.
TEST_F(BaseEffect, HostIdle) {
    TestEffect none(nullptr);
    none.hostIdle();

    TestEffect effect(recordingCallback);
    recordingHost().answer = 5;
    effect.hostIdle();
    ASSERT_EQ(recordingHost().calls.size(), 1u);
    EXPECT_EQ(recordingHost().calls[0],
              (HostCall{effect.getDescriptor(), audioMasterIdle, 0, 0, nullptr, 0.0f}));
}

// The host's answer is read inverted: 0 means connected and 1 means not; with no callback, both
// inputs and outputs report connected.
TEST_F(BaseEffect, HostPinConnected) {
    TestEffect none(nullptr);
    EXPECT_TRUE(none.hostInputConnected(0));
    EXPECT_TRUE(none.hostOutputConnected(1));

    TestEffect effect(recordingCallback);
    recordingHost().answer = 0;
    EXPECT_TRUE(effect.hostInputConnected(3));
    EXPECT_TRUE(effect.hostOutputConnected(4));
    recordingHost().answer = 1;
    EXPECT_FALSE(effect.hostInputConnected(5));
    EXPECT_FALSE(effect.hostOutputConnected(6));
    const auto& calls = recordingHost().calls;
    ASSERT_EQ(calls.size(), 4u);
    // The pin number goes in index, and value tells input (0) from output (1), as the alternating
    // requests show.
    const VstInt32 indexes[] = {3, 4, 5, 6};
    const VstIntPtr values[] = {0, 1, 0, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i], (HostCall{effect.getDescriptor(), audioMasterPinConnected, indexes[i],
                                      values[i], nullptr, 0.0f}));
    }
}

// Even without a host, the parameter is set through the effect's setParameter.
TEST_F(BaseEffect, SetParameterAutomatedSetsThenTellsTheHost) {
    TestEffect none(nullptr);
    none.setParameterAutomated(1, 0.25f);
    EXPECT_EQ(none.calls, Calls{"setParameter(1,0.25)"});

    // The callback sees the parameter already set.
    static TestEffect* watched = nullptr;
    // Static because the callback is a captureless lambda converted to the callback pointer type,
    // so it can reach only statics; seen starts at -1, so a callback that never ran would be
    // caught.
    static float seen = -1.0f;
    TestEffect effect(
        [](AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
            seen = watched->parameters[1];
            return recordingCallback(e, opcode, index, value, ptr, opt);
        });
    // Setting watched only after construction works because the constructor sends nothing to the
    // host, as ConstructionValues checks.
    watched = &effect;
    effect.setParameterAutomated(1, 0.75f);
    EXPECT_EQ(effect.calls, Calls{"setParameter(1,0.75)"});
    // The callback read 0.75, so setParameter ran before the host was told.
    EXPECT_EQ(seen, 0.75f);
    ASSERT_EQ(recordingHost().calls.size(), 1u);
    // The automate request carries the parameter index in index and the new value in opt.
    EXPECT_EQ(recordingHost().calls[0],
              (HostCall{effect.getDescriptor(), audioMasterAutomate, 1, 0, nullptr, 0.75f}));
}

// Entry functions, in-process.

TEST_F(BaseEffect, EntryFunctionsForwardToTheObject) {
    // Allocated with new because effClose through the dispatcher entry destroys the object; the
    // test never deletes it.
    auto* effect = new TestEffect(recordingCallback);
    int destructions = 0;
    effect->destructions = &destructions;
    AEffect* d = effect->getDescriptor();

    float in0[2] = {0.0f, 0.0f};
    float out0[2] = {0.0f, 0.0f};
    float* inputs[1] = {in0};
    float* outputs[1] = {out0};
    // Each process entry reaches the matching operation of the test double, which writes the
    // output values checked here.
    d->processReplacing(d, inputs, outputs, 2);
    EXPECT_EQ(out0[0], 1.0f);
    d->process(d, inputs, outputs, 2);
    EXPECT_EQ(out0[0], 4.0f);
    double din[2] = {0.0, 0.0};
    double dout[2] = {0.0, 0.0};
    double* dinputs[1] = {din};
    double* doutputs[1] = {dout};
    d->processDoubleReplacing(d, dinputs, doutputs, 2);
    EXPECT_EQ(dout[0], 2.0);
    // The entry hands over the inputs array pointer itself.
    EXPECT_EQ(effect->lastPtr, dinputs);
    d->setParameter(d, 1, 0.5f);
    EXPECT_EQ(d->getParameter(d, 1), 0.5f);
    EXPECT_EQ(d->dispatcher(d, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    // effIdentify and the unknown opcode 80 are answered by the base dispatcher without reaching
    // any recorded operation, so neither appears in calls.
    EXPECT_EQ(d->dispatcher(d, effIdentify, 0, 0, nullptr, 0.0f), 0x4E764566);
    EXPECT_EQ(d->dispatcher(d, 80, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(effect->calls,
              (Calls{"processReplacing(2)", "process(2)", "processDoubleReplacing(2)",
                     "setParameter(1,0.5)", "getParameter(1)", "getProgram()"}));
    // Nothing has destroyed the object before effClose.
    EXPECT_EQ(destructions, 0);

    // effClose answers 1 and destroys the object exactly once; neither d nor effect may be used
    // after this.
    EXPECT_EQ(d->dispatcher(d, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(destructions, 1);
    // None of these entry calls sends anything to the host.
    EXPECT_TRUE(recordingHost().calls.empty());
}

// dispatcherEntry passes the effect's own answers through unchanged.
class AnsweringEffect : public TestEffect {
  public:
    // Copies the record of calls out as the object goes.
    ~AnsweringEffect() override {
        // The record lives in the object that dispatcherEntry deletes on effClose, so it is copied
        // out here for the test to read afterwards.
        if (finalCalls != nullptr) {
            *finalCalls = calls;
        }
    }
    // Replaces the whole dispatcher, recording every argument, so the test sees exactly what
    // dispatcherEntry forwards and controls what it answers.
    VstIntPtr dispatcher(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr,
                         float opt) noexcept override {
        calls.push_back("dispatcher(" + std::to_string(opcode) + "," + std::to_string(index) + "," +
                        std::to_string(value) + "," + formatFloat(opt) + ")");
        lastPtr = ptr;
        return answer;
    }
    // answer is returned for every opcode; finalCalls, when set, receives the record of calls at
    // destruction.
    VstIntPtr answer = 0;
    Calls* finalCalls = nullptr;
};

TEST_F(BaseEffect, DispatcherEntryCloseRule) {
    auto* effect = new AnsweringEffect;
    int destructions = 0;
    effect->destructions = &destructions;
    AEffect* d = effect->getDescriptor();
    char buffer[4];

    effect->answer = -12345;
    // A negative answer and the ptr both pass through the entry unchanged.
    EXPECT_EQ(dispatcherEntry(d, 7, 3, 99, buffer, 0.5f), -12345);
    EXPECT_EQ(effect->lastPtr, buffer);
    effect->answer = 0;
    EXPECT_EQ(dispatcherEntry(d, -1, 0, 0, nullptr, 0.0f), 0);

    // Close: dispatched with the same arguments, its answer (77) dropped,
    // the object destroyed once, 1 answered.
    effect->answer = 77;
    Calls seen;
    effect->finalCalls = &seen;
    // effClose is opcode 1: its dispatch is recorded with index 2, value 3 and opt 4, while the
    // entry answers 1 in place of 77.
    EXPECT_EQ(dispatcherEntry(d, effClose, 2, 3, buffer, 4.0f), 1);
    EXPECT_EQ(destructions, 1);
    // Three entries, in order: the opcode 7 call, the opcode -1 call and the close.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], "dispatcher(1,2,3,4)");
    EXPECT_EQ(seen[0], "dispatcher(7,3,99,0.5)");
}
