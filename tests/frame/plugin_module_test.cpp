// The entry rules through the real exported symbols of a built plug-in
// module, loaded with dlopen as a host does. The module's effect announces
// its construction (audioMasterCurrentId) and destruction (audioMasterIdle)
// through the callback; everything else of the module is hidden.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "loaded_module.h"
#include "vst_interface.h"

namespace {

// Each Event is one callback from the module other than the version probe, which is counted and
// not recorded.
struct Event {
    AEffect* effect;
    VstInt32 opcode;
};

struct Host {
    // The probe gets this answer; the tests show that zero makes the module refuse to create an
    // effect, and any other value lets it create one.
    VstIntPtr probeAnswer = kVstVersion;
    std::vector<Event> events;
    int probes = 0;

    // A null effect matches events from every effect. For example, with events {(A, Idle), (B,
    // Idle)}, count(Idle) is 2 and count(Idle, A) is 1.
    int count(VstInt32 opcode, AEffect* effect = nullptr) const {
        int n = 0;
        for (const Event& event : events) {
            if (event.opcode == opcode && (effect == nullptr || event.effect == effect)) {
                ++n;
            }
        }
        return n;
    }
    // Creation is counted as audioMasterCurrentId announcements and destruction as audioMasterIdle
    // ones.
    int created() const { return count(audioMasterCurrentId); }
    int destroyed(AEffect* effect = nullptr) const { return count(audioMasterIdle, effect); }
};

// Host is global because a plain function pointer carries no user data, so it outlives each test
// and is reset in SetUp.
Host host;

// A call with a null effect and audioMasterVersion is taken as the probe. Its other arguments must
// all be zero, and it is answered with probeAnswer. Every other call is recorded and answered 0.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void* ptr, float opt) {
    if (effect == nullptr && opcode == audioMasterVersion) {
        EXPECT_EQ(index, 0);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(ptr, nullptr);
        EXPECT_EQ(opt, 0.0f);
        ++host.probes;
        return host.probeAnswer;
    }
    host.events.push_back(Event{effect, opcode});
    return 0;
}

class PluginModule : public kavro_test::LoadedModuleTest {
  protected:
    void SetUp() override {
        LoadedModuleTest::SetUp();
        // pluginMain takes the base fixture's entry. mainName is looked up separately under
        // "main", so the two exports can be compared.
        pluginMain = entry;
        mainName = reinterpret_cast<VstPluginMainProc>(module.symbol("main"));
        // The reset must come after the base SetUp and before any entry call, or events from the
        // previous test would be counted.
        host = Host{};
    }

    // The defaults let a test name only the opcode and the arguments it cares about.
    static VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index = 0,
                              VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    VstPluginMainProc pluginMain = nullptr;
    VstPluginMainProc mainName = nullptr;
};

void expectFreshRecord(const AEffect* effect) {
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, 0x56737450);
    const void* functions[] = {
        reinterpret_cast<const void*>(effect->dispatcher),
        reinterpret_cast<const void*>(effect->process),
        reinterpret_cast<const void*>(effect->setParameter),
        reinterpret_cast<const void*>(effect->getParameter),
        reinterpret_cast<const void*>(effect->processReplacing),
        reinterpret_cast<const void*>(effect->processDoubleReplacing),
    };
    std::set<const void*> distinct;
    for (const void* function : functions) {
        EXPECT_NE(function, nullptr);
        distinct.insert(function);
    }
    // Six distinct pointers means no two slots of the record share a function.
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_EQ(effect->numPrograms, 4);
    EXPECT_EQ(effect->numParams, 2);
    EXPECT_EQ(effect->numInputs, 1);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->flags, 0x10);
    EXPECT_EQ(effect->resvd1, 0);
    EXPECT_EQ(effect->resvd2, 0);
    EXPECT_EQ(effect->initialDelay, 0);
    EXPECT_EQ(effect->ioRatio, 1.0f);
    EXPECT_NE(effect->object, nullptr);
    EXPECT_EQ(effect->user, nullptr);
    EXPECT_EQ(effect->uniqueID, 0x4E6F4566);
    EXPECT_EQ(effect->version, 1);
    // The streamed index tells which byte of future failed.
    for (std::size_t i = 0; i < sizeof(effect->future); ++i) {
        EXPECT_EQ(effect->future[i], 0) << i;
    }
}

}  // namespace

TEST_F(PluginModule, ExportsBothNames) {
    ASSERT_NE(mainName, nullptr);
    // main is VSTPluginMain under a second name (an ELF alias, or the
    // main=VSTPluginMain line of exports.def): one function, two names.
    EXPECT_EQ(reinterpret_cast<void*>(mainName), reinterpret_cast<void*>(pluginMain));
}

TEST_F(PluginModule, NullCallbackGivesNull) {
    EXPECT_EQ(pluginMain(nullptr), nullptr);
    // Nothing was created, so the host was never called at all.
    EXPECT_EQ(host.created(), 0);
}

TEST_F(PluginModule, ProbeAnsweredZeroGivesNullAndCreatesNothing) {
    host.probeAnswer = 0;
    EXPECT_EQ(pluginMain(hostCallback), nullptr);
    EXPECT_EQ(host.probes, 1);
    EXPECT_EQ(host.created(), 0);
    // A refused probe must also leave no announcements behind.
    EXPECT_TRUE(host.events.empty());
}

TEST_F(PluginModule, AnyNonZeroProbeCreates) {
    // Negative and small answers are included because only zero refuses.
    for (VstIntPtr answer : {VstIntPtr{1}, VstIntPtr{2400}, VstIntPtr{-1}, VstIntPtr{7}}) {
        // The host is reset for each answer so that each iteration counts exactly one probe and
        // one creation.
        host = Host{};
        host.probeAnswer = answer;
        AEffect* effect = pluginMain(hostCallback);
        ASSERT_NE(effect, nullptr) << answer;
        EXPECT_EQ(host.probes, 1);
        EXPECT_EQ(host.created(), 1);
        // The creation announcement comes from the new record.
        EXPECT_EQ(host.events.front().effect, effect);
        // effClose answers 1, and the effect announces its destruction once.
        EXPECT_EQ(dispatch(effect, effClose), 1);
        EXPECT_EQ(host.destroyed(effect), 1);
    }
}

TEST_F(PluginModule, FreshRecordFields) {
    AEffect* effect = pluginMain(hostCallback);
    expectFreshRecord(effect);
    // The ASSERT inside expectFreshRecord only leaves the helper, so the pointer is checked again
    // here before it is dereferenced.
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(dispatch(effect, effClose), 1);
}

TEST_F(PluginModule, MainBehavesAsVSTPluginMain) {
    ASSERT_NE(mainName, nullptr);
    host.probeAnswer = 0;
    EXPECT_EQ(mainName(hostCallback), nullptr);
    EXPECT_EQ(host.created(), 0);
    host.probeAnswer = 2400;
    AEffect* effect = mainName(hostCallback);
    expectFreshRecord(effect);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(host.created(), 1);
    EXPECT_EQ(dispatch(effect, effClose), 1);
    EXPECT_EQ(host.destroyed(effect), 1);
}

TEST_F(PluginModule, CloseAnswersOneAndDestroysExactlyOnce) {
    AEffect* effect = pluginMain(hostCallback);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(host.destroyed(), 0);
    // Other opcodes pass the effect's answers through.
    EXPECT_EQ(dispatch(effect, effIdentify), 0x4E764566);
    // This opcode number, given without a name, must answer 0 and must destroy nothing.
    EXPECT_EQ(dispatch(effect, 80), 0);
    // effOpen answers 0 and, unlike effClose, destroys nothing.
    EXPECT_EQ(dispatch(effect, effOpen), 0);
    EXPECT_EQ(host.destroyed(), 0);
    EXPECT_EQ(dispatch(effect, effClose), 1);
    EXPECT_EQ(host.destroyed(), 1);
    EXPECT_EQ(host.destroyed(effect), 1);
    EXPECT_EQ(host.created(), 1);
}

TEST_F(PluginModule, TwoInstancesAreIndependent) {
    AEffect* first = pluginMain(hostCallback);
    AEffect* second = pluginMain(hostCallback);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Distinct object pointers mean each record points at its own effect, so parameters and
    // programs are not shared.
    EXPECT_NE(first->object, second->object);
    EXPECT_EQ(host.created(), 2);

    first->setParameter(first, 0, 0.125f);
    second->setParameter(second, 0, 0.7f);
    EXPECT_EQ(first->getParameter(first, 0), 0.125f);
    EXPECT_EQ(second->getParameter(second, 0), 0.7f);
    EXPECT_EQ(dispatch(first, effSetProgram, 0, 3), 0);
    EXPECT_EQ(dispatch(first, effGetProgram), 3);
    EXPECT_EQ(dispatch(second, effGetProgram), 0);
    EXPECT_EQ(dispatch(first, effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);

    // The extra byte holds the terminator after up to kParamTextBound characters.
    char text[kParamTextBound + 1];
    EXPECT_EQ(dispatch(first, effGetParamDisplay, 0, 0, text), 0);
    EXPECT_STREQ(text, "0.125000");
    EXPECT_EQ(dispatch(second, effGetParamDisplay, 0, 0, text), 0);
    // 0.7f is stored as 0.69999998…, which would round to 0.700000, so the expected text shows
    // truncation to six decimals rather than rounding.
    EXPECT_STREQ(text, "0.699999");

    // Closing one leaves the other working.
    EXPECT_EQ(dispatch(first, effClose), 1);
    EXPECT_EQ(host.destroyed(first), 1);
    // Closing the first effect must leave the second's record and object untouched.
    EXPECT_EQ(host.destroyed(second), 0);
    EXPECT_EQ(second->getParameter(second, 0), 0.7f);
    EXPECT_EQ(dispatch(second, effGetProgram), 0);
    float in[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    float out[4] = {};
    // Both channel pointers alias one buffer per side, so whatever the effect writes lands in out.
    float* inputs[2] = {in, in};
    float* outputs[2] = {out, out};
    second->processReplacing(second, inputs, outputs, 4);
    EXPECT_EQ(out[0], 1.0f);  // the test effect's mark
    EXPECT_EQ(dispatch(second, effClose), 1);
    // Each record announces its own destruction exactly once, for two in all.
    EXPECT_EQ(host.destroyed(second), 1);
    EXPECT_EQ(host.destroyed(), 2);
}
