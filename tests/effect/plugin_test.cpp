// The built plug-in module Kavro.so as a host sees it: loaded with dlopen,
// created through its entry point, driven only through the record's function
// pointers (the entry point, the record and the identification opcodes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "capability_words.h"
#include "loaded_module.h"
#include "vst_interface.h"

namespace {

// Host callback for the ordinary tests: it answers the version query with 2400 and every other
// request with 0.
VstIntPtr VSTCALLBACK versionHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Gives each test one live effect made by the module's entry point; `module` and `entry` come from
// the base fixture, which loads the module.
class KavroPlugin : public kavro_test::LoadedModuleTest {
  protected:
    void SetUp() override {
        LoadedModuleTest::SetUp();
        // When the base setup ended in a fatal failure, `entry` cannot be called, so no effect is
        // created and `effect` stays null.
        if (HasFatalFailure()) {
            return;
        }
        effect = entry(versionHost);
        ASSERT_NE(effect, nullptr);
    }
    void TearDown() override {
        // The effect is always closed through its own dispatcher, and effClose must answer 1; only
        // a failed setup leaves `effect` null and skips this.
        if (effect != nullptr) {
            EXPECT_EQ(dispatch(effClose), 1);
        }
    }

    // Every call goes through the record's dispatcher pointer, as a host would make it; the
    // defaults suit opcodes that take no arguments.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // The text an opcode writes into a buffer of `size` bytes that starts as
    // '#' everywhere; the whole buffer is returned so that the bytes written
    // (and those left alone) can be checked.
    std::string textOf(VstInt32 opcode, VstInt32 index, std::size_t size = 80,
                       VstIntPtr* answer = nullptr) {
        std::vector<char> buffer(size, '#');
        const VstIntPtr result = dispatch(opcode, index, 0, buffer.data());
        if (answer != nullptr) {
            *answer = result;
        }
        // The string is built from the whole range, so embedded NULs and the '#' fill after them
        // stay in the result.
        return std::string(buffer.begin(), buffer.end());
    }

    // Stores the value through the record and reads the display text back, cut at its first NUL;
    // e.g. display(1, 0.5f) gives "16896".
    std::string display(VstInt32 index, float value) {
        effect->setParameter(effect, index, value);
        return cString(textOf(effGetParamDisplay, index));
    }

    // Building a string from c_str() keeps only the bytes before the first NUL, dropping the
    // terminator and the '#' fill behind it.
    static std::string cString(const std::string& buffer) { return buffer.c_str(); }

    // A bounded text of bound 8: the text, zero bytes up to index 8, then the
    // untouched rest of the buffer.
    static std::string bounded8(const std::string& text, std::size_t size = 80) {
        // Worked example: bounded8("LENGTH ") is the 7 characters, NULs at indices 7 and 8, then
        // 71 '#' bytes for the default size 80.
        std::string expected = text;
        expected.resize(9, '\0');
        expected.resize(size, '#');
        return expected;
    }

    // Null until SetUp has created the effect; TearDown closes it only when it is set.
    AEffect* effect = nullptr;
};

TEST_F(KavroPlugin, BothEntryNamesAreExportedAndLeadToTheSameFunction) {
    // "main" must resolve to the very address the base fixture calls as `entry`, while a lookup of
    // "createEffect" finds nothing.
    void* mainEntry = module.symbol("main");
    ASSERT_NE(mainEntry, nullptr);
    EXPECT_EQ(mainEntry, reinterpret_cast<void*>(entry));
    EXPECT_EQ(module.symbol("createEffect"), nullptr);
}

TEST_F(KavroPlugin, DescriptorFieldsFromTheEntryPointsRecord) {
    EXPECT_EQ(effect->magic, 0x56737450);
    EXPECT_EQ(effect->uniqueID, 0x514B7672);  // 'QKvr'
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numParams, 2);
    EXPECT_EQ(effect->flags, 0x1010);  // can-replacing and can-double-replacing
    EXPECT_EQ(effect->initialDelay, 0);
    EXPECT_EQ(effect->version, 1);
    EXPECT_EQ(effect->ioRatio, 1.0f);
    // The per-instance object must be set (TwoInstancesShareNothing compares it), and so must both
    // processing entries that the processing test calls.
    EXPECT_NE(effect->object, nullptr);
    EXPECT_NE(effect->processReplacing, nullptr);
    EXPECT_NE(effect->processDoubleReplacing, nullptr);
}

TEST_F(KavroPlugin, LengthDisplayTable) {
    // The expected texts are 512 × N with N = floor(64 × value) + 1: 0.125 gives N = 9 and 4608;
    // 0.015624999 stays just below 1/64, so N = 1 (512), while 0.015625 reaches N = 2 (1024); 1.0
    // gives N = 65 and 33280.
    EXPECT_EQ(display(1, 0.125f), "4608");
    EXPECT_EQ(display(1, 0.0f), "512");
    EXPECT_EQ(display(1, 0.015624999f), "512");
    EXPECT_EQ(display(1, 0.015625f), "1024");
    EXPECT_EQ(display(1, 1.0f), "33280");
    EXPECT_EQ(display(1, 0.5f), "16896");
    EXPECT_EQ(display(1, -0.5f), "-15872");  // N = -31
}

TEST_F(KavroPlugin, LengthDisplayOfFreshEffectAndOfOutOfRangeValues) {
    // Before any setParameter call the length shows 4608, i.e. the default 0.125 with N = 9.
    EXPECT_EQ(cString(textOf(effGetParamDisplay, 1)), "4608");
    // Values far outside [0, 1] must saturate; the texts are cut at 8 characters, as in the name
    // tests below.
    EXPECT_EQ(display(1, 1.0e12f), "Huge!");      // saturated, not wrapped
    EXPECT_EQ(display(1, -1.0e12f), "-9999999");  // saturated at -999999999, cut to 8
    EXPECT_EQ(display(1, std::numeric_limits<float>::quiet_NaN()),
              "512");  // NaN length taken as 0.0
}

TEST_F(KavroPlugin, SpeedDisplayTexts) {
    // Before any setParameter call the speed shows 1 with six decimals.
    EXPECT_EQ(cString(textOf(effGetParamDisplay, 0)), "1.000000");
    EXPECT_EQ(display(0, 0.5f), "0.500000");
    EXPECT_EQ(display(0, 0.0f), "0.000000");
    // 0.7f is stored as 0.69999998..., and the expected text keeps six digits without rounding
    // them up to 0.700000.
    EXPECT_EQ(display(0, 0.7f), "0.699999");
    EXPECT_EQ(display(0, 1.5f), "1.500000");
    EXPECT_EQ(display(0, 0.125f), "0.125000");
}

TEST_F(KavroPlugin, NamesAndLabelsWithTheirTrailingSpaces) {
    VstIntPtr answer = -1;
    // The name opcode answers 0. Every text here fills at most 8 characters: "SPEED x " uses all 8
    // and puts its NUL at index 8, while shorter texts are zero-filled through index 8 and leave
    // the bytes after it untouched.
    EXPECT_EQ(textOf(effGetParamName, 0, 80, &answer), bounded8("SPEED x "));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(textOf(effGetParamName, 1), bounded8("LENGTH "));
    // The speed's label is a single space.
    EXPECT_EQ(textOf(effGetParamLabel, 0), bounded8(" "));
    EXPECT_EQ(textOf(effGetParamLabel, 1), bounded8("samples"));
    // The display text obeys the same bound: "1.000000" is exactly 8 characters.
    const std::string display = textOf(effGetParamDisplay, 0);
    EXPECT_EQ(display, bounded8("1.000000"));
}

TEST_F(KavroPlugin, IndexTwoIsIgnored) {
    // Index 2 is one past the two parameters; each text opcode must leave all 80 '#' bytes and
    // answer 0.
    const std::string untouched(80, '#');
    for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
        VstIntPtr answer = -1;
        EXPECT_EQ(textOf(opcode, 2, 80, &answer), untouched) << "opcode " << opcode;
        EXPECT_EQ(answer, 0);
    }
    // A write to index 2 is dropped: it reads back 0, and the two real parameters keep their
    // defaults 1.0 and 0.125.
    effect->setParameter(effect, 2, 0.3f);
    EXPECT_EQ(effect->getParameter(effect, 2), 0.0f);
    EXPECT_EQ(effect->getParameter(effect, 0), 1.0f);
    EXPECT_EQ(effect->getParameter(effect, 1), 0.125f);
}

TEST_F(KavroPlugin, ParametersAreStoredUnclamped) {
    // 1.5 lies outside [0, 1] yet reads back as given, so the out-of-range values in the display
    // tests reach the conversion unchanged.
    effect->setParameter(effect, 0, 1.5f);
    EXPECT_EQ(effect->getParameter(effect, 0), 1.5f);
    effect->setParameter(effect, 1, 0.25f);
    EXPECT_EQ(effect->getParameter(effect, 1), 0.25f);
}

TEST_F(KavroPlugin, ProgramNameIsDefaultAndCutAt24) {
    EXPECT_EQ(cString(textOf(effGetProgramName, 0)), "Default");
    char longName[] = "abcdefghijklmnopqrstuvwxyz1234";  // 30 characters
    // Setting the name answers 0.
    EXPECT_EQ(dispatch(effSetProgramName, 0, 0, longName), 0);
    const std::string text = textOf(effGetProgramName, 0);
    // Only the first 24 characters are kept, with the NUL at index 24; the 55 bytes after it stay
    // '#', so the write covers 25 bytes at most.
    EXPECT_EQ(text.substr(0, 25), std::string("abcdefghijklmnopqrstuvwx") + '\0');
    EXPECT_EQ(text.substr(25), std::string(55, '#'));
}

TEST_F(KavroPlugin, IdentificationOpcodes) {
    VstIntPtr answer = 0;
    // Each identification text answers 1; the name is zero-filled through index 32 and nothing
    // past it is written.
    std::string text = textOf(effGetEffectName, 0, 80, &answer);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(cString(text), "Kavro");
    EXPECT_EQ(text[32], '\0');
    EXPECT_EQ(text[33], '#');
    // The vendor text is zero-filled through index 64, and index 65 stays '#'; for the product
    // text only index 64 is checked.
    text = textOf(effGetVendorString, 0, 80, &answer);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(cString(text), "Quorla");
    EXPECT_EQ(text[64], '\0');
    EXPECT_EQ(text[65], '#');
    text = textOf(effGetProductString, 0, 80, &answer);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(cString(text), "Kavro");
    EXPECT_EQ(text[64], '\0');
    // The vendor version comes back as the dispatcher's result, with no buffer involved.
    EXPECT_EQ(dispatch(effGetVendorVersion), 1001);
}

TEST_F(KavroPlugin, BothProcessingEntriesDelayBy257FramesThroughTheRecord) {
    // Ramps give every frame its own value, so any frame that lands in the wrong place shows up:
    // left is 0.001 × (i + 1) and right is its negation.
    std::vector<double> dl(600), dr(600), odl(600), odr(600);
    for (int i = 0; i < 600; ++i) {
        dl[i] = 0.001 * (i + 1);
        dr[i] = -0.001 * (i + 1);
    }
    double* din[2] = {dl.data(), dr.data()};
    double* dout[2] = {odl.data(), odr.data()};
    effect->processDoubleReplacing(effect, din, dout, 600);
    for (int k = 0; k < 600; ++k) {
        // The first 257 outputs are silence, then frame k carries input k − 257; e.g. odl[257] =
        // dl[0] = 0.001.
        ASSERT_EQ(odl[k], k < 257 ? 0.0 : dl[k - 257]) << k;
        ASSERT_EQ(odr[k], k < 257 ? 0.0 : dr[k - 257]) << k;
    }
    // The single-precision entry continues on the same state.
    std::vector<float> fl(10, 0.5f), fr(10, -0.5f), ofl(10, 7.0f), ofr(10, 7.0f);
    float* fin[2] = {fl.data(), fr.data()};
    float* fout[2] = {ofl.data(), ofr.data()};
    effect->processReplacing(effect, fin, fout, 10);
    for (int k = 0; k < 10; ++k) {
        // After 600 frames, inputs 343 to 599 are still due, so output frame k of the float call
        // is dl[343 + k] (0.344 as a float for k = 0); the call's own 0.5 inputs are more than 10
        // frames away.
        EXPECT_EQ(ofl[k], static_cast<float>(dl[600 - 257 + k])) << k;
        EXPECT_EQ(ofr[k], static_cast<float>(dr[600 - 257 + k])) << k;
    }
    // Null channel pointers: nothing read or written, no fault.
    double* none[2] = {nullptr, nullptr};
    // One call passes an array whose channel entries are null, the other passes null arrays.
    effect->processDoubleReplacing(effect, none, none, 64);
    effect->processReplacing(effect, nullptr, nullptr, 64);
}

// A host that records every request and answers yes (1) to all of them,
// so that nothing the effect might ask is turned away.
std::vector<std::string> gRequests;

VstIntPtr VSTCALLBACK recordingHost(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                    VstIntPtr value, void* ptr, float opt) {
    // Each request becomes one line: "null" or "record" tells whether a record was passed, and
    // std::to_string prints opt with six decimals.
    gRequests.push_back((effect == nullptr ? "null" : "record") + std::string(" opcode ") +
                        std::to_string(opcode) + " index " + std::to_string(index) + " value " +
                        std::to_string(value) + (ptr == nullptr ? " ptr null" : " ptr set") +
                        " opt " + std::to_string(opt));
    // The version query still gets 2400, so the entry point sees the same host version that
    // versionHost reports.
    return opcode == audioMasterVersion ? 2400 : 1;
}

// The product asks the host nothing: across a whole session the version
// probe of the entry point is the only request the host receives.
TEST_F(KavroPlugin, SendsTheHostOnlyTheVersionProbe) {
    // The log is global and may still hold earlier requests.
    gRequests.clear();
    // A second instance, apart from the fixture's `effect`, which TearDown still closes on its
    // own.
    AEffect* session = entry(recordingHost);
    ASSERT_NE(session, nullptr);
    const auto send = [session](VstInt32 opcode, VstIntPtr value = 0, float opt = 0.0f) {
        return session->dispatcher(session, opcode, 0, value, nullptr, opt);
    };
    // Open, sample rate, block size and resume come first, so the processing below runs in the
    // resumed state.
    send(effOpen);
    send(effSetSampleRate, 0, 48000.0f);
    send(effSetBlockSize, 512);
    send(effMainsChanged, 1);  // resume
    session->setParameter(session, 0, 0.5f);
    session->setParameter(session, 1, 0.0f);
    std::vector<double> din(512, 0.25), dout(512);
    std::vector<float> fin(512, 0.25f), fout(512);
    // Both channels share one input buffer and one output buffer.
    double* dins[2] = {din.data(), din.data()};
    double* douts[2] = {dout.data(), dout.data()};
    float* fins[2] = {fin.data(), fin.data()};
    float* fouts[2] = {fout.data(), fout.data()};
    // Eight blocks through each of the three processing entries, 4096 frames per entry.
    for (int block = 0; block < 8; ++block) {
        session->processDoubleReplacing(session, dins, douts, 512);
        session->processReplacing(session, fins, fouts, 512);
        session->process(session, fins, fouts, 512);
    }
    char text[80];
    // A display query in mid-session gives the effect one more chance to call the host.
    session->dispatcher(session, effGetParamDisplay, 1, 0, text, 0.0f);
    send(effMainsChanged, 0);  // suspend
    send(effMainsChanged, 1);
    send(effClose);  // `session` is gone from here on
    // Only the request made while the entry point has no record yet may appear: a null record,
    // opcode 1, no pointer.
    EXPECT_EQ(gRequests,
              std::vector<std::string>{"null opcode 1 index 0 value 0 ptr null opt 0.000000"});
}

// What the product answers over 25 to 79 through its module: the frame's
// defaults, except its name, vendor and product texts (1) and vendor version.
TEST_F(KavroPlugin, AnswersOverTheExtendedRange) {
    // Each opcode from 25 through 79 is expected to answer 0 and leave the buffer all '#', unless
    // the switch says otherwise.
    for (VstInt32 opcode = 25; opcode <= 79; ++opcode) {
        SCOPED_TRACE("opcode " + std::to_string(opcode));
        // Aligned to 8 because the speaker-arrangement opcode stores a pointer into the buffer.
        alignas(8) char buffer[80];
        std::memset(buffer, '#', sizeof(buffer));
        VstIntPtr expected = 0;
        // The default expectation is the untouched buffer, 80 '#' bytes.
        std::string text(buffer, sizeof(buffer));
        switch (opcode) {
            case effCanBeAutomated:
                expected = 1;
                break;
            case effGetVstVersion:
                expected = 2400;
                break;
            case effGetCurrentMidiProgram:
                expected = -1;
                break;
            case effGetVendorVersion:
                expected = 1001;
                break;
            case effGetEffectName:
            case effGetProductString:
                expected = 1;
                text = "Kavro";
                break;
            case effGetVendorString:
                expected = 1;
                text = "Quorla";
                break;
            case effGetSpeakerArrangement:
                // Null stored into the output location ptr points at.
                text = std::string(sizeof(void*), '\0') + std::string(80 - sizeof(void*), '#');
                break;
            default:
                break;
        }
        EXPECT_EQ(dispatch(opcode, 0, 0, buffer), expected);
        // Texts that answer 1 and are shorter than the buffer are compared as C strings, since the
        // bytes after their terminator are not part of the expectation; all other cases are
        // compared byte for byte.
        if (expected == 1 && text.size() < sizeof(buffer)) {
            EXPECT_STREQ(buffer, text.c_str());
        } else {
            EXPECT_EQ(std::string(buffer, sizeof(buffer)), text);
        }
    }
    // The product supports none of the words a host may ask about.
    for (const char* word : kavro::kEffectCapabilities) {
        EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>(word)), 0) << word;
    }
}

TEST_F(KavroPlugin, TwoInstancesShareNothing) {
    AEffect* other = entry(versionHost);
    ASSERT_NE(other, nullptr);
    // Each instance needs its own object.
    EXPECT_NE(other->object, effect->object);
    // Changing the second instance's speed leaves the fixture's effect at its default 1.0.
    other->setParameter(other, 0, 0.25f);
    EXPECT_EQ(effect->getParameter(effect, 0), 1.0f);
    // Closing the second instance answers 1 and leaves the fixture's effect working; TearDown
    // closes that one.
    EXPECT_EQ(other->dispatcher(other, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(effect->getParameter(effect, 0), 1.0f);
}

}  // namespace
