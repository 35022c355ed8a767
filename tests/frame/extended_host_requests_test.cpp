// The extended host requests: one table of every
// request with the fields it must send and the kind of its result.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EffectExtended.h"
#include "extended_test_support.h"

using kavro_test::PlainEffect;

namespace {

// How each request turns the host's answer into its result; expectedResult gives the rule for each
// kind.
enum class Kind { Answer, Boolean, OneOrZero, None, SampleRate, BlockSize };

// gBuffer and kRecord give the rows distinct pointers to check the ptr field against.
char gBuffer[256];
int gRecord;
void* const kRecord = &gRecord;

// One host request: a label, a lambda that makes it, the exact fields its single recorded call
// must carry, and the kind of its result.
struct RequestRow {
    const char* name;
    // Makes the request; the result as a number (bool as 0/1, float as is).
    std::function<double(EffectExtended&)> send;
    std::int32_t opcode;
    std::int32_t index;
    VstIntPtr value;
    void* ptr;
    float opt;
    Kind kind;
};

// Opcodes run from 6 to 49, skipping 8, 9, 36 and 47; hostOfflineRead appears twice to show that
// its flag becomes index 1 or 0.
std::vector<RequestRow> requestTable() {
    using E = EffectExtended&;
    // One request per line reads as a table.
    // clang-format off
    return {
        {"hostWantMidi", [](E e) { e.hostWantMidi(3); return 0.0; }, 6, 0, 3, nullptr, 0.0f, Kind::None},
        {"hostGetTime", [](E e) { return double(e.hostGetTime(0x202)); }, 7, 0, 0x202, nullptr, 0.0f, Kind::Answer},
        {"hostTempoAt", [](E e) { return double(e.hostTempoAt(4410)); }, 10, 0, 4410, nullptr, 0.0f, Kind::Answer},
        {"hostGetNumAutomatableParameters", [](E e) { return double(e.hostGetNumAutomatableParameters()); }, 11, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostGetParameterQuantization", [](E e) { return double(e.hostGetParameterQuantization()); }, 12, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostIOChanged", [](E e) { return double(e.hostIOChanged()); }, 13, 0, 0, nullptr, 0.0f, Kind::Boolean},
        {"hostNeedIdle", [](E e) { return double(e.hostNeedIdle()); }, 14, 0, 0, nullptr, 0.0f, Kind::Boolean},
        {"hostSizeWindow", [](E e) { return double(e.hostSizeWindow(640, 480)); }, 15, 640, 480, nullptr, 0.0f, Kind::Boolean},
        {"hostGetSampleRate", [](E e) { return double(e.hostGetSampleRate()); }, 16, 0, 0, nullptr, 0.0f, Kind::SampleRate},
        {"hostGetBlockSize", [](E e) { return double(e.hostGetBlockSize()); }, 17, 0, 0, nullptr, 0.0f, Kind::BlockSize},
        {"hostGetInputLatency", [](E e) { return double(e.hostGetInputLatency()); }, 18, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostGetOutputLatency", [](E e) { return double(e.hostGetOutputLatency()); }, 19, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostGetPreviousPlug", [](E e) { return double(e.hostGetPreviousPlug(3)); }, 20, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostGetNextPlug", [](E e) { return double(e.hostGetNextPlug(3)); }, 21, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostWillReplaceOrAccumulate", [](E e) { return double(e.hostWillReplaceOrAccumulate()); }, 22, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostGetCurrentProcessLevel", [](E e) { return double(e.hostGetCurrentProcessLevel()); }, 23, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostGetAutomationState", [](E e) { return double(e.hostGetAutomationState()); }, 24, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostOfflineStart", [](E e) { return double(e.hostOfflineStart(kRecord, 5, 2)); }, 25, 2, 5, kRecord, 0.0f, Kind::Boolean},
        {"hostOfflineRead(true)", [](E e) { return double(e.hostOfflineRead(kRecord, 7, true)); }, 26, 1, 7, kRecord, 0.0f, Kind::Boolean},
        {"hostOfflineRead(false)", [](E e) { return double(e.hostOfflineRead(kRecord, 7, false)); }, 26, 0, 7, kRecord, 0.0f, Kind::Boolean},
        {"hostOfflineWrite", [](E e) { return double(e.hostOfflineWrite(kRecord, 9)); }, 27, 0, 9, kRecord, 0.0f, Kind::Boolean},
        {"hostOfflineGetCurrentPass", [](E e) { return double(e.hostOfflineGetCurrentPass()); }, 28, 0, 0, nullptr, 0.0f, Kind::OneOrZero},
        {"hostOfflineGetCurrentMetaPass", [](E e) { return double(e.hostOfflineGetCurrentMetaPass()); }, 29, 0, 0, nullptr, 0.0f, Kind::OneOrZero},
        {"hostSetOutputSampleRate", [](E e) { e.hostSetOutputSampleRate(48000.0f); return 0.0; }, 30, 0, 0, nullptr, 48000.0f, Kind::None},
        {"hostGetOutputSpeakerArrangement", [](E e) { return double(e.hostGetOutputSpeakerArrangement()); }, 31, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostGetVendorString", [](E e) { return double(e.hostGetVendorString(gBuffer)); }, 32, 0, 0, gBuffer, 0.0f, Kind::Boolean},
        {"hostGetProductString", [](E e) { return double(e.hostGetProductString(gBuffer)); }, 33, 0, 0, gBuffer, 0.0f, Kind::Boolean},
        {"hostGetVendorVersion", [](E e) { return double(e.hostGetVendorVersion()); }, 34, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostVendorSpecific", [](E e) { return double(e.hostVendorSpecific(1, 2, kRecord, 0.5f)); }, 35, 1, 2, kRecord, 0.5f, Kind::Answer},
        {"hostCanDo", [](E e) { return double(e.hostCanDo(gBuffer)); }, 37, 0, 0, gBuffer, 0.0f, Kind::OneOrZero},
        {"hostGetLanguage", [](E e) { return double(e.hostGetLanguage()); }, 38, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostOpenWindow", [](E e) { return double(e.hostOpenWindow(kRecord)); }, 39, 0, 0, kRecord, 0.0f, Kind::Answer},
        {"hostCloseWindow", [](E e) { return double(e.hostCloseWindow(kRecord)); }, 40, 0, 0, kRecord, 0.0f, Kind::Boolean},
        {"hostGetDirectory", [](E e) { return double(e.hostGetDirectory()); }, 41, 0, 0, nullptr, 0.0f, Kind::Answer},
        {"hostUpdateDisplay", [](E e) { return double(e.hostUpdateDisplay()); }, 42, 0, 0, nullptr, 0.0f, Kind::Boolean},
        {"hostBeginEdit", [](E e) { return double(e.hostBeginEdit(4)); }, 43, 4, 0, nullptr, 0.0f, Kind::Boolean},
        {"hostEndEdit", [](E e) { return double(e.hostEndEdit(4)); }, 44, 4, 0, nullptr, 0.0f, Kind::Boolean},
        {"hostOpenFileSelector", [](E e) { return double(e.hostOpenFileSelector(kRecord)); }, 45, 0, 0, kRecord, 0.0f, Kind::Boolean},
        {"hostCloseFileSelector", [](E e) { return double(e.hostCloseFileSelector(kRecord)); }, 46, 0, 0, kRecord, 0.0f, Kind::Boolean},
        {"hostGetChunkFile", [](E e) { return double(e.hostGetChunkFile(gBuffer)); }, 48, 0, 0, gBuffer, 0.0f, Kind::Boolean},
        {"hostGetInputSpeakerArrangement", [](E e) { return double(e.hostGetInputSpeakerArrangement()); }, 49, 0, 0, nullptr, 0.0f, Kind::Answer},
    };
    // clang-format on
}

// Answer passes the host's answer on unchanged, the boolean kinds give 1 or 0, and None gives 0;
// the two cache kinds take a positive answer and otherwise report a fresh effect's cached value,
// 44100 or 1024.
double expectedResult(Kind kind, VstIntPtr answer) {
    switch (kind) {
        case Kind::Answer:
            return double(answer);
        case Kind::Boolean:
        case Kind::OneOrZero:
            return answer != 0 ? 1.0 : 0.0;
        case Kind::None:
            return 0.0;
        case Kind::SampleRate:
            return answer > 0 ? double(answer) : 44100.0;
        case Kind::BlockSize:
            return answer > 0 ? double(answer) : 1024.0;
    }
    // Reached only by a value outside the enumerators.
    return 0.0;
}

TEST(ExtendedHostRequests, EveryRequestSendsItsFieldsAndTurnsTheAnswer) {
    const auto table = requestTable();
    // Forty requests plus the second hostOfflineRead row make 41, so the count catches a dropped
    // or extra row.
    ASSERT_EQ(table.size(), 41u);  // forty requests, hostOfflineRead twice
    for (const RequestRow& row : table) {
        // 0 and -1 drive the cache kinds down their non-positive path, 2 tells Answer rows apart
        // from boolean ones, and -1 also checks the sign.
        for (VstIntPtr answer : {VstIntPtr{0}, VstIntPtr{1}, VstIntPtr{2}, VstIntPtr{-1}}) {
            SCOPED_TRACE(std::string(row.name) + " answer " + std::to_string(answer));
            resetRecordingHost(answer);
            PlainEffect effect(&recordingCallback);
            // Clearing after construction means the count below sees only the call the request
            // makes.
            recordingHost().calls.clear();
            // The result comes back as a double, so a bool compares as 0 or 1 and the sample rate
            // as its float value.
            const double result = row.send(effect);
            ASSERT_EQ(recordingHost().calls.size(), 1u);
            // The recorded call must match every field, with the effect's own record as the first.
            EXPECT_EQ(recordingHost().calls[0], (HostCall{effect.record(), row.opcode, row.index,
                                                          row.value, row.ptr, row.opt}));
            EXPECT_EQ(result, expectedResult(row.kind, answer));
        }
    }
}

// With a null callback, each request returns what an answer of 0 would give, and the host records
// nothing even though it is set to answer 1.
TEST(ExtendedHostRequests, WithoutCallbackTheDefaults) {
    resetRecordingHost(1);
    for (const RequestRow& row : requestTable()) {
        PlainEffect effect(nullptr);
        EXPECT_EQ(row.send(effect), expectedResult(row.kind, 0)) << row.name;
    }
    EXPECT_TRUE(recordingHost().calls.empty());
}

TEST(ExtendedHostRequests, AnswerKindPassesLargeValuesUnchanged) {
    // On 64-bit builds 0x12345 << 32 has all low 32 bits zero, so an answer narrowed to 32 bits
    // would read as 0.
    const VstIntPtr big = sizeof(VstIntPtr) == 8
                              ? static_cast<VstIntPtr>(static_cast<std::uint64_t>(0x12345) << 32)
                              : VstIntPtr{0x12345678};
    resetRecordingHost(big);
    PlainEffect effect(&recordingCallback);
    EXPECT_EQ(effect.hostGetTime(0), big);
    EXPECT_EQ(effect.hostVendorSpecific(0, 0, nullptr, 0.0f), big);
    // The boolean and one-or-zero kinds see the wide answer as nonzero, giving true and 1.
    EXPECT_TRUE(effect.hostUpdateDisplay());
    EXPECT_EQ(effect.hostCanDo("sizeWindow"), 1);
}

TEST(ExtendedHostRequests, SampleRateRefreshesTheCache) {
    // A positive answer updates the cache; the later answers 0 and -1 return the cached 48000 and
    // leave it unchanged.
    resetRecordingHost(48000);
    PlainEffect effect(&recordingCallback);
    EXPECT_EQ(effect.hostGetSampleRate(), 48000.0f);
    EXPECT_EQ(effect.cachedSampleRate(), 48000.0f);
    recordingHost().answer = 0;
    EXPECT_EQ(effect.hostGetSampleRate(), 48000.0f);
    recordingHost().answer = -1;
    EXPECT_EQ(effect.hostGetSampleRate(), 48000.0f);
    EXPECT_EQ(effect.cachedSampleRate(), 48000.0f);
}

TEST(ExtendedHostRequests, BlockSizeRefreshesTheCache) {
    // A non-positive answer falls back to the cached 512, while a fresh effect falls back to its
    // starting 1024.
    resetRecordingHost(512);
    PlainEffect effect(&recordingCallback);
    EXPECT_EQ(effect.hostGetBlockSize(), 512);
    EXPECT_EQ(effect.cachedBlockSize(), 512);
    recordingHost().answer = 0;
    EXPECT_EQ(effect.hostGetBlockSize(), 512);
    PlainEffect fresh(&recordingCallback);
    EXPECT_EQ(fresh.hostGetBlockSize(), 1024);
    recordingHost().answer = -1;
    EXPECT_EQ(fresh.hostGetBlockSize(), 1024);
}

// The cache takes an answer only where a block size can be: 1 to INT32_MAX.
// Wider answers (64-bit builds) keep the cached value, as zero and less do.
TEST(ExtendedHostRequests, BlockSizeTakesOnlyAnswersThatFit) {
    struct Row {
        VstIntPtr answer;
        std::int32_t cached;
    };
    // 1 and INT32_MAX are cached as they are, while 0 and -1 keep the starting 1024.
    std::vector<Row> rows = {{512, 512}, {1, 1}, {INT32_MAX, INT32_MAX}, {0, 1024}, {-1, 1024}};
    if (sizeof(VstIntPtr) == 8) {
        const auto wide = [](std::uint64_t value) { return static_cast<VstIntPtr>(value); };
        rows.push_back({wide(std::uint64_t{INT32_MAX} + 1), 1024});
        // The low 32 bits of this answer hold 512, so this row tells a range check apart from one
        // that reads only the low bits.
        rows.push_back({wide((std::uint64_t{1} << 32) + 512), 1024});
        rows.push_back({std::numeric_limits<VstIntPtr>::max(), 1024});
        rows.push_back({wide(std::uint64_t{0xFFFFFFFF} << 32), 1024});  // negative
    }
    for (const Row& row : rows) {
        resetRecordingHost(row.answer);
        PlainEffect effect(&recordingCallback);
        EXPECT_EQ(effect.hostGetBlockSize(), row.cached) << row.answer;
        EXPECT_EQ(effect.cachedBlockSize(), row.cached) << row.answer;
    }
}

TEST(ExtendedHostRequests, RefreshCallsNoSetter) {
    // Watcher counts calls to either setter, so the test can tell whether a refresh writes the
    // cache through them.
    class Watcher : public PlainEffect {
      public:
        using PlainEffect::PlainEffect;
        int setterCalls = 0;
        void setSampleRate(float) noexcept override { ++setterCalls; }
        void setBlockSize(std::int32_t) noexcept override { ++setterCalls; }
    };
    resetRecordingHost(96000);
    // The host answers 96000 to both requests, so the cached block size also becomes 96000.
    Watcher effect(&recordingCallback);
    effect.hostGetSampleRate();
    effect.hostGetBlockSize();
    EXPECT_EQ(effect.setterCalls, 0);
    EXPECT_EQ(effect.cachedSampleRate(), 96000.0f);
    EXPECT_EQ(effect.cachedBlockSize(), 96000);
}

// With null records, the three requests return false without calling the host, even though the
// host would answer 1.
TEST(ExtendedHostRequests, NullRecordsAreNotSent) {
    resetRecordingHost(1);
    PlainEffect effect(&recordingCallback);
    recordingHost().calls.clear();
    EXPECT_FALSE(effect.hostOpenFileSelector(nullptr));
    EXPECT_FALSE(effect.hostCloseFileSelector(nullptr));
    EXPECT_FALSE(effect.hostGetChunkFile(nullptr));
    EXPECT_TRUE(recordingHost().calls.empty());
}

}  // namespace
