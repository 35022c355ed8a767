// kavro-render through the VST3 edition: what it renders is what the VST 2.4
// edition renders for the same options (32-bit against processReplacing,
// 64-bit against processDoubleReplacing) and what the LV2 edition renders;
// --compensate auto reads the reported latency, --info shows the factory's
// and class's data and the controller's parameters, bundles are found by
// name where VST3 hosts look, and a missing or broken plug-in is a plug-in
// error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "edition_render_cases.h"
#include "test_support.h"

using namespace kavro;
using test::renderFile;
using test::runTool;
using test::with;

#if defined(KAVRO_VST3_BUNDLE) && defined(KAVRO_PLUGIN_PATH)

namespace {

const std::string kBundle = KAVRO_VST3_BUNDLE;
const std::string kVst = KAVRO_PLUGIN_PATH;

}  // namespace

TEST(RenderVst3, SameFileAsTheVst2EditionInBothPrecisionsAndAsTheLv2Edition) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 30000));
    int index = 0;
    for (const auto& options : test::editionRenderCases()) {
        SCOPED_TRACE(testing::PrintToString(options));
        const std::string n = std::to_string(index++);
        for (const char* precision : {"single", "double"}) {
            const auto chosen = with(options, {"--precision", precision});
            const std::string vst3 =
                renderFile(dir, kBundle, chosen, "vst3" + n + precision + ".wav");
            const std::string vst2 = renderFile(dir, kVst, chosen, "vst2" + n + precision + ".wav");
            EXPECT_FALSE(vst3.empty());
            EXPECT_TRUE(vst3 == vst2) << precision << ": the files differ";
        }
#ifdef KAVRO_LV2_BUNDLE
        const auto single = with(options, {"--precision", "single"});
        EXPECT_TRUE(renderFile(dir, KAVRO_LV2_BUNDLE, single, "lv2" + n + ".wav") ==
                    test::readFile(dir / ("vst3" + n + "single.wav")))
            << "the LV2 edition's file differs";
#endif
    }
}

// At speed 1.0 the edition is a plain delay of the 257 frames it reports.
TEST(RenderVst3, CompensateAutoReadsTheReportedLatency) {
    test::TempDir dir;
    const auto signal = test::testSignal(2, 20000);
    test::writeAudio(dir / "in.wav", 2, 44100, signal);
    auto r = runTool({"in.wav", "out.wav", "--plugin", kBundle, "--param", "speed=1",
                      "--compensate", "auto", "--block", "100,3000,loop"},
                     dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("compensated     257 frames\n"), std::string::npos) << r.out;
    auto out = audio::loadFile(dir / "out.wav");
    ASSERT_TRUE(out.ok()) << out.error().message;
    ASSERT_EQ(out->frames, 20000) << "the input's length";
    EXPECT_TRUE(out->samples == signal) << "the input, in line";
}

// The factory's and class's data and the parameters with the controller's
// texts, after --param; the bundle found by name in VST3_PATH and named by
// its module give the same.
TEST(RenderVst3, InfoShowsTheClassAndTheControllersParameters) {
    test::TempDir dir;
    const std::string path = kBundle.substr(0, kBundle.find_last_of('/'));
    const std::string module = kBundle + "/Contents/" KAVRO_VST3_ARCH "/Kavro.so";
    for (const std::string& plugin : {kBundle, std::string("Kavro.vst3"), module}) {
        SCOPED_TRACE(plugin);
        auto r = runTool({"--info", "--plugin", plugin, "--param", "speed=0.5"}, dir.path,
                         "export VST3_PATH='/nonexistent:" + path + "'; ");
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string expected :
             {"format          VST3\n", "vendor          Quorla\n", "name            Kavro\n",
              "class id        4B61B7E151A04E2C9D3F7A102C58E631\n", "categories      Fx|Delay\n",
              "version         1.0.1\n", "inputs          2\n", "outputs         2\n",
              "reported delay  257 frames\n", "parameters      3\n",
              "  0   name \"Speed\"  display \"0.500000\"  label \" \"  value 0.5\n",
              "  1   name \"Length\"  display \"4608\"  label \"samples\"  value 0.125\n",
              "  2   name \"Bypass\"  display \"Off\"  label \"\"  value 0\n"}) {
            EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
        }
    }
}

TEST(RenderVst3, MissingOrBrokenPluginIsAPluginError) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 1000));
    ASSERT_EQ(::mkdir((dir / "Empty.vst3").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "Fake.vst3").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "Fake.vst3/Contents").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / ("Fake.vst3/Contents/" KAVRO_VST3_ARCH)).c_str(), 0755), 0);
    std::ofstream(dir / ("Fake.vst3/Contents/" KAVRO_VST3_ARCH "/Fake.so")) << "not a library\n";
    const auto before = test::sortedEntries(dir);
    struct Case {
        std::string plugin;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {dir / "Missing.vst3", "library not found: " + dir / "Missing.vst3"},
        {"Nowhere.vst3", "library not found: Nowhere.vst3: no VST3 bundle or module"},
        {dir / "Empty.vst3", "no module for " KAVRO_VST3_ARCH " in the bundle"},
        {dir / "Fake.vst3", "not a loadable library: " + dir / "Fake.vst3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plugin);
        for (const auto& args :
             {std::vector<std::string>{"in.wav", "out.wav"}, std::vector<std::string>{"--info"}}) {
            auto r = runTool(with(args, {"--plugin", c.plugin}), dir.path, "export VST3_PATH=; ");
            test::expectFailure(r, test::kPlugin, c.fragment, dir, before, dir / "out.wav");
        }
    }
}

#endif

#if defined(KAVRO_VST3_BUNDLE)
// A VST3 plug-in we did not write (zam-plugins, with the third-party
// dependencies): found by name, described, and rendered without the plug-in
// complaining of what the host hands it (its framework prints assertion
// failures, for example for missing output parameter changes).
TEST(RenderVst3, RendersAThirdPartyPlugin) {
#ifndef KAVRO_HOSTS_SYSTEM_PLUGINS
    GTEST_SKIP() << "a cross build cannot load this machine's plug-ins";
#endif
    const std::string plugin = "ZamEQ2.vst3";
    if (::access("/usr/lib/vst3/ZamEQ2.vst3", R_OK) != 0) {
        GTEST_SKIP() << "zam-plugins is not installed (scripts/deps.sh thirdparty)";
    }
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 1, 44100, test::testSignal(1, 20000));
    auto info = runTool({"--info", "--plugin", plugin}, dir.path, "export VST3_PATH=; ");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("format          VST3\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("name            ZamEQ2\n"), std::string::npos) << info.out;
    auto r = runTool(
        {"in.wav", "out.wav", "--plugin", plugin, "--param", "0=0.9", "--precision", "single"},
        dir.path, "export VST3_PATH=; ");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("assertion"), std::string::npos) << r.err;
    auto out = audio::loadFile(dir / "out.wav");
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out->frames, 20000);
    EXPECT_TRUE(std::any_of(out->samples.begin(), out->samples.end(),
                            [](double v) { return std::abs(v) > 0.01; }));
}
#endif
