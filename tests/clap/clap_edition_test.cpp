// The CLAP edition as a host sees it: Kavro.clap loaded and driven through
// clap_entry, its factory and its extensions. Its description, bit-for-bit the
// VST 2.4 edition's output in both precisions (32-bit buffers against
// processReplacing, 64-bit against processDoubleReplacing) with param events
// at block starts, restarting by activate and reset, and refusing a block it
// cannot process.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "clap_test_host.h"
#include "edition_input.h"
#include "open_plugin.h"

using kavro_test::ClapInstance;
using kavro_test::EventList;

namespace {

// Both editions are set up for this block size: the VST edition is opened with it and the CLAP
// edition is activated with it. render's scratch buffers also have this size, so every entry in a
// case's blocks must stay at or below it; the largest used here is 1024.
constexpr std::uint32_t kBlockLimit = 4096;
// A run ends with whatever is left. For example, "unity" at 512 frames per block makes 117 full
// blocks (59904 frames), then one block of 96.
constexpr std::int32_t kFrames = 60000;  // more than the ring, so it wraps

using ClapEdition = kavro_test::ClapModuleTest<>;

TEST_F(ClapEdition, FactoryDescribesOnePlugin) {
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    // Only index 0 exists. Index 1 must answer null, and so must an unknown id, the empty id and
    // an unknown factory id.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    EXPECT_STREQ(d->id, "com.quorla.kavro");
    EXPECT_STREQ(d->name, "Kavro");
    EXPECT_STREQ(d->vendor, "Quorla");
    EXPECT_STREQ(d->version, "1.0.1");
    EXPECT_GT(std::strlen(d->description), 20u);
    std::vector<std::string> features;
    // The feature list ends at a null pointer. Only the presence of each wanted feature is
    // checked, not the order or any other entries.
    for (const char* const* f = d->features; *f != nullptr; ++f) {
        features.emplace_back(*f);
    }
    for (const char* wanted : {"audio-effect", "delay", "stereo"}) {
        EXPECT_NE(std::find(features.begin(), features.end(), wanted), features.end()) << wanted;
    }
    EXPECT_EQ(factory->create_plugin(factory, &kavro_test::kTestHost, "com.quorla.other"), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, &kavro_test::kTestHost, ""), nullptr);
    EXPECT_EQ(entry->get_factory("clap.no-such-factory"), nullptr);
}

TEST_F(ClapEdition, StereoPortsParamsAndLatency) {
    ClapInstance kavro(factory);
    ASSERT_TRUE(kavro.valid());
    EXPECT_EQ(kavro.plugin->get_extension(kavro.plugin, "clap.no-such-extension"), nullptr);

    for (const bool isInput : {true, false}) {
        SCOPED_TRACE(isInput ? "input" : "output");
        ASSERT_EQ(kavro.ports->count(kavro.plugin, isInput), 1u);
        clap_audio_port_info_t port{};
        // The refused index 1 is asked before index 0, so a plug-in that answered every index
        // would fail here, not later.
        EXPECT_FALSE(kavro.ports->get(kavro.plugin, 1, isInput, &port));
        ASSERT_TRUE(kavro.ports->get(kavro.plugin, 0, isInput, &port));
        EXPECT_EQ(port.channel_count, 2u);
        EXPECT_STREQ(port.port_type, CLAP_PORT_STEREO);
        EXPECT_NE(port.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_NE(port.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS, 0u);
        // The input and output ports carry the same id and name each other as their in-place pair.
        EXPECT_EQ(port.in_place_pair, port.id);
    }

    struct Expected {
        const char* name;
        double defaultValue;
    };
    // A fresh instance must report these defaults both in its param info and as its current
    // values. Both values are exact in binary, so the exact comparison holds.
    const Expected expected[] = {{"Speed", 1.0}, {"Length", 0.125}};
    ASSERT_EQ(kavro.params->count(kavro.plugin), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(kavro.params->get_info(kavro.plugin, i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, expected[i].name);
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        EXPECT_EQ(info.default_value, expected[i].defaultValue);
        EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_EQ(kavro.value(i), expected[i].defaultValue);
    }
    clap_param_info_t info{};
    EXPECT_FALSE(kavro.params->get_info(kavro.plugin, 2, &info));
    double value = 0.0;
    EXPECT_FALSE(kavro.params->get_value(kavro.plugin, 2, &value));

    // Asked of an instance that was never activated, so the reported latency cannot depend on
    // activation.
    EXPECT_EQ(kavro.latency->get(kavro.plugin), 257u);
}

// --- the same bits as the VST 2.4 edition

using Change = kavro::test::ParamChange;

// A change applies at the start of block number fromBlock. The blocks list is cycled by block
// index. inPlace passes the input arrays as outputs.
struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<std::uint32_t> blocks;  // frames per call, repeated
    bool inPlace;
};

// Lets gtest show a failing case by its name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The automation case includes a zero-frame call, and its changes land on blocks of different
// sizes. Block 25 is the cycle's second entry (511 frames), and block 40 is its first (1 frame).
const Case kCases[] = {
    {"unity", {{0, 1.0f, 0.125f}}, {512}, false},
    {"half", {{0, 0.5f, 0.125f}}, {512}, false},
    {"hold", {{0, 0.0f, 0.125f}}, {256}, false},
    {"automationAcrossRetriggers",
     {{0, 0.5f, 0.0f},
      {12, 0.9f, 0.02f},
      {25, 1.0f, 0.0f},
      {40, 0.25f, 0.05f},
      {55, 0.0f, 0.0f},
      {70, 0.7f, 0.3f},
      {90, 1.0f, 0.125f}},
     {1, 511, 64, 0, 300, 17, 2, 1024},
     false},
    {"inPlace", {{0, 0.6f, 0.05f}, {30, 1.0f, 0.05f}, {60, 0.3f, 0.0f}}, {128, 37, 700}, true},
};

enum class Precision { Single, Double };

// One edition: takes a block's param values (or none), processes it.
template <class Sample>
struct Edition {
    virtual ~Edition() = default;
    // A null change means the params keep the values they had.
    virtual void process(const Change* change, Sample* const* in, Sample* const* out,
                         std::uint32_t frames) = 0;
};

template <class Sample>
struct Vst2Edition : Edition<Sample> {
    explicit Vst2Edition(kavro::host::PluginInstance& instance) : vst(instance) {}
    // The params are set before the call, as a VST host does. The edition then sees them from the
    // block's first frame.
    void process(const Change* change, Sample* const* in, Sample* const* out,
                 std::uint32_t frames) override {
        if (change != nullptr) {
            vst.setParameter(0, change->speed);
            vst.setParameter(1, change->length);
        }
        EXPECT_TRUE(vst.process(in, out, static_cast<std::int32_t>(frames)));
    }
    kavro::host::PluginInstance& vst;
};

// A change arrives as events inside the block: a decoy value first at frame
// 0, the real values later (half-way through). Each param must take its last
// value at the block's start, as the VST edition's host set it before the call.
template <class Sample>
struct ClapEditionUnderTest : Edition<Sample> {
    explicit ClapEditionUnderTest(ClapInstance& instance) : clap(instance) {}
    void process(const Change* change, Sample* const* in, Sample* const* out,
                 std::uint32_t frames) override {
        EventList events;
        if (change != nullptr) {
            events.add(0, 0.123, 0);
            events.add(1, 0.987, 0);
            // In a 1-frame block, frames / 2 is 0, so the real values share frame 0 with the decoy
            // and follow it in the list.
            events.add(0, change->speed, frames / 2);
            events.add(1, change->length, frames / 2);
        }
        EXPECT_EQ(clap.process(in, out, frames, events), CLAP_PROCESS_CONTINUE);
    }
    ClapInstance& clap;
};

template <class Sample>
struct Output {
    std::vector<Sample> left, right;
};

template <class Sample>
Output<Sample> render(const Case& c, Edition<Sample>& edition) {
    // The source is made in float for both sample sizes, so the 32-bit and 64-bit runs start from
    // the same values. The fixed seeds make the VST and CLAP renders read identical input.
    const std::vector<float> sourceLeft = kavro::test::editionInput<float>(kFrames, 0x1234u, 9.3);
    const std::vector<float> sourceRight = kavro::test::editionInput<float>(kFrames, 0xbeefu, 13.1);
    // Every sample starts at -7, not 0, so a frame an edition leaves unwritten is not taken for
    // silence.
    Output<Sample> out{std::vector<Sample>(kFrames, Sample(-7)),
                       std::vector<Sample>(kFrames, Sample(-7))};
    // Each block's input is copied into scratch. An in-place edition then overwrites only the
    // scratch, and the source stays unchanged for the next render.
    std::vector<Sample> left(kBlockLimit), right(kBlockLimit);
    std::int32_t done = 0;
    std::size_t change = 0;
    for (std::int32_t block = 0; done < kFrames; ++block) {
        const Change* now = nullptr;
        // At most one change is taken per block. Changes must be listed in increasing fromBlock
        // order, or the later ones are never reached.
        if (change < c.changes.size() && c.changes[change].fromBlock == block) {
            now = &c.changes[change++];
        }
        // The block index selects the size cyclically. In the automation case, block 9 gets
        // blocks[1], which is 511 frames.
        const auto want =
            static_cast<std::int32_t>(c.blocks[static_cast<std::size_t>(block) % c.blocks.size()]);
        const std::int32_t frames = std::min(want, kFrames - done);
        std::copy_n(sourceLeft.begin() + done, frames, left.begin());
        std::copy_n(sourceRight.begin() + done, frames, right.begin());
        Sample* inputs[2] = {left.data(), right.data()};
        Sample* outputs[2] = {out.left.data() + done, out.right.data() + done};
        // In place, the edition writes into the scratch input, which is then copied into the
        // result at the same offset.
        edition.process(now, inputs, c.inPlace ? inputs : outputs,
                        static_cast<std::uint32_t>(frames));
        if (c.inPlace) {
            std::copy_n(left.begin(), frames, out.left.begin() + done);
            std::copy_n(right.begin(), frames, out.right.begin() + done);
        }
        done += frames;
    }
    return out;
}

// Index of the first sample whose bits differ, or -1.
template <class Sample>
std::int64_t firstDifference(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // The comparison is by bits, so -0.0 against 0.0, or two different NaNs, count as
        // differences.
        if (std::memcmp(&a[i], &b[i], sizeof(Sample)) != 0) {
            return static_cast<std::int64_t>(i);
        }
    }
    // When one vector is shorter but agrees as far as it goes, the index of its end is the first
    // difference.
    return a.size() == b.size() ? -1 : static_cast<std::int64_t>(std::min(a.size(), b.size()));
}

class ClapAndVstEditions : public kavro_test::ClapModuleTest<::testing::TestWithParam<Case>> {
  protected:
    template <class Sample>
    void compare(kavro::host::Precision precision) {
        const Case& c = GetParam();
        // The VST edition runs at 44100 Hz. resume activates it in the precision of the buffers it
        // will get.
        auto vst = kavro::host::openPlugin(KAVRO_PLUGIN_PATH, {44100.0, kBlockLimit});
        ASSERT_TRUE(vst) << vst.error().message;
        (*vst)->resume(precision);
        Vst2Edition<Sample> vstEdition(**vst);
        ClapInstance clap(factory);
        ASSERT_TRUE(clap.valid());
        clap.activate(kBlockLimit);
        ClapEditionUnderTest<Sample> clapEdition(clap);

        // Each edition renders the whole case from its own fresh instance, so neither carries
        // state from the other.
        const Output<Sample> expected = render(c, vstEdition);
        const Output<Sample> actual = render(c, clapEdition);
        // If the reference produced only zeros, two silent editions would match, and the test
        // would prove nothing.
        ASSERT_TRUE(std::any_of(expected.left.begin(), expected.left.end(), [](Sample s) {
            return s != Sample(0);
        })) << "the comparison needs output to compare";
        EXPECT_EQ(firstDifference(expected.left, actual.left), -1) << "left channel";
        EXPECT_EQ(firstDifference(expected.right, actual.right), -1) << "right channel";
    }
};

TEST_P(ClapAndVstEditions, GiveTheSameBitsIn32BitBuffers) {
    compare<float>(kavro::host::Precision::Single);
}

TEST_P(ClapAndVstEditions, GiveTheSameBitsIn64BitBuffers) {
    compare<double>(kavro::host::Precision::Double);
}

// The test names come from the case names, which therefore must be unique and usable as gtest
// names.
INSTANTIATE_TEST_SUITE_P(Cases, ClapAndVstEditions, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- restarting

// A few blocks at half speed with a retrigger on every call: the state moves
// far from a fresh one's.
Output<float> renderShort(ClapInstance& kavro) {
    // Eight calls of 256 frames. Only the first 2048 samples of the longer inputs are read, and
    // with no events the params stay as set before activation.
    constexpr std::uint32_t kShort = 2048;
    std::vector<float> left = kavro::test::editionInput<float>(kFrames, 7u, 5.0);
    std::vector<float> right = kavro::test::editionInput<float>(kFrames, 8u, 11.0);
    Output<float> out{std::vector<float>(kShort), std::vector<float>(kShort)};
    EventList none;
    for (std::uint32_t done = 0; done < kShort; done += 256) {
        float* in[2] = {left.data() + done, right.data() + done};
        float* outs[2] = {out.left.data() + done, out.right.data() + done};
        EXPECT_EQ(kavro.process(in, outs, 256, none), CLAP_PROCESS_CONTINUE);
    }
    return out;
}

TEST_F(ClapEdition, ActivateAndResetRestoreAFreshInstancesOutput) {
    ClapInstance fresh(factory);
    ASSERT_TRUE(fresh.valid());
    // The params are set before activate, and the same for both instances, so only their
    // processing history differs.
    fresh.set(0.5f, 0.0f);
    fresh.activate();
    const Output<float> first = renderShort(fresh);

    ClapInstance used(factory);
    ASSERT_TRUE(used.valid());
    used.set(0.5f, 0.0f);
    used.activate();
    renderShort(used);
    // Without a restart the state carries on, so the comparisons below can fail.
    ASSERT_NE(firstDifference(first.left, renderShort(used).left), -1);
    used.activate();  // deactivates first
    const Output<float> reactivated = renderShort(used);
    EXPECT_EQ(firstDifference(first.left, reactivated.left), -1);
    EXPECT_EQ(firstDifference(first.right, reactivated.right), -1);

    renderShort(used);
    // reset without a deactivation must restore the same state as a full reactivation.
    used.plugin->reset(used.plugin);
    const Output<float> afterReset = renderShort(used);
    EXPECT_EQ(firstDifference(first.left, afterReset.left), -1);
    EXPECT_EQ(firstDifference(first.right, afterReset.right), -1);
    EXPECT_EQ(used.value(0), 0.5) << "a restart keeps the params";
}

// A block the edition cannot process is refused, not guessed at.
TEST_F(ClapEdition, RefusesBlocksItCannotProcess) {
    ClapInstance kavro(factory);
    ASSERT_TRUE(kavro.valid());
    std::vector<float> left(64, 0.25f), right(64, 0.25f);
    float* io[2] = {left.data(), right.data()};
    EventList none;
    // Before activation, processing must fail even with valid buffers.
    EXPECT_EQ(kavro.process(io, io, 64, none), CLAP_PROCESS_ERROR) << "not active";
    kavro.activate();
    EXPECT_EQ(kavro.process(io, io, 64, none, 1), CLAP_PROCESS_ERROR) << "one channel";
    float** missing = nullptr;
    // Null buffer arrays are refused rather than dereferenced.
    EXPECT_EQ(kavro.process(missing, missing, 64, none), CLAP_PROCESS_ERROR) << "no buffers";
    // The same buffers are accepted afterwards, so the refusals above left the instance usable.
    EXPECT_EQ(kavro.process(io, io, 64, none), CLAP_PROCESS_CONTINUE);
}

}  // namespace
