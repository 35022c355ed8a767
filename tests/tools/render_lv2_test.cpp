// kavro-render through the LV2 edition: what it renders is what the VST 2.4
// edition renders for the same options, parameters are found by LV2 symbol
// and name, --compensate auto reads the latency port, --info lists the
// controls, and a missing or unknown plug-in is a plug-in error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "edition_render_cases.h"
#include "open_plugin.h"
#include "test_support.h"

using namespace kavro;
using test::runTool;
using test::with;

#if defined(KAVRO_LV2_BUNDLE) && defined(KAVRO_PLUGIN_PATH)

namespace {

// The build's bundle folder and its VST 2.4 module, both rendered from the same options below.
const std::string kBundle = KAVRO_LV2_BUNDLE;
const std::string kVst = KAVRO_PLUGIN_PATH;
// Runs the tool with LV2_PATH naming only the build tree's bundle folder, so
// URIs resolve there and nothing installed on the machine takes part.
const std::string kLv2Path = "export LV2_PATH='" KAVRO_LV2_PATH "'; ";

// One run's result together with the bytes of the file it wrote.
struct Rendered {
    test::RunResult run;
    std::string bytes;
};

// Renders dir's in.wav into output with --quiet and the given options, always under kLv2Path so
// URIs resolve to the build's bundle. The file is read whatever the status, so callers check
// run.status first.
Rendered renderThrough(const test::TempDir& dir, const std::string& plugin,
                       const std::vector<std::string>& options, const std::string& output) {
    Rendered r;
    r.run = runTool(with({"in.wav", output, "--plugin", plugin, "--quiet"}, options), dir.path,
                    kLv2Path);
    r.bytes = test::readFile(dir / output);
    return r;
}

}  // namespace

TEST(RenderLv2, SameFileAsThroughTheVstModuleInSinglePrecision) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 30000));
    int index = 0;
    // Each shared case is rendered three ways, through the VST module, the bundle folder and the
    // URI, into files numbered by case so that none overwrites another.
    for (const auto& options : test::editionRenderCases()) {
        SCOPED_TRACE(testing::PrintToString(options));
        const std::string n = std::to_string(index++);
        // All three use single precision, since the LV2 edition has no double precision.
        const auto single = with(options, {"--precision", "single"});
        const Rendered vst = renderThrough(dir, kVst, single, "vst" + n + ".wav");
        const Rendered bundle = renderThrough(dir, kBundle, single, "bundle" + n + ".wav");
        const Rendered uri = renderThrough(dir, "urn:quorla:kavro", single, "uri" + n + ".wav");
        ASSERT_EQ(vst.run.status, 0) << vst.run.err;
        ASSERT_EQ(bundle.run.status, 0) << bundle.run.err;
        ASSERT_EQ(uri.run.status, 0) << uri.run.err;
        // Byte equality covers the headers too; the decoded comparison below checks the sample
        // data directly.
        EXPECT_TRUE(bundle.bytes == vst.bytes) << "the files differ";
        EXPECT_TRUE(uri.bytes == vst.bytes) << "the files differ";

        auto a = audio::loadFile(dir / ("vst" + n + ".wav"));
        auto b = audio::loadFile(dir / ("bundle" + n + ".wav"));
        ASSERT_TRUE(a.ok() && b.ok());
        ASSERT_EQ(a->frames, b->frames);
        EXPECT_TRUE(a->samples == b->samples) << "the samples differ";
        // Each render must hold a sample above 0.01 in magnitude, except a case whose second
        // option is speed=0.
        const bool sound = std::any_of(a->samples.begin(), a->samples.end(),
                                       [](double v) { return std::abs(v) > 0.01; });
        EXPECT_TRUE(sound || options[1] == "speed=0") << "a comparison of silence shows nothing";
    }
}

// Without --precision the LV2 edition runs single precision with a note;
// asked for double explicitly, it is a plug-in error.
TEST(RenderLv2, SinglePrecisionOnlyAndSaidSo) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 5000));
    auto r = runTool({"in.wav", "out.wav", "--plugin", kBundle}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("note: the plug-in has no double-precision processing"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("single precision"), std::string::npos) << r.out;
    // The directory listing from before the failing run is handed to expectFailure, together with
    // the output path.
    const auto before = test::sortedEntries(dir);
    // Explicit double precision must fail as a plug-in error whose message mentions double
    // precision.
    r = runTool({"in.wav", "double.wav", "--plugin", kBundle, "--precision", "double"}, dir.path);
    test::expectFailure(r, test::kPlugin, "double precision", dir, before, dir / "double.wav");
}

// At speed 1.0 the edition is a plain delay of the 257 frames its latency
// port reports: auto compensation gives the input back, in line and whole.
// The VST 2.4 edition reports no delay, so auto changes nothing there.
TEST(RenderLv2, CompensateAutoReadsTheLatencyPort) {
    test::TempDir dir;
    const auto signal = test::testSignal(2, 20000);
    test::writeAudio(dir / "in.wav", 2, 44100, signal);
    // Blocks alternating between 100 and 3000 frames must not disturb the compensation.
    auto r = runTool({"in.wav", "out.wav", "--plugin", kBundle, "--param", "speed=1",
                      "--compensate", "auto", "--block", "100,3000,loop"},
                     dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // The summary reports the 257 frames taken from the latency port.
    EXPECT_NE(r.out.find("compensated     257 frames\n"), std::string::npos) << r.out;
    auto out = audio::loadFile(dir / "out.wav");
    ASSERT_TRUE(out.ok()) << out.error().message;
    ASSERT_EQ(out->frames, 20000) << "the input's length";
    // With the delay removed, the output equals the input sample for sample.
    EXPECT_TRUE(out->samples == signal) << "the input, in line";

    r = runTool(
        {"in.wav", "vst.wav", "--plugin", kVst, "--param", "speed=1", "--compensate", "auto"},
        dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // The VST 2.4 edition's summary has no compensated line at all.
    EXPECT_EQ(r.out.find("compensated"), std::string::npos) << r.out;
}

// Each way of naming a control sets that control: the same file as the VST
// 2.4 edition given the value by its own parameter name.
TEST(RenderLv2, ParamFindsControlsBySymbolNameAndIndex) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 20000));
    struct Case {
        std::string lv2Key;
        std::string vstSetting;
        std::string summary;  // the summary's line for it
    };
    // A symbol, a name in another case, and an index all reach the same control, and surrounding
    // spaces are trimmed; the summary quotes each control's index, name and value.
    const std::vector<Case> cases = {
        {"speed", "speed=0.5", "parameter       0 \"Speed\" = 0.5\n"},
        {"Speed", "speed=0.5", "parameter       0 \"Speed\" = 0.5\n"},
        {"0", "speed=0.5", "parameter       0 \"Speed\" = 0.5\n"},
        {"length", "length=0.5", "parameter       1 \"Length\" = 0.5\n"},
        {" LENGTH ", "length=0.5", "parameter       1 \"Length\" = 0.5\n"},
        {"1", "length=0.5", "parameter       1 \"Length\" = 0.5\n"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lv2Key);
        const std::string n = std::to_string(index++);
        auto lv2 = runTool(
            {"in.wav", "lv2" + n + ".wav", "--plugin", kBundle, "--param", c.lv2Key + "=0.5"},
            dir.path);
        ASSERT_EQ(lv2.status, 0) << lv2.err;
        EXPECT_NE(lv2.out.find(c.summary), std::string::npos) << lv2.out;
        // The VST render uses single precision so that its file can match the LV2 one byte for
        // byte.
        auto vst = runTool({"in.wav", "vst" + n + ".wav", "--plugin", kVst, "--param", c.vstSetting,
                            "--precision", "single", "--quiet"},
                           dir.path);
        ASSERT_EQ(vst.status, 0) << vst.err;
        EXPECT_TRUE(test::readFile(dir / ("lv2" + n + ".wav")) ==
                    test::readFile(dir / ("vst" + n + ".wav")))
            << "the files differ";
    }
    const auto before = test::sortedEntries(dir);
    // Keys that name no control: latency, in_l, and index 2, which is past the two controls; each
    // must be a usage error that mentions --param.
    for (const char* bad : {"latency=0.5", "in_l=0.5", "2=0.5"}) {
        auto r = runTool({"in.wav", "bad.wav", "--plugin", kBundle, "--param", bad}, dir.path);
        test::expectFailure(r, test::kUsage, "--param", dir, before, dir / "bad.wav");
    }
}

TEST(RenderLv2, InfoListsTheControls) {
    test::TempDir dir;
    // The bundle folder and the URI must both give every listed line.
    for (const std::string& plugin : {kBundle, std::string("urn:quorla:kavro")}) {
        SCOPED_TRACE(plugin);
        auto r =
            runTool({"--info", "--plugin", plugin, "--param", "speed=0.5"}, dir.path, kLv2Path);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string length = "\"Length\"  display \"0.125\"  label \"\"  value 0.125";
        for (const std::string& expected :
             {std::string("format          LV2\n"),
              std::string("URI             urn:quorla:kavro\n"),
              std::string("name            Kavro\n"), std::string("inputs          2\n"),
              std::string("outputs         2\n"), std::string("reported delay  257 frames\n"),
              std::string("parameters      2\n"),
              std::string("  0   name \"Speed\"  display \"0.5\"  label \"\"  value 0.5  symbol "
                          "\"speed\"\n"),
              "  1   name " + length + "  symbol \"length\"\n",
              std::string("\"Half-Speed Stutter\"")}) {
            EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
        }
        // The latency port is left out of the listing entirely.
        EXPECT_EQ(r.out.find("latency"), std::string::npos)
            << "the latency output is no parameter\n"
            << r.out;
    }
}

// Broken bundles too: one line naming the bundle and the cause, none of what
// the LV2 library prints on the way.
TEST(RenderLv2, MissingOrUnknownPluginIsAPluginError) {
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 1000));
    // Three broken bundles are built: Empty.lv2 has no manifest, Garbage.lv2's manifest does not
    // parse, and NoBinary.lv2 declares a plug-in whose binary file is absent. Missing.lv2 is never
    // created.
    ASSERT_EQ(::mkdir((dir / "Empty.lv2").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "Garbage.lv2").c_str(), 0755), 0);
    std::ofstream(dir / "Garbage.lv2/manifest.ttl") << "this is not { turtle\n";
    ASSERT_EQ(::mkdir((dir / "NoBinary.lv2").c_str(), 0755), 0);
    std::ofstream(dir / "NoBinary.lv2/manifest.ttl")
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "<urn:kavro:test:no-binary> a lv2:Plugin ; lv2:binary <gone.so> ;\n"
           "  <http://usefulinc.com/ns/doap#name> \"No binary\" ;\n"
           "  lv2:port [ a lv2:AudioPort , lv2:OutputPort ; lv2:index 0 ;\n"
           "    lv2:symbol \"out\" ; lv2:name \"Out\" ] .\n";
    const auto before = test::sortedEntries(dir);
    struct Case {
        std::string plugin;
        std::string fragment;
    };
    // Each expected message names the bundle or URI and the cause; for the garbled manifest it
    // includes the manifest's path followed by :1:.
    const std::vector<Case> cases = {
        {dir / "Missing.lv2", "plug-in not found: " + dir / "Missing.lv2" + ": no bundle folder"},
        {dir / "Empty.lv2", "not an LV2 bundle"},
        {"urn:quorla:no-such-plugin", "no LV2 plug-in of that URI"},
        {"http://example.invalid/plugins/none", "no LV2 plug-in of that URI"},
        {dir / "Garbage.lv2", "plug-in not found: " + dir / "Garbage.lv2" +
                                  ": bad metadata in manifest.ttl: " + dir.path +
                                  "/Garbage.lv2/manifest.ttl:1:"},
        {dir / "NoBinary.lv2", "library not found: urn:kavro:test:no-binary: the binary " +
                                   dir.path + "/NoBinary.lv2/gone.so is missing (bundle " +
                                   dir.path + "/NoBinary.lv2/)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plugin);
        // A render and --info must both fail as plug-in errors with the same fragment, each
        // checked against the listing taken before.
        for (const auto& args :
             {std::vector<std::string>{"in.wav", "out.wav"}, std::vector<std::string>{"--info"}}) {
            auto r = runTool(with(args, {"--plugin", c.plugin}), dir.path, kLv2Path);
            test::expectFailure(r, test::kPlugin, c.fragment, dir, before, dir / "out.wav");
        }
    }
}

// What each kind of name opens as.
TEST(OpenPlugin, FormatFollowsWhatIsNamed) {
    test::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "plain").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "Other.lv2").c_str(), 0755), 0);
    // A file whose name contains a colon, used below to show that a colon alone does not make a
    // name open as LV2.
    std::ofstream(dir / "odd:name.so") << "a file whose name holds a colon\n";
    using host::PluginFormat;
    struct Case {
        std::string plugin;
        PluginFormat format;
    };
    // Bundle paths with or without a trailing slash and any folder ending in .lv2, present or not,
    // open as LV2, as do URIs. Other paths, including the .so with a colon, a drive-letter Windows
    // path, a missing file and the empty string, open as VST 2.4.
    const std::vector<Case> cases = {
        {kBundle, PluginFormat::Lv2},
        {kBundle + "/", PluginFormat::Lv2},
        {dir / "Other.lv2", PluginFormat::Lv2},
        {dir / "Gone.lv2", PluginFormat::Lv2},
        {"urn:quorla:kavro", PluginFormat::Lv2},
        {"http://example.invalid/plugin", PluginFormat::Lv2},
        {kVst, PluginFormat::Vst2},
        {dir / "plain", PluginFormat::Vst2},
        {dir / "odd:name.so", PluginFormat::Vst2},
        {"C:\\Plugins\\Kavro.dll", PluginFormat::Vst2},
        {dir / "missing.so", PluginFormat::Vst2},
        {"", PluginFormat::Vst2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::formatOf(c.plugin), c.format) << c.plugin;
    }
}

#endif
