// The base dispatcher, opcodes 0 to 24, as one table of opcode ->
// expected call and answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "test_doubles.h"
#include "test_effect.h"

namespace {

using Calls = std::vector<std::string>;

// Chooses what a row passes as ptr: a null pointer, or checkRow's 16-byte buffer filled with 'x'.
enum class Ptr { Null, Buffer };

// One dispatcher call and its expected outcome. Rows that stop early take the trailing defaults,
// which match a freshly built effect, so those rows expect program 0, 44100 and 1024 to stay as
// they were.
struct Row {
    const char* name;
    std::int32_t opcode;
    std::int32_t index;
    // The raw value argument; on 64-bit builds it can carry bits above 32, which wideRows uses.
    VstIntPtr value;
    Ptr ptr;
    float opt;
    Calls calls;       // what the dispatcher called, in order
    VstIntPtr answer;  // what it answered
    // Program set through EffectBase before the call, and the program expected after it; rows
    // where no setProgram is made keep programBefore, as their 2 to 2 shows.
    std::int32_t programBefore = 0;
    std::int32_t programAfter = 0;
    float sampleRateAfter = 44100.0f;
    std::int32_t blockSizeAfter = 1024;
};

// Bound for effSetProgram: the rows show 3, 0 and -1 passed on, while 4 and 9 call nothing and
// leave program 2 in place.
constexpr std::int32_t kNumPrograms = 4;
// The chunk operations of the test double answer these numbers, so the rows can see the dispatcher
// return the operation's answer unchanged.
constexpr std::int32_t kGetChunkAnswer = 123;
constexpr std::int32_t kSetChunkAnswer = 45;

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"effOpen", 0, 0, 0, Ptr::Null, 0.0f, {"open()"}, 0},
        {"effClose", 1, 0, 0, Ptr::Null, 0.0f, {"close()"}, 0},
        {"effSetProgram below numPrograms", 2, 0, 3, Ptr::Null, 0.0f, {"setProgram(3)"}, 0, 0, 3},
        {"effSetProgram 0", 2, 0, 0, Ptr::Null, 0.0f, {"setProgram(0)"}, 0, 2, 0},
        {"effSetProgram equal to numPrograms", 2, 0, kNumPrograms, Ptr::Null, 0.0f, {}, 0, 2, 2},
        {"effSetProgram above numPrograms", 2, 0, 9, Ptr::Null, 0.0f, {}, 0, 2, 2},
        {"effSetProgram -1", 2, 0, -1, Ptr::Null, 0.0f, {"setProgram(-1)"}, 0, 0, -1},
        {"effSetProgram index ignored", 2, 3, 1, Ptr::Null, 0.0f, {"setProgram(1)"}, 0, 0, 1},
        {"effGetProgram", 3, 0, 0, Ptr::Null, 0.0f, {"getProgram()"}, 0},
        {"effGetProgram after 3", 3, 0, 0, Ptr::Null, 0.0f, {"getProgram()"}, 3, 3, 3},
        {"effGetProgram after -1", 3, 0, 0, Ptr::Null, 0.0f, {"getProgram()"}, -1, -1, -1},
        {"effSetProgramName", 4, 0, 0, Ptr::Buffer, 0.0f, {"setProgramName()"}, 0},
        {"effSetProgramName null", 4, 0, 0, Ptr::Null, 0.0f, {"setProgramName()"}, 0},
        {"effGetProgramName", 5, 0, 0, Ptr::Buffer, 0.0f, {"getProgramName()"}, 0},
        {"effGetProgramName null", 5, 0, 0, Ptr::Null, 0.0f, {"getProgramName()"}, 0},
        {"effGetParamLabel", 6, 1, 0, Ptr::Buffer, 0.0f, {"getParamLabel(1)"}, 0},
        {"effGetParamDisplay", 7, 0, 0, Ptr::Buffer, 0.0f, {"getParamDisplay(0)"}, 0},
        {"effGetParamName", 8, 5, 0, Ptr::Buffer, 0.0f, {"getParamName(5)"}, 0},
        {"effGetParamName null", 8, 1, 0, Ptr::Null, 0.0f, {"getParamName(1)"}, 0},
        {"opcode 9 (no getVu)", 9, 0, 0, Ptr::Buffer, 0.0f, {}, 0},
        {"effSetSampleRate from opt",
         10,
         0,
         22050,
         Ptr::Null,
         48000.0f,
         {"setSampleRate(48000)"},
         0,
         0,
         0,
         48000.0f},
        {"effSetBlockSize",
         11,
         0,
         512,
         Ptr::Null,
         0.0f,
         {"setBlockSize(512)"},
         0,
         0,
         0,
         44100.0f,
         512},
        {"effMainsChanged 0", 12, 0, 0, Ptr::Null, 0.0f, {"suspend()"}, 0},
        {"effMainsChanged 1", 12, 0, 1, Ptr::Null, 0.0f, {"resume()"}, 0},
        {"effMainsChanged 7", 12, 0, 7, Ptr::Null, 0.0f, {"resume()"}, 0},
        {"effMainsChanged -1", 12, 0, -1, Ptr::Null, 0.0f, {"resume()"}, 0},
        {"effEditGetRect without editor", 13, 0, 0, Ptr::Buffer, 0.0f, {}, 0},
        {"effEditOpen without editor", 14, 0, 0, Ptr::Buffer, 0.0f, {}, 0},
        {"effEditClose without editor", 15, 0, 0, Ptr::Null, 0.0f, {}, 0},
        {"opcode 16", 16, 1, 1, Ptr::Buffer, 1.0f, {}, 0},
        {"opcode 17", 17, 1, 1, Ptr::Buffer, 1.0f, {}, 0},
        {"opcode 18", 18, 1, 1, Ptr::Buffer, 1.0f, {}, 0},
        {"effEditIdle without editor", 19, 0, 0, Ptr::Null, 0.0f, {}, 0},
        {"opcode 20", 20, 1, 1, Ptr::Buffer, 1.0f, {}, 0},
        {"opcode 21", 21, 1, 1, Ptr::Buffer, 1.0f, {}, 0},
        {"effIdentify", 22, 0, 0, Ptr::Null, 0.0f, {}, 0x4E764566},
        {"effGetChunk index 5 (preset)",
         23,
         5,
         0,
         Ptr::Buffer,
         0.0f,
         {"getChunk(1)"},
         kGetChunkAnswer},
        {"effGetChunk index 0 (bank)",
         23,
         0,
         0,
         Ptr::Buffer,
         0.0f,
         {"getChunk(0)"},
         kGetChunkAnswer},
        {"effSetChunk index 5 (preset)",
         24,
         5,
         12,
         Ptr::Buffer,
         0.0f,
         {"setChunk(12,1)"},
         kSetChunkAnswer},
        {"effSetChunk index 0 (bank)",
         24,
         0,
         12,
         Ptr::Buffer,
         0.0f,
         {"setChunk(12,0)"},
         kSetChunkAnswer},
        {"opcode -1", -1, 0, 0, Ptr::Buffer, 0.0f, {}, 0},
        {"opcode -2147483648",
         std::numeric_limits<std::int32_t>::min(),
         0,
         0,
         Ptr::Buffer,
         0.0f,
         {},
         0},
        {"opcode 25", 25, 0, 0, Ptr::Buffer, 0.0f, {}, 0},
        {"opcode 80", 80, 0, 0, Ptr::Buffer, 0.0f, {}, 0},
        {"opcode 2147483647",
         std::numeric_limits<std::int32_t>::max(),
         0,
         0,
         Ptr::Buffer,
         0.0f,
         {},
         0},
    };
    return table;
}

#if UINTPTR_MAX > UINT32_MAX
// 64-bit builds: value is wider than the 32 bits an operation takes.
// effSetProgram compares the very low 32 bits it stores; effMainsChanged
// tests the full width.
const std::vector<Row>& wideRows() {
    // Converts a 64-bit number to the pointer-width value type, which holds it whole only on these
    // builds.
    const auto wide = [](std::int64_t value) { return static_cast<VstIntPtr>(value); };
    // high is 2^32, so high + 3 has low 32 bits 3, and -high + 5 has low bits 5; 5 is not below 4,
    // so that row calls nothing.
    const std::int64_t high = std::int64_t{1} << 32;
    // One row per line reads as a table.
    // clang-format off
    static const std::vector<Row> table = {
        {"effSetProgram -2^32+5 (low bits 5, not below the bound)", 2, 0, wide(-high + 5), Ptr::Null, 0.0f, {}, 0, 2, 2},
        {"effSetProgram 2^32+3 (low bits 3)", 2, 0, wide(high + 3), Ptr::Null, 0.0f, {"setProgram(3)"}, 0, 0, 3},
        {"effSetBlockSize 2^32+512", 11, 0, wide(high + 512), Ptr::Null, 0.0f, {"setBlockSize(512)"}, 0, 0, 0, 44100.0f, 512},
        {"effMainsChanged 2^32 (low bits 0)", 12, 0, wide(high), Ptr::Null, 0.0f, {"resume()"}, 0},
        {"effMainsChanged -2^32 (low bits 0)", 12, 0, wide(-high), Ptr::Null, 0.0f, {"resume()"}, 0},
    };
    // clang-format on
    return table;
}
#endif

// Builds a fresh effect for each row, so no call or setting carries over from one row to the next.
void checkRow(const Row& row) {
    SCOPED_TRACE(row.name);
    // Null host callback, kNumPrograms programs and two parameters.
    TestEffect effect(nullptr, kNumPrograms, 2);
    effect.getChunkAnswer = kGetChunkAnswer;
    effect.setChunkAnswer = kSetChunkAnswer;
    // The qualified call runs EffectBase's own setProgram rather than the test double's override,
    // so the setup stays out of effect.calls, which the row compares whole.
    effect.EffectBase::setProgram(row.programBefore);
    // Copy of the whole record, padding included, for the byte comparison after the call.
    const AEffect before = *effect.getDescriptor();

    char buffer[16];
    std::memset(buffer, 'x', sizeof(buffer));
    // Rows with Ptr::Null pass nullptr, so the null case of each operation is driven too.
    void* ptr = row.ptr == Ptr::Buffer ? buffer : nullptr;
    const VstIntPtr answer = effect.dispatcher(row.opcode, row.index, row.value, ptr, row.opt);

    EXPECT_EQ(answer, row.answer);
    EXPECT_EQ(effect.calls, row.calls);
    // When nothing was called, this call never set lastPtr, so it is checked only when a call was
    // recorded.
    if (!row.calls.empty()) {
        // The pointer argument is passed on unchanged (rows whose
        // operation takes none pass null).
        EXPECT_EQ(effect.lastPtr, ptr);
    }
    // Program, sample rate and block size are compared for every opcode, so a stray write to any
    // of them fails the row.
    EXPECT_EQ(effect.currentProgramMember(), row.programAfter);
    EXPECT_EQ(effect.getSampleRate(), row.sampleRateAfter);
    EXPECT_EQ(effect.getBlockSize(), row.blockSizeAfter);
    // No base opcode changes the record.
    EXPECT_EQ(std::memcmp(&before, effect.getDescriptor(), sizeof(AEffect)), 0);
    // Text opcodes write only the empty text of the defaults; others
    // leave the buffer alone.
    const bool writesText = row.ptr == Ptr::Buffer && (row.opcode >= 5 && row.opcode <= 8);
    EXPECT_EQ(buffer[0], writesText ? '\0' : 'x');
    // Every byte after the first must stay 'x': at most one byte of the 16 may change.
    for (std::size_t i = 1; i < sizeof(buffer); ++i) {
        EXPECT_EQ(buffer[i], 'x') << i;
    }
}

}  // namespace

// Each row runs through checkRow, whose SCOPED_TRACE names the row in any failure.
TEST(BaseDispatcher, Table) {
    for (const Row& row : rows()) {
        checkRow(row);
    }
}

#if UINTPTR_MAX > UINT32_MAX
// Built only where pointers are wider than 32 bits, so value can exceed 32 bits.
TEST(BaseDispatcher, WideValues) {
    for (const Row& row : wideRows()) {
        checkRow(row);
    }
}
#endif

// The table only shows whether a pointer was a buffer or null; this checks that the exact pointers
// reach the operations.
TEST(BaseDispatcher, ChunkAndProgramNamePointersPassThrough) {
    TestEffect effect;
    char name[25] = "Program";
    effect.dispatcher(effSetProgramName, 0, 0, name, 0.0f);
    EXPECT_EQ(effect.lastPtr, name);
    void* slot = nullptr;
    // A nonzero index asks for a preset; slot stays null because nothing is stored through it.
    effect.dispatcher(effGetChunk, 1, 0, &slot, 0.0f);
    EXPECT_EQ(effect.lastPtr, &slot);
    EXPECT_EQ(slot, nullptr);
    effect.dispatcher(effSetChunk, 0, 8, name, 0.0f);
    EXPECT_EQ(effect.lastPtr, name);
}

// Runs once with an editor answering true and once with false, showing that the dispatcher's
// answer for getRect and open follows the editor's answer.
TEST(BaseDispatcher, EditorOpcodesReachAnAttachedEditor) {
    for (bool editorAnswer : {true, false}) {
        // Function-local static, so the table is built once, on first use. The rows show opt, not
        // value, carrying the sample rate (22050 ignored, 48000 used), any nonzero effMainsChanged
        // value resuming, and a nonzero chunk index becoming 1 (index 5 gives getChunk(1)) while
        // index 0 stays 0.
        Calls log;
        TestEffect effect;
        // Raw new: the effect owns an attached editor, since its destructor deletes it, as
        // DestructorDeletesTheEditor in base_effect_test shows.
        auto* editor = new TestEditor(&log, editorAnswer);
        effect.attachEditor(editor);
        void* rectSlot = nullptr;
        char window[4];
        void* rect = &rectSlot;
        void* parent = window;
        // The editor's bool becomes 1 or 0; close and idle answer 0 either way.
        const VstIntPtr expected = editorAnswer ? 1 : 0;
        EXPECT_EQ(effect.dispatcher(effEditGetRect, 0, 0, rect, 0.0f), expected);
        EXPECT_EQ(effect.dispatcher(effEditOpen, 0, 0, parent, 0.0f), expected);
        EXPECT_EQ(effect.dispatcher(effEditClose, 0, 0, nullptr, 0.0f), 0);
        EXPECT_EQ(effect.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f), 0);
        // Opcodes with no base operation still answer 0 with an editor attached, and they reach
        // neither the editor nor the effect.
        for (std::int32_t opcode : {9, 16, 17, 18, 20, 21}) {
            EXPECT_EQ(effect.dispatcher(opcode, 0, 0, nullptr, 0.0f), 0);
        }
        EXPECT_EQ(log, (Calls{"editor getRect", "editor open", "editor close", "editor idle"}));
        // Editor opcodes reach only the editor, never the effect's own recorded operations.
        EXPECT_TRUE(effect.calls.empty());
        // getRect and open receive the host's ptr itself.
        EXPECT_EQ(editor->pointers, (std::vector<void*>{rect, parent}));
    }
}

// The dispatcher calls through the virtual operations: a derived override of
// an operation is what runs.
class ProgramNamingEffect : public TestEffect {
  public:
    // A null name is skipped; the 25-byte buffer in the test has room for "Default".
    void getProgramName(char* name) noexcept override {
        if (name != nullptr) {
            std::strcpy(name, "Default");
        }
    }
};

// Opcode 5 with a buffer reaches this override rather than EffectBase's empty-text default, and
// the answer stays 0.
TEST(BaseDispatcher, CallsTheOverrides) {
    ProgramNamingEffect effect;
    char name[25] = {};
    EXPECT_EQ(effect.dispatcher(effGetProgramName, 0, 0, name, 0.0f), 0);
    EXPECT_STREQ(name, "Default");
}
