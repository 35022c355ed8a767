// EffectExtended: defaults, flag setters, resume and the
// capability words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "EffectExtended.h"
#include "capability_words.h"
#include "extended_test_support.h"

using kavro_test::MockEffect;
using kavro_test::PlainEffect;
using ::testing::Return;
using ::testing::StrEq;
using ::testing::StrictMock;

namespace {

// The defaults that no opcode reaches with these arguments. The others are
// pinned through the dispatcher by DefaultAnswersOverTheWholeRange (index,
// value and opt 0; ptr a text and null) and DefaultsWithOtherArguments.
TEST(EffectExtended, FreshObjectDefaults) {
    // A fresh effect answers 0 to every capability word of both lists, the host's words included,
    // so canDo claims no word by default.
    PlainEffect effect;
    for (const char* word : kavro::kEffectCapabilities) {
        EXPECT_EQ(effect.canDo(word), 0) << word;
    }
    for (const char* word : kavro::kHostCapabilities) {
        EXPECT_EQ(effect.canDo(word), 0) << word;
    }
    EXPECT_EQ(effect.vendorSpecific(1, 2, nullptr, 0.5f), 0);
    EXPECT_FALSE(effect.setBypass(true));
    EXPECT_FALSE(effect.setPanLaw(0, 1.0f));
    EXPECT_FALSE(effect.setProcessPrecision(1));
    EXPECT_FALSE(effect.offlineNotify(nullptr, 0, true));
    // The thirteen further operations.
    EXPECT_EQ(effect.unnamedZeroQuery1(), 0);
    EXPECT_EQ(effect.unnamedZeroQuery2(), 0);
    // Of these thirteen, only this query answers 1 by default; the two actions return nothing and
    // are only called to show they run on a fresh object.
    EXPECT_EQ(effect.unnamedOneQuery3(), 1);
    EXPECT_FALSE(effect.unnamedFlagQuery4(0));
    effect.unnamedAction5(1, 2);
    effect.unnamedAction6(1, 2);
    EXPECT_EQ(effect.unnamedZeroQuery7(), 0);
    EXPECT_EQ(effect.unnamedZeroQuery8(), 0);
    EXPECT_FALSE(effect.unnamedFlagQuery9(0));
    EXPECT_EQ(effect.unnamedZeroQuery10(), 0);
    EXPECT_FALSE(effect.unnamedFlagQuery11(0, 0));
    EXPECT_EQ(effect.unnamedZeroQuery12(), 0);
    EXPECT_FALSE(effect.unnamedFlagQuery13());
}

// Each text default answers 0 (false) and leaves the text, or a null one, alone.
TEST(EffectExtended, TextDefaultsLeaveTheTextUntouched) {
    using TextDefault = std::int32_t (*)(PlainEffect&, char*);
    // Each entry adapts one text-taking default to a common signature, widening bool answers to
    // int32_t, so one loop can check every default the same way.
    const TextDefault defaults[] = {
        [](PlainEffect& e, char* t) { return std::int32_t{e.getEffectName(t)}; },
        [](PlainEffect& e, char* t) { return std::int32_t{e.getVendorString(t)}; },
        [](PlainEffect& e, char* t) { return std::int32_t{e.getProductString(t)}; },
        [](PlainEffect& e, char* t) { return std::int32_t{e.getProgramNameIndexed(0, 0, t)}; },
        [](PlainEffect& e, char* t) { return std::int32_t{e.string2Parameter(0, t)}; },
        [](PlainEffect& e, char* t) { return e.shellGetNextPlugin(t); },
        [](PlainEffect& e, char* t) { return e.canDo(t); },
    };
    for (std::size_t i = 0; i < std::size(defaults); ++i) {
        PlainEffect effect;
        // The 80-byte buffer is filled with 'x' so that any write, even a lone terminating zero,
        // shows up as a changed byte in the comparison below.
        char text[80];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(defaults[i](effect, text), 0) << "default " << i;
        EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, 'x')) << "default " << i;
        // The second call passes a null text; a default that wrote through it could not answer 0
        // here.
        EXPECT_EQ(defaults[i](effect, nullptr), 0) << "default " << i << " with a null text";
    }
}

TEST(EffectExtended, FlagSettersChangeOnlyTheirBit) {
    // Pairs a flag setter, taken as a member pointer on EffectExtended, with the one bit of
    // flags() it must own.
    struct Setter {
        void (EffectExtended::*set)(bool) noexcept;
        std::int32_t bit;
    };
    const Setter setters[] = {
        {&EffectExtended::setFlagIsSynth, 0x100},
        {&EffectExtended::setFlagNoSoundInStop, 0x200},
        {&EffectExtended::setFlagExtIsAsync, 0x400},
        {&EffectExtended::setFlagExtHasBuffer, 0x800},
    };
    for (const Setter& setter : setters) {
        // The starting words are empty, an unrelated bit, every bit set and a mixed pattern; with
        // every bit set, setting changes nothing and clearing must drop only the setter's bit, so
        // 0xFFFFFFFF & ~0x100 leaves 0xFFFFFEFF.
        for (std::int32_t start : {0, 0x10, static_cast<std::int32_t>(0xFFFFFFFFu), 0x1234}) {
            PlainEffect effect;
            effect.setFlags(start);
            (effect.*setter.set)(true);
            EXPECT_EQ(effect.flags(), start | setter.bit);
            (effect.*setter.set)(true);
            EXPECT_EQ(effect.flags(), start | setter.bit);
            (effect.*setter.set)(false);
            EXPECT_EQ(effect.flags(), start & ~setter.bit);
        }
    }
}

TEST(EffectExtended, PlugCategoryFollowsTheSynthBitOnly) {
    PlainEffect effect;
    // Every bit except 0x100 is set, so a category of 0 shows that no other flag counts; setting
    // the synth bit then fills the word to -1 and switches the category to 2.
    effect.setFlags(~0x100);
    EXPECT_EQ(effect.getPlugCategory(), 0);
    effect.setFlagIsSynth(true);
    EXPECT_EQ(effect.getPlugCategory(), 2);
    EXPECT_EQ(effect.flags(), -1);
    effect.setFlagIsSynth(false);
    EXPECT_EQ(effect.getPlugCategory(), 0);
}

TEST(EffectExtended, SetBlockSizeAndSampleRateStoresBoth) {
    PlainEffect effect;
    // The one setter writes both cached values, and the plain getters read those same values back.
    effect.setBlockSizeAndSampleRate(256, 96000.0f);
    EXPECT_EQ(effect.cachedBlockSize(), 256);
    EXPECT_EQ(effect.cachedSampleRate(), 96000.0f);
    EXPECT_EQ(effect.getBlockSize(), 256);
    EXPECT_EQ(effect.getSampleRate(), 96000.0f);
}

TEST(EffectExtendedResume, DefaultsSendNothing) {
    // The recording host would answer 1 to any request, yet resume sends none, because neither the
    // synth flag nor a canDo answer asks for MIDI.
    resetRecordingHost(1);
    PlainEffect effect(&recordingCallback);
    effect.resume();
    EXPECT_TRUE(recordingHost().calls.empty());
}

TEST(EffectExtendedResume, SynthFlagAsksForMidiWithoutCanDo) {
    resetRecordingHost(0);
    // With the synth bit set, resume must request MIDI without asking canDo first.
    StrictMock<MockEffect> effect(&recordingCallback);  // any canDo fails the test
    effect.setFlagIsSynth(true);
    effect.resume();
    ASSERT_EQ(recordingHost().calls.size(), 1u);
    // The single call carries the effect's own record, the want-MIDI opcode and value 1, with
    // every other field zero.
    EXPECT_EQ(recordingHost().calls[0],
              (HostCall{effect.record(), audioMasterWantMidi, 0, 1, nullptr, 0.0f}));
}

TEST(EffectExtendedResume, CanDoOfExactlyOneAsksForMidi) {
    // Only an answer of exactly 1 counts; 0, 2 and -1 each leave the host untouched, so being
    // nonzero is not enough.
    for (std::int32_t answer : {1, 0, 2, -1}) {
        resetRecordingHost(0);
        StrictMock<MockEffect> effect(&recordingCallback);
        EXPECT_CALL(effect, canDo(StrEq("receiveVstMidiEvent"))).WillOnce(Return(answer));
        effect.resume();
        if (answer == 1) {
            ASSERT_EQ(recordingHost().calls.size(), 1u) << answer;
            EXPECT_EQ(recordingHost().calls[0],
                      (HostCall{effect.record(), audioMasterWantMidi, 0, 1, nullptr, 0.0f}));
        } else {
            EXPECT_TRUE(recordingHost().calls.empty()) << answer;
        }
    }
}

TEST(EffectExtendedResume, ThroughMainsChanged) {
    resetRecordingHost(0);
    StrictMock<MockEffect> effect(&recordingCallback);
    EXPECT_CALL(effect, canDo(StrEq("receiveVstMidiEvent"))).WillOnce(Return(1));
    // Value 1 on the mains-changed opcode reaches resume through the dispatcher, which then asks
    // canDo and sends one want-MIDI request.
    effect.dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    ASSERT_EQ(recordingHost().calls.size(), 1u);
    EXPECT_EQ(recordingHost().calls[0].opcode, audioMasterWantMidi);
}

TEST(EffectExtendedResume, WithoutCallbackNothingIsSent) {
    resetRecordingHost(0);
    // A null callback leaves the effect with no host to reach, so even the synth flag's MIDI
    // request is never recorded.
    PlainEffect effect(nullptr);
    effect.setFlagIsSynth(true);
    effect.resume();
    EXPECT_TRUE(recordingHost().calls.empty());
}

// Every word a host may ask an effect about reaches the effect's canDo
// through the dispatcher as the very text the host passed, and its answer
// comes back unchanged; every word an effect may ask a host about reaches the
// host through hostCanDo the same way.
TEST(CapabilityWords, EveryWordReachesItsAddressee) {
    // Each word's answer differs from the last in sign and size (1, -2, 4, -8 and on), so a
    // swapped or narrowed answer fails that word's row.
    std::int32_t answer = 1;
    for (const char* word : kavro::kEffectCapabilities) {
        StrictMock<MockEffect> effect;
        EXPECT_CALL(effect, canDo(word)).WillOnce(Return(answer));
        EXPECT_EQ(effect.dispatcher(effCanDo, 0, 0, const_cast<char*>(word), 0.0f), answer) << word;
        answer = -answer * 2;
    }
    for (const char* word : kavro::kHostCapabilities) {
        // Each host word gets a fresh recording host that answers 1; hostCanDo must return that 1
        // after one canDo request carrying the word's own pointer.
        resetRecordingHost(1);
        PlainEffect effect(&recordingCallback);
        EXPECT_EQ(effect.hostCanDo(word), 1) << word;
        ASSERT_EQ(recordingHost().calls.size(), 1u) << word;
        EXPECT_EQ(recordingHost().calls[0], (HostCall{effect.record(), audioMasterCanDo, 0, 0,
                                                      const_cast<char*>(word), 0.0f}));
    }
}

// The word resume asks about is one the host may ask an effect about, so an
// effect that answers it to the host answers it to resume too.
TEST(CapabilityWords, ResumeAsksAboutAnEffectWord) {
    const auto& words = kavro::kEffectCapabilities;
    // The search compares characters, not pointers, so the word resume asks about only has to
    // match the text of one entry.
    EXPECT_NE(std::find_if(std::begin(words), std::end(words),
                           [](const char* word) {
                               return std::string(word) == kavro::kReceiveVstMidiEvent;
                           }),
              std::end(words));
}

}  // namespace
