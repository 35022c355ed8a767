// kavro-render through the CLAP edition: what it renders is, byte for byte,
// what the VST 2.4 edition renders for the same options in single and double
// precision, and what the LV2 edition renders in single; --compensate auto
// reads the latency extension; --info shows the id, features, params and
// latency; every way of naming a CLAP plug-in that finds none, and every
// plug-in the host cannot run, is a plug-in error. And a plug-in we did not
// write, through the same backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "edition_render_cases.h"
#include "open_plugin.h"
#include "test_support.h"

using namespace kavro;
using test::runTool;
using test::with;

#if defined(KAVRO_CLAP_MODULE) && defined(KAVRO_PLUGIN_PATH)

namespace {

const std::string kClap = KAVRO_CLAP_MODULE;
const std::string kVst = KAVRO_PLUGIN_PATH;
// CLAP_PATH names only the build tree's module folder and HOME a place with no
// ~/.clap, so ids resolve there or in /usr/lib/clap and nowhere else.
const std::string kClapPath = "export CLAP_PATH='" KAVRO_CLAP_FOLDER "' HOME=/nonexistent; ";

}  // namespace

TEST(RenderClap, SameFileAsTheVstAndLv2EditionsInBothPrecisions) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 30000));
    int index = 0;
    for (const auto& options : test::editionRenderCases()) {
        SCOPED_TRACE(testing::PrintToString(options));
        const std::string n = std::to_string(index++);
        for (const char* precision : {"single", "double"}) {
            SCOPED_TRACE(precision);
            const auto o = with(options, {"--precision", precision});
            const std::string p = std::string(precision) + n + ".wav";
            const std::string vst = test::renderFile(dir, kVst, o, "vst" + p, kClapPath);
            EXPECT_TRUE(test::renderFile(dir, kClap, o, "clap" + p, kClapPath) == vst)
                << "the files differ";
            EXPECT_TRUE(test::renderFile(dir, "com.quorla.kavro", o, "id" + p, kClapPath) == vst)
                << "the files differ";
#ifdef KAVRO_LV2_BUNDLE
            if (std::string(precision) == "single") {
                EXPECT_TRUE(test::renderFile(dir, KAVRO_LV2_BUNDLE, o, "lv2" + p, kClapPath) == vst)
                    << "the files differ";
            }
#endif
        }
        auto a = audio::loadFile(dir / ("vstdouble" + n + ".wav"));
        ASSERT_TRUE(a.ok());
        const bool sound = std::any_of(a->samples.begin(), a->samples.end(),
                                       [](double v) { return std::abs(v) > 0.01; });
        EXPECT_TRUE(sound || options[1] == "speed=0") << "a comparison of silence shows nothing";
    }
}

// At speed 1.0 the edition is a plain delay of the 257 frames its latency
// extension reports: auto compensation gives the input back, in line and whole.
TEST(RenderClap, CompensateAutoReadsTheLatencyExtension) {
    test::TempDir dir;
    const auto signal = test::testSignal(2, 20000);
    test::writeAudio(dir / "in.wav", 2, 44100, signal);
    for (const char* precision : {"single", "double"}) {
        auto r =
            runTool({"in.wav", "out.wav", "--plugin", kClap, "--param", "speed=1", "--compensate",
                     "auto", "--block", "100,3000,loop", "--precision", precision, "--overwrite"},
                    dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("compensated     257 frames\n"), std::string::npos) << r.out;
        auto out = audio::loadFile(dir / "out.wav");
        ASSERT_TRUE(out.ok()) << out.error().message;
        ASSERT_EQ(out->frames, 20000) << "the input's length";
        EXPECT_TRUE(out->samples == signal) << "the input, in line";
    }
}

TEST(RenderClap, InfoShowsIdFeaturesParamsAndLatency) {
    test::TempDir dir;
    for (const std::string& plugin : {kClap, std::string("com.quorla.kavro")}) {
        SCOPED_TRACE(plugin);
        auto r =
            runTool({"--info", "--plugin", plugin, "--param", "speed=0.5", "--param", "LENGTH=0"},
                    dir.path, kClapPath);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* line :
             {"format          CLAP\n", "id              com.quorla.kavro\n",
              "name            Kavro\n", "vendor          Quorla\n", "version         1.0.1\n",
              "features        audio-effect delay glitch stereo\n", "reported delay  257 frames\n",
              "  0   name \"Speed\"  display \"0.500000\"",
              "  1   name \"Length\"  display \"512 samples\""}) {
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        }
    }
}

TEST(RenderClap, EveryPluginItCannotRunIsAPluginError) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 1000));
    std::ofstream(dir / "Text.clap") << "not a module\n";
    const auto before = test::sortedEntries(dir);
    const std::string fakes = KAVRO_CLAP_TEST_PLUGINS;
    struct Case {
        std::string plugin;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {dir / "Missing.clap", "library not found"},
        {dir / "Text.clap", "not a loadable library"},
        {kClap + "#com.quorla.other", "no plug-in of id com.quorla.other"},
        {fakes + "#test.init-fails", "the plug-in's init failed"},
        {fakes + "#test.no-ports", "needs one main output port"},
        {fakes + "#test.surround", "needs one main output port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plugin);
        for (const auto& args :
             {std::vector<std::string>{"in.wav", "out.wav"}, std::vector<std::string>{"--info"}}) {
            auto r = runTool(with(args, {"--plugin", c.plugin}), dir.path, kClapPath);
            test::expectFailure(r, test::kPlugin, c.fragment, dir, before, dir / "out.wav");
        }
    }
}

// An id no module holds: every module where CLAP hosts look was opened to
// find out, and the modules installed there may chatter on stderr while they
// load; the error line is the last.
TEST(RenderClap, AnIdNoModuleHoldsIsAPluginError) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 1000));
    // The system's modules are unloaded again after the search, so what they
    // allocate while loading can be traced to no module and is not ours:
    // leak checking (sanitizer builds only) is off for this one run.
    auto r = runTool({"in.wav", "out.wav", "--plugin", "com.quorla.no-such-plugin"}, dir.path,
                     kClapPath + "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"; ");
    EXPECT_EQ(r.status, test::kPlugin) << r.err;
    const std::string last =
        "error: plug-in not found: com.quorla.no-such-plugin: no CLAP "
        "plug-in of that id in CLAP_PATH, ~/.clap or /usr/lib/clap\n";
    ASSERT_GE(r.err.size(), last.size());
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    EXPECT_EQ(test::sortedEntries(dir), std::vector<std::string>{"in.wav"});
}

TEST(OpenPlugin, ClapFilesAndIdsOpenAsClap) {
    using host::PluginFormat;
    for (const std::string& clap :
         {kClap, kClap + "#com.quorla.kavro", std::string("/x/Gone.clap"),
          std::string("com.quorla.kavro"), std::string("org.example.a-b_c")}) {
        EXPECT_EQ(host::formatOf(clap), PluginFormat::Clap) << clap;
    }
    for (const std::string& other : {std::string("Kavro.so"), std::string("urn:quorla:kavro"),
                                     std::string("Kavro.lv2"), kVst, std::string("")}) {
        EXPECT_NE(host::formatOf(other), PluginFormat::Clap) << other;
    }
}

// A plug-in we did not write, through the same backend: ZamEQ2 (zam-plugins)
// at its defaults (every band at 0 dB) gives its input back sample for sample,
// and with its master gain at -6 dB (normalized 0.25 of -12..12) the input
// times 10^(-6/20) to float precision, whatever the blocks.
TEST(RenderClap, ThirdPartyPluginProcessesAsDeclared) {
#ifndef KAVRO_HOSTS_SYSTEM_PLUGINS
    GTEST_SKIP() << "a cross build cannot load this machine's plug-ins";
#endif
    const std::string zam = "/usr/lib/clap/ZamEQ2.clap";
    if (!std::ifstream(zam).good()) {
        GTEST_SKIP() << zam << " is not installed (Debian: zam-plugins)";
    }
    test::TempDir dir;
    const auto signal = test::testSignal(1, 30000);
    test::writeAudio(dir / "in.wav", 1, 44100, signal);
    auto r = runTool({"in.wav", "flat.wav", "--plugin", zam, "--precision", "single"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    auto flat = audio::loadFile(dir / "flat.wav");
    ASSERT_TRUE(flat.ok());
    EXPECT_TRUE(flat->samples == signal) << "flat EQ changed the signal";

    const double gain = std::pow(10.0, -6.0 / 20.0);
    for (const char* blocks : {"512", "1,700,37,loop"}) {
        SCOPED_TRACE(blocks);
        r = runTool({"in.wav", "cut.wav", "--plugin", zam, "--param", "Master Gain=0.25", "--block",
                     blocks, "--overwrite"},
                    dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        auto cut = audio::loadFile(dir / "cut.wav");
        ASSERT_TRUE(cut.ok());
        ASSERT_EQ(cut->samples.size(), signal.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < signal.size(); ++i) {
            worst = std::max(worst, std::abs(cut->samples[i] - signal[i] * gain));
        }
        EXPECT_LT(worst, 1e-6);
    }
}

// The same plug-in as three builds of one source (zam-plugins ships ZamEQ2 as
// CLAP, VST3 and LV2), each through its own backend, with three controls away
// from their defaults: the outputs agree to float precision. They are not
// byte-identical: each build's framework turns the normalized value into its
// plain value (dB, Hz) in its own arithmetic, which moves the last bit of some
// samples (1.2e-7 at most here, on a signal of about 0.75).
TEST(RenderClap, ThirdPartyPluginAgreesWithItsLv2AndVst3Builds) {
#ifndef KAVRO_HOSTS_SYSTEM_PLUGINS
    GTEST_SKIP() << "a cross build cannot load this machine's plug-ins";
#endif
    const std::string builds[] = {"/usr/lib/lv2/ZamEQ2.lv2", "/usr/lib/clap/ZamEQ2.clap",
                                  "/usr/lib/vst3/ZamEQ2.vst3"};
    for (const std::string& build : builds) {
        if (!std::filesystem::exists(build)) {
            GTEST_SKIP() << build << " is not installed (Debian: zam-plugins)";
        }
    }
    test::TempDir dir;
    const auto signal = test::testSignal(1, 30000);
    test::writeAudio(dir / "in.wav", 1, 44100, signal);
    std::vector<std::vector<double>> outputs;
    for (const std::string& build : builds) {
        SCOPED_TRACE(build);
        // Boost/Cut 1 up, Frequency 1 low, Master Gain a little down.
        auto r = runTool({"in.wav", "out.wav", "--plugin", build, "--param", "0=0.9", "--param",
                          "2=0.05", "--param", "10=0.45", "--precision", "single", "--block",
                          "1,700,37,loop", "--overwrite", "--quiet"},
                         dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        auto out = audio::loadFile(dir / "out.wav");
        ASSERT_TRUE(out.ok());
        ASSERT_EQ(out->samples.size(), signal.size());
        outputs.push_back(out->samples);
    }
    double changed = 0.0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        changed = std::max(changed, std::abs(outputs[0][i] - signal[i]));
    }
    EXPECT_GT(changed, 0.01) << "the settings must change the sound for the comparison to count";
    for (std::size_t b = 1; b < outputs.size(); ++b) {
        double worst = 0.0;
        for (std::size_t i = 0; i < signal.size(); ++i) {
            worst = std::max(worst, std::abs(outputs[b][i] - outputs[0][i]));
        }
        EXPECT_LT(worst, 1e-6) << builds[b] << " against " << builds[0];
    }
}

#endif
