// kavro-render through third-party LV2 plug-ins from Debian packages: each
// renders a known signal; where lv2apply can host the plug-in too, the two
// outputs are the same samples (kavro-render run in blocks of 1 frame, as
// lv2apply runs); where only this host can (the plug-in needs options, the
// URID map or atom ports), the render is whole and sound. Sidechain inputs
// get silence, what a plug-in logs becomes a note, and a unit the plug-in
// describes without a symbol prints no label.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"

using namespace kavro;
using test::runTool;

namespace {

// Installed plug-ins only, wherever LV2 hosts look by default. They are not
// ours, and what they leave allocated when unloaded can be traced to no
// module, so leak checking (sanitizer builds only) is off for these runs.
const std::string kSystemPath =
    "unset LV2_PATH; export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"; ";
constexpr int kRate = 48000;
constexpr int kFrames = 12000;

// The file's channel for each of lv2apply's inputs (it feeds every audio
// input, sidechains included, in port order); -1 is silence.
using Layout = std::vector<int>;

struct Compared {
    const char* uri;
    int channels;                       // of the input kavro-render reads
    std::vector<std::string> params;    // kavro-render's, normalized
    std::vector<std::string> controls;  // lv2apply's, the same values plain
    Layout layout;
};

// The input rearranged for lv2apply: one channel per layout entry.
std::vector<double> arranged(const std::vector<double>& input, int channels, const Layout& layout) {
    std::vector<double> out;
    const auto frames = input.size() / static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        for (int source : layout) {
            out.push_back(source < 0 ? 0.0
                                     : input[i * static_cast<std::size_t>(channels) + source]);
        }
    }
    return out;
}

int lv2apply(const test::TempDir& dir, const std::string& input, const std::string& output,
             const std::vector<std::string>& controls, const std::string& uri) {
    std::string command = kSystemPath + "cd " + test::quote(dir.path) +
                          " && '" LV2APPLY_PROGRAM "' -i " + test::quote(input) + " -o " +
                          test::quote(output);
    for (std::size_t k = 0; k + 1 < controls.size(); k += 2) {
        command += " -c " + test::quote(controls[k]) + " " + test::quote(controls[k + 1]);
    }
    command += " " + test::quote(uri) + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

std::vector<std::string> renderArgs(const std::string& uri, const std::vector<std::string>& params,
                                    const std::string& output) {
    std::vector<std::string> args = {"in.wav", output, "--plugin", uri, "--quiet", "--block", "1"};
    for (const auto& p : params) {
        args.insert(args.end(), {"--param", p});
    }
    return args;
}

double rms(const std::vector<double>& samples) {
    double sum = 0.0;
    for (double s : samples) {
        sum += s * s;
    }
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<Compared> comparedCases() {
    std::vector<Compared> cases;
#ifdef KAVRO_HAVE_SWH_LV2
    cases.push_back(
        {"http://plugin.org.uk/swh-plugins/plate", 1, {"wet=0.5"}, {"wet", "0.5"}, {0}});
    cases.push_back({"http://plugin.org.uk/swh-plugins/sc4",
                     2,
                     {"threshold=0.5", "ratio=0.5"},
                     {"threshold", "-15", "ratio", "10.5"},
                     {0, 1}});
#endif
#ifdef KAVRO_HAVE_X42_PLUGINS
    cases.push_back({"http://gareus.org/oss/lv2/darc#stereo",
                     2,
                     {"threshold=0.5", "Ratio=1"},
                     {"threshold", "-30", "Ratio", "1"},
                     {0, 1}});
#endif
#ifdef KAVRO_HAVE_ARDOUR_LV2
    cases.push_back({"urn:ardour:a-reverb",
                     2,
                     {"blend=0.5", "roomsz=0.5"},
                     {"blend", "0.5", "roomsz", "0.75"},
                     {0, 1}});
#endif
    return cases;
}

}  // namespace

// lv2apply and kavro-render give the same samples for the same settings.
TEST(RenderLv2ThirdParty, SameOutputAsLv2apply) {
    const auto cases = comparedCases();
    if (cases.empty()) {
        GTEST_SKIP() << "none of the packages lv2apply can host is installed";
    }
    for (const Compared& c : cases) {
        SCOPED_TRACE(c.uri);
        test::TempDir dir;
        const auto input = test::testSignal(c.channels, kFrames);
        test::writeAudio(dir / "in.wav", c.channels, kRate, input);
        test::writeAudio(dir / "apply-in.wav", static_cast<int>(c.layout.size()), kRate,
                         arranged(input, c.channels, c.layout));
        ASSERT_EQ(lv2apply(dir, "apply-in.wav", "apply.wav", c.controls, c.uri), 0);
        const auto r = runTool(renderArgs(c.uri, c.params, "out.wav"), dir.path, kSystemPath);
        ASSERT_EQ(r.status, 0) << r.err;
        auto ours = audio::loadFile(dir / "out.wav");
        auto theirs = audio::loadFile(dir / "apply.wav");
        ASSERT_TRUE(ours.ok() && theirs.ok());
        ASSERT_EQ(ours->frames, kFrames);
        ASSERT_EQ(ours->frames, theirs->frames);
        EXPECT_TRUE(ours->samples == theirs->samples) << "the samples differ";
        EXPECT_GT(rms(ours->samples), 0.01) << "a comparison of silence shows nothing";
    }
}

#ifdef KAVRO_HAVE_SWH_LV2
// swh's sc3 keys its compressor from its sidechain input (chain balance 1).
// kavro-render feeds that input silence, so nothing is compressed: lv2apply
// given a silent key agrees sample for sample, and one keyed by the signal
// itself (what feeding the file there would do) compresses.
TEST(RenderLv2ThirdParty, SidechainGetsSilenceWithANote) {
    const std::string uri = "http://plugin.org.uk/swh-plugins/sc3";
    test::TempDir dir;
    const auto input = test::testSignal(2, kFrames);
    test::writeAudio(dir / "in.wav", 2, kRate, input);
    test::writeAudio(dir / "silent-key.wav", 3, kRate, arranged(input, 2, {-1, 0, 1}));
    test::writeAudio(dir / "keyed.wav", 3, kRate, arranged(input, 2, {0, 0, 1}));
    const std::vector<std::string> controls = {"chain_bal", "1",     "threshold",
                                               "-15",       "ratio", "5.5"};
    ASSERT_EQ(lv2apply(dir, "silent-key.wav", "silent.wav", controls, uri), 0);
    ASSERT_EQ(lv2apply(dir, "keyed.wav", "keyed-out.wav", controls, uri), 0);
    auto args = renderArgs(uri, {"chain_bal=1", "threshold=0.5", "ratio=0.5"}, "out.wav");
    args.erase(std::find(args.begin(), args.end(), "--quiet"));
    const auto r = runTool(args, dir.path, kSystemPath);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("note: " + uri + ": sidechain input \"sidechain\" fed silence"),
              std::string::npos)
        << r.err;
    auto ours = audio::loadFile(dir / "out.wav");
    auto silent = audio::loadFile(dir / "silent.wav");
    auto keyed = audio::loadFile(dir / "keyed-out.wav");
    ASSERT_TRUE(ours.ok() && silent.ok() && keyed.ok());
    EXPECT_TRUE(ours->samples == silent->samples) << "not what a silent sidechain gives";
    EXPECT_LT(rms(keyed->samples), 0.9 * rms(ours->samples)) << "the key changes nothing here";

    const auto info = runTool({"--info", "--plugin", uri}, dir.path, kSystemPath);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("main inputs     \"left_in\", \"right_in\"\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("sidechain       \"sidechain\" (fed silence)\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("inputs          2\n"), std::string::npos) << info.out;
}
#endif

// Plug-ins lv2apply refuses (they need options, the URID map, atom ports):
// each renders the whole input, finite, at the level its settings give (a
// compressor far down, a maximizer up, an equalizer near the level it was given).
TEST(RenderLv2ThirdParty, PluginsThatNeedHostFeaturesRender) {
    struct Case {
        const char* uri;
        std::vector<std::string> params;
        double least, most;  // output RMS over input RMS lies between these
    };
    std::vector<Case> cases;
#ifdef KAVRO_HAVE_ZAM_PLUGINS
    cases.push_back({"urn:zamaudio:ZamCompX2", {"thr=0", "rat=1"}, 0.01, 0.2});
    cases.push_back({"urn:zamaudio:ZaMaximX2", {"thresh=0.5"}, 1.1, 2.0});
#endif
#ifdef KAVRO_HAVE_X42_PLUGINS
    cases.push_back({"http://gareus.org/oss/lv2/fil4#stereo", {}, 0.7, 1.1});
#endif
    if (cases.empty()) {
        GTEST_SKIP() << "neither zam-plugins nor x42-plugins is installed";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        test::TempDir dir;
        const auto input = test::testSignal(2, kFrames);
        test::writeAudio(dir / "in.wav", 2, kRate, input);
        auto args = renderArgs(c.uri, c.params, "out.wav");
        args.erase(std::find(args.begin(), args.end(), "1"));
        args.erase(std::find(args.begin(), args.end(), "--block"));
        const auto r = runTool(args, dir.path, kSystemPath);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
        auto out = audio::loadFile(dir / "out.wav");
        ASSERT_TRUE(out.ok());
        ASSERT_EQ(out->frames, kFrames);
        EXPECT_TRUE(std::all_of(out->samples.begin(), out->samples.end(),
                                [](double v) { return std::isfinite(v); }));
        const double ratio = rms(out->samples) / rms(input);
        EXPECT_GE(ratio, c.least);
        EXPECT_LE(ratio, c.most);
    }
}

#ifdef KAVRO_HAVE_X42_PLUGINS
// What a plug-in logs is a note on stderr, one line, never its own output:
// zeroconvolv logs that a block length of 1 is too short.
TEST(RenderLv2ThirdParty, WhatAPluginLogsIsANote) {
    const std::string uri = "http://gareus.org/oss/lv2/zeroconvolv#CfgStereo";
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, kRate, test::testSignal(2, 4000));
    auto args = renderArgs(uri, {}, "out.wav");
    args.erase(std::find(args.begin(), args.end(), "--quiet"));
    const auto r = runTool(args, dir.path, kSystemPath);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("note: " + uri + " logged: Buffer size 1 is too small, using 64.\n"),
              std::string::npos)
        << r.err;
    for (std::size_t at = 0; at < r.err.size();) {
        const auto end = r.err.find('\n', at);
        const std::string line = r.err.substr(at, end - at);
        EXPECT_EQ(line.rfind("note: ", 0), 0u) << "a raw line: " << line;
        at = end + 1;
    }
}
#endif

// A unit the plug-in describes itself without a symbol (a blank node, whose
// text is an internal id) prints no label; the vocabulary's units print
// theirs.
TEST(RenderLv2ThirdParty, UnitsWithoutASymbolPrintNoLabel) {
    std::vector<std::string> uris;
#ifdef KAVRO_HAVE_ZAM_PLUGINS
    uris.push_back("urn:zamaudio:ZamComp");
#endif
#ifdef KAVRO_HAVE_ARDOUR_LV2
    uris.push_back("urn:ardour:a-comp");
#endif
    if (uris.empty()) {
        GTEST_SKIP() << "neither zam-plugins nor Ardour's plug-ins are installed";
    }
    for (const std::string& uri : uris) {
        SCOPED_TRACE(uri);
        test::TempDir dir;
        const auto r = runTool({"--info", "--plugin", uri}, dir.path, kSystemPath);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("name \"Ratio\"  display \"4\"  label \"\"  value"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("name \"Attack\"  display \"10 ms\"  label \"ms\""), std::string::npos)
            << r.out;
    }
}
