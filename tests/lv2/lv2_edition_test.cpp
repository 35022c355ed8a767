// The LV2 edition as a host sees it, loaded through lilv (the host library's
// Lv2Instance): its ports, its reported latency, its presets, restarting by
// activate, and, bit for bit, the same output as the VST edition's
// single-precision call for the same input, blocks and parameter values.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "edition_input.h"
#include "lv2_instance.h"
#include "vst2_instance.h"

using namespace kavro::host;

namespace {

constexpr std::int32_t kBlockLimit = 4096;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Lv2Instance makeLv2() {
    auto made = Lv2Instance::create(KAVRO_LV2_BUNDLE, {44100.0, kBlockLimit});
    if (!made) {
        // Every test here needs the bundle: stop with the reason.
        std::fprintf(stderr, "cannot load %s: %s\n", KAVRO_LV2_BUNDLE,
                     made.error().message.c_str());
        std::abort();
    }
    return std::move(made).value();
}

using Change = kavro::test::ParamChange;

struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<std::int32_t> blocks;  // frames per call, repeated
    bool inPlace;
    // Values outside 0 to 1: the LV2 edition keeps its controls in range, so
    // the VST edition is given the values the LV2 edition settles on.
    bool outOfRange = false;
};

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
    {"outOfRangeAndNotFinite",
     {{0, kNaN, 0.0f},
      {10, 1.5f, -1.0f},
      {20, -0.5f, kNaN},
      {30, kInf, 1e9f},
      {40, -kInf, -kInf},
      {50, 2.0f, kInf},
      {60, 44100.0f, 0.5f},
      {70, 1e30f, 0.3f},
      {80, -1.0f, 0.1f},
      {90, 0.5f, 0.125f}},
     {256, 33},
     false,
     true},
};

// The value the LV2 edition's control settles on: the nearest end of 0 to 1;
// NaN leaves `held`, the value before (the default at first).
float inRange(float value, float& held) {
    if (!std::isnan(value)) {
        held = std::clamp(value, 0.0f, 1.0f);
    }
    return held;
}

constexpr std::int32_t kFrames = 60000;  // more than the ring, so it wraps

// One edition: sets the two parameters, processes a block.
struct Edition {
    std::function<void(float speed, float length)> set;
    std::function<bool(float* const*, float* const*, std::int32_t)> process;
};

struct Output {
    std::vector<float> left, right;
};

Output render(const Case& c, Edition& edition) {
    const std::vector<float> inLeft = kavro::test::editionInput<float>(kFrames, 0x1234u, 9.3);
    const std::vector<float> inRight = kavro::test::editionInput<float>(kFrames, 0xbeefu, 13.1);
    Output out{std::vector<float>(kFrames, -7.0f), std::vector<float>(kFrames, -7.0f)};
    std::vector<float> left(kBlockLimit), right(kBlockLimit);
    std::int32_t done = 0;
    std::size_t change = 0;
    for (std::int32_t block = 0; done < kFrames; ++block) {
        if (change < c.changes.size() && c.changes[change].fromBlock == block) {
            edition.set(c.changes[change].speed, c.changes[change].length);
            ++change;
        }
        const std::int32_t want = c.blocks[static_cast<std::size_t>(block) % c.blocks.size()];
        const std::int32_t frames = want < kFrames - done ? want : kFrames - done;
        float* inputs[2] = {left.data(), right.data()};
        std::copy_n(inLeft.begin() + done, frames, left.begin());
        std::copy_n(inRight.begin() + done, frames, right.begin());
        float* outputs[2] = {out.left.data() + done, out.right.data() + done};
        if (c.inPlace) {
            EXPECT_TRUE(edition.process(inputs, inputs, frames));
            std::copy_n(left.begin(), frames, out.left.begin() + done);
            std::copy_n(right.begin(), frames, out.right.begin() + done);
        } else {
            EXPECT_TRUE(edition.process(inputs, outputs, frames));
        }
        done += frames;
    }
    return out;
}

// Index of the first frame whose bits differ, or -1.
std::int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
            return static_cast<std::int64_t>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<std::int64_t>(std::min(a.size(), b.size()));
}

bool hasSound(const std::vector<float>& samples) {
    return std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class BothEditions : public ::testing::TestWithParam<Case> {};

TEST_P(BothEditions, GiveTheSameOutputBits) {
    const Case& c = GetParam();

    auto vst = Vst2Instance::create(KAVRO_PLUGIN_PATH, Settings{44100.0, kBlockLimit});
    ASSERT_TRUE(vst) << vst.error().message;
    vst->resume(Precision::Single);
    float speedHeld = 1.0f;
    float lengthHeld = 0.125f;
    Edition vstEdition{[&](float speed, float length) {
                           vst->setParameter(0, c.outOfRange ? inRange(speed, speedHeld) : speed);
                           vst->setParameter(1,
                                             c.outOfRange ? inRange(length, lengthHeld) : length);
                       },
                       [&](float* const* in, float* const* out, std::int32_t frames) {
                           return vst->process(in, out, frames);
                       }};

    Lv2Instance lv2 = makeLv2();
    lv2.activate();
    Edition lv2Edition{[&](float speed, float length) {
                           EXPECT_TRUE(lv2.setControl("speed", speed));
                           EXPECT_TRUE(lv2.setControl("length", length));
                       },
                       [&](float* const* in, float* const* out, std::int32_t frames) {
                           return lv2.process(in, out, frames);
                       }};

    const Output expected = render(c, vstEdition);
    const Output actual = render(c, lv2Edition);
    ASSERT_TRUE(hasSound(expected.left) && hasSound(expected.right))
        << "the comparison needs output to compare";
    EXPECT_EQ(firstDifference(expected.left, actual.left), -1) << "left channel";
    EXPECT_EQ(firstDifference(expected.right, actual.right), -1) << "right channel";
}

INSTANTIATE_TEST_SUITE_P(Cases, BothEditions, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lv2Edition, DescribesItsPortsAndReportsTheDelay) {
    struct Expected {
        const char* symbol;
        Lv2PortKind kind;
        bool input;
        float defaultValue;  // NaN: none declared
    };
    const Expected expected[] = {
        {"in_l", Lv2PortKind::Audio, true, kNaN},
        {"in_r", Lv2PortKind::Audio, true, kNaN},
        {"out_l", Lv2PortKind::Audio, false, kNaN},
        {"out_r", Lv2PortKind::Audio, false, kNaN},
        {"speed", Lv2PortKind::Control, true, 1.0f},
        {"length", Lv2PortKind::Control, true, 0.125f},
        {"latency", Lv2PortKind::Control, false, kNaN},
    };
    Lv2Instance lv2 = makeLv2();
    EXPECT_EQ(lv2.uri(), "urn:quorla:kavro");
    EXPECT_EQ(lv2.name(), "Kavro");
    ASSERT_EQ(lv2.ports().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Lv2Port& port = lv2.ports()[i];
        SCOPED_TRACE(expected[i].symbol);
        EXPECT_EQ(port.index, i);
        EXPECT_EQ(port.symbol, expected[i].symbol);
        EXPECT_EQ(port.kind, expected[i].kind);
        EXPECT_EQ(port.input, expected[i].input);
        if (!std::isnan(expected[i].defaultValue)) {
            EXPECT_EQ(port.defaultValue, expected[i].defaultValue);
            EXPECT_EQ(port.minimum, 0.0f);
            EXPECT_EQ(port.maximum, 1.0f);
        }
    }
    EXPECT_EQ(lv2.numInputs(), 2);
    EXPECT_EQ(lv2.numOutputs(), 2);
    ASSERT_EQ(lv2.latencyPort(), std::optional<std::uint32_t>{6});

    // The plug-in writes the figure during run, an empty one will do; the
    // host's slot starts at 0.
    EXPECT_EQ(lv2.reportedLatency(), 0);
    lv2.activate();
    float* const* unconnected = nullptr;
    ASSERT_TRUE(lv2.process(unconnected, unconnected, 0));
    EXPECT_EQ(lv2.reportedLatency(), 257);
}

// Found by URI in the folders LV2_PATH names, as a host finds it; what names
// no plug-in is an error of its own kind, not a crash or a wrong plug-in.
TEST(Lv2Edition, LoadsByUriFromLv2Path) {
    ASSERT_EQ(setenv("LV2_PATH", KAVRO_LV2_PATH, 1), 0);
    auto byUri = Lv2Instance::create("urn:quorla:kavro", {});
    ASSERT_TRUE(byUri) << byUri.error().message;
    EXPECT_EQ(byUri->name(), "Kavro");

    const char* const missing[] = {
        "urn:quorla:no-such-plugin",   // a URI nothing on LV2_PATH declares
        KAVRO_LV2_PATH "/NoSuch.lv2",  // no folder there
        KAVRO_LV2_PATH,                // a folder, but not a bundle
        "",
    };
    for (const char* plugin : missing) {
        auto made = Lv2Instance::create(plugin, {});
        ASSERT_FALSE(made) << "\"" << plugin << "\" loaded " << made->uri();
        EXPECT_EQ(made.error().kind, ErrorKind::PluginNotFound) << plugin;
    }
}

// A host may deactivate and activate to restart an instance: the first render
// after that must be a fresh instance's.
TEST(Lv2Edition, ActivateRestoresTheConstructionOutput) {
    const std::int32_t frames = 2048;
    std::vector<float> left = kavro::test::editionInput<float>(frames, 7u, 5.0);
    std::vector<float> right = kavro::test::editionInput<float>(frames, 8u, 11.0);
    auto renderOnce = [&](Lv2Instance& lv2) {
        Output out{std::vector<float>(frames), std::vector<float>(frames)};
        float* inputs[2] = {left.data(), right.data()};
        float* outputs[2] = {out.left.data(), out.right.data()};
        for (std::int32_t done = 0; done < frames; done += 256) {
            float* in[2] = {inputs[0] + done, inputs[1] + done};
            float* outs[2] = {outputs[0] + done, outputs[1] + done};
            EXPECT_TRUE(lv2.process(in, outs, 256));
        }
        return out;
    };

    Lv2Instance fresh = makeLv2();
    fresh.setControl("speed", 0.5f);
    fresh.setControl("length", 0.0f);
    fresh.activate();
    const Output first = renderOnce(fresh);

    Lv2Instance used = makeLv2();
    used.setControl("speed", 0.5f);
    used.setControl("length", 0.0f);
    used.activate();
    renderOnce(used);
    // Without a restart the state carries on, so the comparison below can fail.
    const Output carriedOn = renderOnce(used);
    ASSERT_NE(firstDifference(first.left, carriedOn.left), -1);
    used.deactivate();
    used.activate();
    const Output restarted = renderOnce(used);
    EXPECT_EQ(firstDifference(first.left, restarted.left), -1);
    EXPECT_EQ(firstDifference(first.right, restarted.right), -1);
}

TEST(Lv2Edition, PresetsSetTheValuesTheyName) {
    struct Expected {
        const char* label;
        float speed;
        float length;
    };
    const Expected expected[] = {
        {"Half-Speed Stutter", 0.5f, 0.0625f},
        {"Freeze", 0.0f, 1.0f},
        {"Slow Drift", 0.875f, 0.75f},
        {"Plain Short Delay", 1.0f, 0.125f},
    };
    Lv2Instance lv2 = makeLv2();
    const std::vector<Lv2Preset> presets = lv2.presets();
    EXPECT_EQ(presets.size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.label);
        const auto preset = std::find_if(presets.begin(), presets.end(),
                                         [&](const Lv2Preset& p) { return p.label == e.label; });
        ASSERT_NE(preset, presets.end());
        ASSERT_TRUE(lv2.setControl("speed", 0.3f));
        ASSERT_TRUE(lv2.setControl("length", 0.3f));
        EXPECT_TRUE(lv2.applyPreset(preset->uri));
        EXPECT_EQ(lv2.control("speed"), e.speed);
        EXPECT_EQ(lv2.control("length"), e.length);
    }
}

}  // namespace
