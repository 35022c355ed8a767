// The extended dispatcher: default answers over the whole
// range, argument order and conversions, and the editor key record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "EffectExtended.h"
#include "extended_test_support.h"

using kavro_test::PlainEffect;

namespace {

// One expected dispatcher answer per opcode when a plain effect gets index, value and opt all 0.
struct DefaultRow {
    std::int32_t opcode;
    VstIntPtr answer;
};

// Every opcode of 25..79, the unserved ones included, plus 80 and -1.
const std::vector<DefaultRow> kDefaultRows = {
    {25, 0}, {26, 1}, {27, 0}, {28, 0},    {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0},  {34, 0},
    {35, 0}, {36, 0}, {37, 0}, {38, 0},    {39, 0}, {40, 0}, {41, 0}, {42, 0}, {43, 0},  {44, 0},
    {45, 0}, {46, 0}, {47, 0}, {48, 0},    {49, 0}, {50, 0}, {51, 0}, {52, 0}, {53, 0},  {54, 0},
    {55, 0}, {56, 0}, {57, 0}, {58, 2400}, {59, 0}, {60, 0}, {61, 0}, {62, 0}, {63, -1}, {64, 0},
    {65, 0}, {66, 0}, {67, 0}, {68, 0},    {69, 0}, {70, 0}, {71, 0}, {72, 0}, {73, 0},  {74, 0},
    {75, 0}, {76, 0}, {77, 0}, {78, 0},    {79, 0}, {80, 0}, {-1, 0},
};

TEST(ExtendedDispatcher, DefaultAnswersOverTheWholeRange) {
    // The table covers 25..80 and -1, each opcode once.
    std::vector<int> seen(57, 0);
    for (const DefaultRow& row : kDefaultRows) {
        // Opcodes 25..80 map to slots 0..55 and -1 maps to slot 56, so a missing or repeated
        // opcode leaves some slot other than 1; at() throws for any opcode outside the range.
        ++seen.at(row.opcode == -1 ? 56 : static_cast<std::size_t>(row.opcode - 25));
    }
    EXPECT_EQ(seen, std::vector<int>(57, 1));
    for (const DefaultRow& row : kDefaultRows) {
        PlainEffect effect;
        // The zeroed buffer lets the check below see whether a default wrote a first character
        // into the text.
        alignas(16) char text[128] = {};
        // Most defaults answer 0 here; the 1, 2400 and -1 rows are the exceptions the table pins.
        EXPECT_EQ(effect.dispatcher(row.opcode, 0, 0, text, 0.0f), row.answer)
            << "opcode " << row.opcode;
        EXPECT_EQ(text[0], '\0') << "opcode " << row.opcode;
        // A null record reaches the defaults as it came; they answer the same.
        EXPECT_EQ(effect.dispatcher(row.opcode, 0, 0, nullptr, 0.0f), row.answer)
            << "opcode " << row.opcode << " with a null ptr";
    }
}

TEST(ExtendedDispatcher, DefaultsWithOtherArguments) {
    PlainEffect effect;
    // The automatable default answers 1 whatever the index, a negative one included.
    EXPECT_EQ(effect.dispatcher(effCanBeAutomated, 17, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(effect.dispatcher(effCanBeAutomated, -3, 0, nullptr, 0.0f), 1);
    // The total-samples default returns value with its sign, so 480 gives 480 and -7 gives -7.
    EXPECT_EQ(effect.dispatcher(effSetTotalSampleToProcess, 0, 480, nullptr, 0.0f), 480);
    EXPECT_EQ(effect.dispatcher(effSetTotalSampleToProcess, 0, -7, nullptr, 0.0f), -7);
    // Through the dispatcher, canDo answers 0 for any word the plain effect is asked about.
    EXPECT_EQ(effect.dispatcher(effCanDo, 0, 0, const_cast<char*>("bypass"), 0.0f), 0);
    // The category follows the synth flag at once: 2 while it is set, 0 once it is cleared.
    effect.setFlagIsSynth(true);
    EXPECT_EQ(effect.dispatcher(effGetPlugCategory, 0, 0, nullptr, 0.0f), 2);
    effect.setFlagIsSynth(false);
    EXPECT_EQ(effect.dispatcher(effGetPlugCategory, 0, 0, nullptr, 0.0f), 0);
}

TEST(ExtendedDispatcher, GetSpeakerArrangementDefaultClearsBothLocations) {
    PlainEffect effect;
    // Value carries the address of the input pointer and ptr the address of the output pointer;
    // both start at a dummy, so clearing them to null is visible.
    VstSpeakerArrangement dummy{};
    VstSpeakerArrangement* input = &dummy;
    VstSpeakerArrangement* output = &dummy;
    EXPECT_EQ(effect.dispatcher(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input),
                                &output, 0.0f),
              0);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(output, nullptr);
    // A null location is not written; the other one still is.
    output = &dummy;
    EXPECT_EQ(effect.dispatcher(effGetSpeakerArrangement, 0, 0, &output, 0.0f), 0);
    EXPECT_EQ(output, nullptr);
    input = &dummy;
    EXPECT_EQ(effect.dispatcher(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input),
                                nullptr, 0.0f),
              0);
    EXPECT_EQ(input, nullptr);
}

TEST(ExtendedDispatcher, NoEditorMeansZeroForEditorOpcodes) {
    PlainEffect effect;
    // With no editor attached, the key and knob opcodes answer 0 even with arguments an editor
    // would take.
    EXPECT_EQ(effect.dispatcher(effEditKeyDown, 65, 0x141, nullptr, 3.9f), 0);
    EXPECT_EQ(effect.dispatcher(effEditKeyUp, 65, 0x141, nullptr, 3.9f), 0);
    EXPECT_EQ(effect.dispatcher(effSetEditKnobMode, 0, 2, nullptr, 0.0f), 0);
}

TEST(ExtendedDispatcher, MainsChangedStillReachesResume) {
    // The subclass counts resume calls, so the dispatcher must reach resume through the virtual
    // call to raise the count.
    class SynthEffect : public PlainEffect {
      public:
        using PlainEffect::PlainEffect;
        int resumes = 0;
        void resume() noexcept override { ++resumes; }
    };
    SynthEffect effect;
    // Value 1 on mains-changed calls resume once, while the dispatcher itself answers 0.
    EXPECT_EQ(effect.dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f), 0);
    EXPECT_EQ(effect.resumes, 1);
}

// The arguments every route row sends: each a value no other argument has,
// so an operation handed the wrong one fails its row. On 64-bit builds value
// carries high bits, so an operation taking 32 bits must see only the low ones.
int gRecord;
// kPtr and kText point at the same object with different types, so each row can match the pointer
// type its operation takes.
void* const kPtr = &gRecord;
char* const kText = reinterpret_cast<char*>(&gRecord);
constexpr std::int32_t kIndex = 7;
constexpr std::int32_t kValueLow = 11;
// On 64-bit builds value is (5 << 32) + 11, which is 0x50000000B; an operation taking 32 bits must
// see 11, and a pointer-width one the whole number.
const VstIntPtr kValue = sizeof(VstIntPtr) == 8
                             ? static_cast<VstIntPtr>((std::uint64_t{5} << 32) + kValueLow)
                             : VstIntPtr{kValueLow};
// 0.5 is exact in float, so an equality match on opt cannot miss through rounding.
constexpr float kOpt = 0.5f;

using kavro_test::MockEffect;
using ::testing::Return;
using ::testing::StrictMock;
using Arrangement = VstSpeakerArrangement*;

// Unchanged passes the operation's result on with its sign; OneOrZero turns a boolean into 1 or 0;
// Byte rows are checked the same way as OneOrZero below.
enum class Rule { Unchanged, OneOrZero, Byte };

// Opcode, how its answer is formed, and the one call it must make: exactly
// these arguments, answering `result` (as true/false for a boolean operation).
struct RouteRow {
    std::int32_t opcode;
    Rule rule;
    // Sets the row's one expectation on a fresh strict mock, returning the given result or, for a
    // boolean operation, whether it is nonzero.
    void (*expect)(MockEffect& effect, std::int32_t result);
};

using M = MockEffect&;
using R = std::int32_t;
// One route per line reads as a table.
// clang-format off
const std::vector<RouteRow> kRoutes = {
    {25, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, processEvents(kPtr)).WillOnce(Return(r)); }},
    {26, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, canBeAutomated(kIndex)).WillOnce(Return(r != 0)); }},
    {27, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, string2Parameter(kIndex, kText)).WillOnce(Return(r != 0)); }},
    // value first (the category), index second.
    {29, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, getProgramNameIndexed(kValueLow, kIndex, kText)).WillOnce(Return(r != 0)); }},
    {33, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, getInputProperties(kIndex, kPtr)).WillOnce(Return(r != 0)); }},
    {34, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, getOutputProperties(kIndex, kPtr)).WillOnce(Return(r != 0)); }},
    {35, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, getPlugCategory()).WillOnce(Return(r)); }},
    // start from index (7: true).
    {38, Rule::Byte, [](M m, R r) { EXPECT_CALL(m, offlineNotify(kPtr, kValueLow, true)).WillOnce(Return(r != 0)); }},
    {39, Rule::Byte, [](M m, R r) { EXPECT_CALL(m, offlinePrepare(kPtr, kValueLow)).WillOnce(Return(r != 0)); }},
    {40, Rule::Byte, [](M m, R r) { EXPECT_CALL(m, offlineRun(kPtr, kValueLow)).WillOnce(Return(r != 0)); }},
    {41, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, processVarIo(kPtr)).WillOnce(Return(r != 0)); }},
    // value passed on as a pointer, its full width.
    {42, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, setSpeakerArrangement(reinterpret_cast<Arrangement>(kValue), static_cast<Arrangement>(kPtr))).WillOnce(Return(r != 0)); }},
    {44, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, setBypass(true)).WillOnce(Return(r != 0)); }},
    {45, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, getEffectName(kText)).WillOnce(Return(r != 0)); }},
    {47, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, getVendorString(kText)).WillOnce(Return(r != 0)); }},
    {48, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, getProductString(kText)).WillOnce(Return(r != 0)); }},
    {49, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, getVendorVersion()).WillOnce(Return(r)); }},
    {50, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, vendorSpecific(kIndex, kValue, kPtr, kOpt)).WillOnce(Return(r)); }},
    {51, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, canDo(kText)).WillOnce(Return(r)); }},
    {52, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, getTailSize()).WillOnce(Return(r)); }},
    {56, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, getParameterProperties(kIndex, kPtr)).WillOnce(Return(r != 0)); }},
    {58, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, getVstVersion()).WillOnce(Return(r)); }},
    {62, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, getMidiProgramName(kIndex, kPtr)).WillOnce(Return(r)); }},
    {63, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, getCurrentMidiProgram(kIndex, kPtr)).WillOnce(Return(r)); }},
    {64, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, getMidiProgramCategory(kIndex, kPtr)).WillOnce(Return(r)); }},
    {65, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, hasMidiProgramsChanged(kIndex)).WillOnce(Return(r != 0)); }},
    {66, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, getMidiKeyName(kIndex, kPtr)).WillOnce(Return(r != 0)); }},
    {67, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, beginSetProgram()).WillOnce(Return(r != 0)); }},
    {68, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, endSetProgram()).WillOnce(Return(r != 0)); }},
    // value passed on as a pointer, its full width.
    {69, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, getSpeakerArrangement(reinterpret_cast<Arrangement*>(kValue), static_cast<Arrangement*>(kPtr))).WillOnce(Return(r != 0)); }},
    {70, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, shellGetNextPlugin(kText)).WillOnce(Return(r)); }},
    {71, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, startProcess()).WillOnce(Return(r)); }},
    {72, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, stopProcess()).WillOnce(Return(r)); }},
    {73, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, setTotalSampleToProcess(kValueLow)).WillOnce(Return(r)); }},
    {74, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, setPanLaw(kValueLow, kOpt)).WillOnce(Return(r != 0)); }},
    {75, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, beginLoadBank(kPtr)).WillOnce(Return(r)); }},
    {76, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, beginLoadProgram(kPtr)).WillOnce(Return(r)); }},
    {77, Rule::OneOrZero, [](M m, R r) { EXPECT_CALL(m, setProcessPrecision(kValueLow)).WillOnce(Return(r != 0)); }},
    {78, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, getNumMidiInputChannels()).WillOnce(Return(r)); }},
    {79, Rule::Unchanged, [](M m, R r) { EXPECT_CALL(m, getNumMidiOutputChannels()).WillOnce(Return(r)); }},
};
// clang-format on

// Every served opcode makes exactly its one call with exactly its arguments
// (a strict mock fails on any other call), and forms its answer by its rule:
// unchanged results widen with their sign, booleans answer 1 or 0.
TEST(ExtendedDispatcher, EachServedOpcodeReachesItsOperationWithItsArguments) {
    // -1 and INT32_MIN show that an Unchanged result widens with its sign, 2 and 1000 that it is
    // not clipped, and 0 against the rest that a boolean row answers only 0 or 1.
    for (const RouteRow& row : kRoutes) {
        for (std::int32_t result : {1, 0, -1, 2, 1000, INT32_MIN}) {
            SCOPED_TRACE("opcode " + std::to_string(row.opcode) + " result " +
                         std::to_string(result));
            // A new strict mock per run keeps one row's expectation out of the next run and fails
            // on any call that was not expected.
            StrictMock<MockEffect> effect;
            row.expect(effect, result);
            const VstIntPtr expected =
                row.rule == Rule::Unchanged ? VstIntPtr{result} : VstIntPtr{result != 0 ? 1 : 0};
            // Every route gets the same four distinct arguments, so a swapped or narrowed argument
            // misses its expectation.
            EXPECT_EQ(effect.dispatcher(row.opcode, kIndex, kValue, kPtr, kOpt), expected);
        }
    }
}

TEST(ExtendedDispatcher, UnservedOpcodesReachNoOperation) {
    // These opcodes must answer 0 with nonzero arguments and reach no operation; any call on the
    // strict mock fails the test.
    for (std::int32_t opcode : {28, 30, 31, 32, 36, 37, 43, 46, 53, 54, 55, 57, 80, -1}) {
        StrictMock<MockEffect> effect;
        EXPECT_EQ(effect.dispatcher(opcode, kIndex, kValue, kPtr, kOpt), 0) << "opcode " << opcode;
    }
}

TEST(ExtendedDispatcher, SetBypassTestsValueOverItsFullWidth) {
    // Any nonzero value must mean true; on 64-bit builds 1 << 40 and 1 << 32 have all low 32 bits
    // zero, so reading only those bits would see false.
    std::vector<VstIntPtr> onValues = {2, -1, 1};
    if (sizeof(VstIntPtr) == 8) {
        // Low 32 bits zero, the value itself not.
        onValues.push_back(static_cast<VstIntPtr>(std::uint64_t{1} << 40));
        onValues.push_back(static_cast<VstIntPtr>(std::uint64_t{1} << 32));
    }
    for (VstIntPtr value : onValues) {
        StrictMock<MockEffect> effect;
        EXPECT_CALL(effect, setBypass(true)).WillOnce(Return(true));
        EXPECT_EQ(effect.dispatcher(effSetBypass, 0, value, nullptr, 0.0f), 1) << value;
    }
    StrictMock<MockEffect> effect;
    EXPECT_CALL(effect, setBypass(false)).WillOnce(Return(false));
    // Only value 0 passes false, and the false answer comes back as 0.
    EXPECT_EQ(effect.dispatcher(effSetBypass, 0, 0, nullptr, 0.0f), 0);
}

TEST(ExtendedDispatcher, OfflineNotifyStartFromIndex) {
    // The start flag is index != 0, so 5, -1 and INT32_MIN all mean true and only 0 means false;
    // value 4 and the pointer pass through as they are.
    for (std::int32_t index : {5, 0, -1, INT32_MIN}) {
        StrictMock<MockEffect> effect;
        int files = 0;
        EXPECT_CALL(effect, offlineNotify(&files, 4, index != 0)).WillOnce(Return(true));
        EXPECT_EQ(effect.dispatcher(effOfflineNotify, index, 4, &files, 0.0f), 1) << index;
    }
}

// Both ways past 32 bits: value reaches vendorSpecific whole, and its answer
// comes back whole.
TEST(ExtendedDispatcher, VendorSpecificPassesWideValuesBothWays) {
    // On 64-bit builds 3 << 33 is 0x600000000, above 32 bits, and the answer 0x1200000000 must
    // come back whole; 32-bit builds use 0x10000000, whose triple still fits.
    const VstIntPtr big = sizeof(VstIntPtr) == 8 ? static_cast<VstIntPtr>(std::uint64_t{3} << 33)
                                                 : VstIntPtr{0x10000000};
    StrictMock<MockEffect> effect;
    EXPECT_CALL(effect, vendorSpecific(6, big, kPtr, 1.25f)).WillOnce(Return(big * 3));
    EXPECT_EQ(effect.dispatcher(effVendorSpecific, 6, big, kPtr, 1.25f), big * 3);
}

// A test effect with a TestEditor attached (EffectBase deletes it).
class EditorEffect : public PlainEffect {
  public:
    // Kept as a raw pointer only to inspect what the editor received; the effect owns it once
    // attached.
    TestEditor* keys;
    EditorEffect() : keys(new TestEditor(nullptr)) { attachEditor(keys); }
};

TEST(ExtendedDispatcher, KeyRecordBuiltFromIndexValueAndOpt) {
    EditorEffect effect;
    // Index gives the character, the low byte of value gives the virtual key (0x141 gives 0x41),
    // and opt truncated gives the modifier (3.9 gives 3); the editor's true answer comes back as
    // 1.
    EXPECT_EQ(effect.dispatcher(effEditKeyDown, 65, 0x141, nullptr, 3.9f), 1);
    ASSERT_EQ(effect.keys->downs.size(), 1u);
    EXPECT_EQ(effect.keys->downs[0].character, 65);
    EXPECT_EQ(effect.keys->downs[0].virt, 0x41);
    EXPECT_EQ(effect.keys->downs[0].modifier, 3);

    // The modifier keeps the low byte of the truncated opt: -1 gives 255, 300 gives 44 (300 -
    // 256), and -3.9 truncates to -3, which gives 253.
    EXPECT_EQ(effect.dispatcher(effEditKeyDown, 65, 0x141, nullptr, -1.0f), 1);
    EXPECT_EQ(effect.keys->downs[1].modifier, 255);
    EXPECT_EQ(effect.dispatcher(effEditKeyDown, 65, 0x141, nullptr, 300.0f), 1);
    EXPECT_EQ(effect.keys->downs[2].modifier, 44);
    EXPECT_EQ(effect.dispatcher(effEditKeyDown, 65, 0x141, nullptr, -3.9f), 1);
    EXPECT_EQ(effect.keys->downs[3].modifier, 253);

    // Key-up builds the same record: character -2 stays as given, value -1 keeps its low byte
    // 0xFF, and opt 300 again gives modifier 44.
    EXPECT_EQ(effect.dispatcher(effEditKeyUp, -2, -1, nullptr, 300.0f), 1);
    ASSERT_EQ(effect.keys->ups.size(), 1u);
    EXPECT_EQ(effect.keys->ups[0].character, -2);
    EXPECT_EQ(effect.keys->ups[0].virt, 0xFF);
    EXPECT_EQ(effect.keys->ups[0].modifier, 44);

    // The editor's false answer comes back as 0 for both key directions.
    effect.keys->answer = false;
    EXPECT_EQ(effect.dispatcher(effEditKeyUp, 65, 0x141, nullptr, 3.9f), 0);
    EXPECT_EQ(effect.dispatcher(effEditKeyDown, 65, 0x141, nullptr, 3.9f), 0);
}

TEST(ExtendedDispatcher, KeyRecordSurvivesExtremeOpt) {
    // Values a plain float-to-integer conversion would make undefined.
    EditorEffect effect;
    // Six finite extremes here, plus NaN and infinity below, make eight key-downs; beyond the
    // count, only two of their modifiers are pinned.
    for (float opt : {1e30f, -1e30f, 3.0e38f, -3.0e38f, 1e10f, -1e10f}) {
        effect.dispatcher(effEditKeyDown, 0, 0, nullptr, opt);
    }
    effect.dispatcher(effEditKeyDown, 0, 0, nullptr, std::numeric_limits<float>::quiet_NaN());
    effect.dispatcher(effEditKeyDown, 0, 0, nullptr, std::numeric_limits<float>::infinity());
    ASSERT_EQ(effect.keys->downs.size(), 8u);
    // 1e10 is exactly 10000000000 = 0x2540BE400: low byte 0x00.
    EXPECT_EQ(effect.keys->downs[4].modifier, 0x00);
    // The modifier from NaN is pinned to 0; the other extremes only have to be recorded.
    EXPECT_EQ(effect.keys->downs[6].modifier, 0);  // NaN
}

TEST(ExtendedDispatcher, KnobModeReachesTheEditor) {
    EditorEffect effect;
    // Value carries the knob mode to the editor, and the editor's answer decides whether the
    // dispatcher returns 1 or 0.
    EXPECT_EQ(effect.dispatcher(effSetEditKnobMode, 0, 2, nullptr, 0.0f), 1);
    ASSERT_EQ(effect.keys->knobModes.size(), 1u);
    EXPECT_EQ(effect.keys->knobModes[0], 2);
    effect.keys->answer = false;
    EXPECT_EQ(effect.dispatcher(effSetEditKnobMode, 0, 1, nullptr, 0.0f), 0);
}

}  // namespace
