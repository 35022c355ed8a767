// The built kavro-render tool, run as a subprocess: end to end through Kavro,
// --info, --demo, a third-party plug-in, and every kind of bad input.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"
#include "vst2_instance.h"

using namespace kavro;
using test::runTool;

namespace {

using test::expectFailure;
using test::kInput;
using test::kOutput;
using test::kPlugin;
using test::kUsage;

#ifdef KAVRO_PLUGIN_PATH
// This is the Kavro module when it is built, else the test gain plug-in, so the bad-input cases
// run in both builds.
const std::string kKavro = KAVRO_PLUGIN_PATH;
#else
const std::string kKavro = KAVRO_TEST_GAIN_PATH;
#endif

}  // namespace

// Each case runs the tool, and expectFailure is given the exit status, the message fragment, the
// sorted listing taken before the runs, and the output path to check against.
TEST(RenderCli, BadInputOfEveryKind) {
    test::TempDir dir;
    const auto signal = test::testSignal(2, 4000);
    test::writeAudio(dir / "in.wav", 2, 44100, signal);
    test::writeAudio(dir / "three.wav", 3, 44100, test::testSignal(3, 100));
    test::writeAudio(dir / "mono.wav", 1, 44100, test::testSignal(1, 100));
    // Above what FLAC holds (655350 Hz); a rate a WAV holds.
    test::writeAudio(dir / "hirate.wav", 2, 700000, test::testSignal(2, 100));
    auto withNan = signal;
    // Index 2001 of interleaved stereo is frame 1000, right channel. An infinity there must be
    // rejected as "non-finite".
    withNan[2001] = std::numeric_limits<double>::infinity();
    test::writeAudio(dir / "nan.wav", 2, 44100, withNan);
    // This is a well-formed file with zero frames, unlike empty.wav below, which has zero bytes.
    test::writeAudio(dir / "noframes.wav", 2, 44100, {});
    std::ofstream(dir / "empty.wav").close();
    std::ofstream(dir / "text.wav") << "this is not audio, only text\n";
    // Its contents are checked after all cases to show that refusing it did not overwrite it.
    std::ofstream(dir / "exists.wav") << "keep me";
    std::ofstream(dir / "notalib.so") << "not a library\n";
    ::mkdir((dir / "adir").c_str(), 0755);
    // The listing is sorted so that comparing it does not depend on directory order.
    auto before = dir.entries();
    std::sort(before.begin(), before.end());

    const std::string out = dir / "out.wav";
    // The joined --plugin= form, placed last, lets each usage case name a valid plug-in while
    // testing another option.
    const std::string p = "--plugin=" + kKavro;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        // usage
        {{"in.wav"}, kUsage, "INPUT OUTPUT"},
        {{}, kUsage, "INPUT OUTPUT"},
        {{"in.wav", "out.wav", "--block", "0", p}, kUsage, "--block 0"},
        {{"in.wav", "out.wav", "--block", "random:x", p}, kUsage, "--block"},
        {{"in.wav", "out.wav", "--param", "speed=2", p}, kUsage, "from 0 to 1"},
        {{"in.wav", "out.wav", "--param", "speed", p}, kUsage, "NAME=VALUE"},
        {{"in.wav", "out.wav", "--param", "nosuch=0.5", p}, kUsage, "no such parameter"},
        {{"in.wav", "out.wav", "--param", "7=0.5", p}, kUsage, "no parameter with that index"},
        {{"in.wav", "out.wav", "--param", "speed=2:0.5,1:0.5", p}, kUsage, "must not decrease"},
        {{"in.wav", "out.wav", "--precision", "quad", p}, kUsage, "--precision"},
        {{"in.wav", "out.wav", "--format", "mp3", p}, kUsage, "--format"},
        {{"in.wav", "out.wav", "--tail", "-1", p}, kUsage, "--tail"},
        {{"in.wav", "out.wav", "--tail", "abc", p}, kUsage, "--tail"},
        {{"in.wav", "out.wav", "--bogus", p}, kUsage, "--bogus"},
        {{"in.wav", "out.flac", "--format", "float", p}, kUsage, "holds pcm24, pcm16"},
        {{"--info", "in.wav", p}, kUsage, "--info"},
        {{"hirate.wav", "out.flac", p}, kUsage, "up to 655350 Hz"},
        // an empty value, for every option that takes one
        {{"in.wav", "out.wav", "--tail", "", p}, kUsage, "--tail"},
        {{"in.wav", "out.wav", "--compensate", "", p}, kUsage, "--compensate"},
        {{"in.wav", "out.wav", "--plugin", ""}, kUsage, "--plugin"},
        {{"in.wav", "out.wav", "--param", "", p}, kUsage, "--param"},
        {{"in.wav", "out.wav", "--block", "", p}, kUsage, "--block"},
        {{"in.wav", "out.wav", "--precision", "", p}, kUsage, "--precision"},
        {{"in.wav", "out.wav", "--format", "", p}, kUsage, "--format"},
        {{"in.wav", "", p}, kUsage, "empty"},
        // input
        {{"missing.wav", "out.wav", p}, kInput, "missing.wav"},
        {{"text.wav", "out.wav", p}, kInput, "text.wav"},
        {{"empty.wav", "out.wav", p}, kInput, "empty.wav"},
        {{"noframes.wav", "out.wav", p}, kInput, "no audio frames"},
        {{"adir", "out.wav", p}, kInput, "adir: it is a directory"},
        {{"three.wav", "out.wav", p}, kInput, "3 channels"},
        {{"nan.wav", "out.wav", p}, kInput, "non-finite"},
        // plug-in
        {{"in.wav", "out.wav", "--plugin", dir / "nothing.so"}, kPlugin, "library not found"},
        {{"in.wav", "out.wav", "--plugin", dir / "notalib.so"}, kPlugin, "not a loadable library"},
        {{"in.wav", "out.wav", "--plugin", KAVRO_TEST_NO_ENTRY_PATH},
         kPlugin,
         "entry point missing"},
        {{"in.wav", "out.wav", "--plugin", KAVRO_TEST_REFUSE_PATH}, kPlugin, "creation refused"},
        {{"in.wav", "out.wav", "--plugin", KAVRO_TEST_PICKY_PATH}, kPlugin, "creation refused"},
        {{"in.wav", "out.wav", "--plugin", KAVRO_TEST_BAD_MAGIC_PATH}, kPlugin, "bad magic"},
        {{"--info", "--plugin", KAVRO_TEST_REFUSE_PATH}, kPlugin, "creation refused"},
        {{"mono.wav", "out.wav", "--precision", "double", "--plugin", KAVRO_TEST_MONO_PATH},
         kPlugin,
         "double precision"},
        // output
        {{"in.wav", "exists.wav", p}, kOutput, "--overwrite"},
        {{"in.wav", "adir", p}, kOutput, "is a directory"},
        {{"in.wav", "nodir/out.wav", p}, kOutput, "nodir"},
    };
    // The arguments are joined with spaces for the trace so that a failing case can be identified.
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        auto r = runTool(c.args, dir.path);
        expectFailure(r, c.status, c.fragment, dir, before, out);
    }
    // The exists.wav case must refuse without --overwrite and leave the file as it was.
    EXPECT_EQ(test::readFile(dir / "exists.wav"), "keep me");
}

TEST(RenderCli, SpeedOneIsTheInputDelayedBy257BitForBit) {
#ifndef KAVRO_PLUGIN_PATH
    GTEST_SKIP() << "the Kavro module is not part of this build";
#else
    test::TempDir dir;
    const auto signal = test::testSignal(2, 50000);
    // A rate of 48000 Hz checks that the output keeps the input's rate rather than a default.
    test::writeAudio(dir / "in.wav", 2, 48000, signal);
    auto r = runTool({"in.wav", "out.wav", "--param", "speed=1.0"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frames read     50000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames written  50000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x real-time"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("peak"), std::string::npos);
    EXPECT_NE(r.out.find("RMS"), std::string::npos);
    EXPECT_NE(r.out.find("Kavro"), std::string::npos);
    auto out = audio::loadFile(dir / "out.wav");
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out->sampleRate, 48000) << "the output keeps the input's rate";
    EXPECT_EQ(out->channels, 2);
    ASSERT_EQ(out->frames, 50000);
    // 257 frames of two interleaved channels are 514 samples of silence.
    for (std::size_t i = 0; i < std::size_t{2} * 257; ++i) {
        ASSERT_EQ(out->samples[i], 0.0) << i;
    }
    for (std::size_t i = std::size_t{2} * 257; i < out->samples.size(); ++i) {
        // Output sample i is input sample i - 514, that is, the same channel 257 frames earlier.
        ASSERT_EQ(out->samples[i], signal[i - std::size_t{2} * 257]) << i;
    }

    // The same through a block pattern, single precision and a tail.
    r = runTool({"in.wav", "out2.wav", "--block", "1,1024,loop", "--precision", "single", "--tail",
                 "0.01", "--quiet"},
                dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "--quiet prints nothing";
    auto out2 = audio::loadFile(dir / "out2.wav");
    ASSERT_TRUE(out2.ok());
    // A tail of 0.01 s at 48000 Hz adds 480 frames.
    ASSERT_EQ(out2->frames, 50000 + 480);
    // The first 100000 samples must match the earlier render despite the one-frame blocks, single
    // precision and no --param.
    EXPECT_TRUE(std::equal(out->samples.begin(), out->samples.end(), out2->samples.begin()));

    // An existing output is replaced with --overwrite only.
    r = runTool({"in.wav", "out2.wav", "--quiet"}, dir.path);
    // out2.wav now exists, so without --overwrite the run is an output error.
    EXPECT_EQ(r.status, kOutput);
    r = runTool({"in.wav", "out2.wav", "--quiet", "--overwrite", "--format", "pcm16"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    auto out3 = audio::loadFile(dir / "out2.wav");
    ASSERT_TRUE(out3.ok());
    EXPECT_EQ(out3->frames, 50000);
    // At pcm16 the sample at frame 1000, left channel, should be the input from frame 743, within
    // one 16-bit step of 1/32768.
    EXPECT_NEAR(out3->samples[std::size_t{2} * 1000], signal[std::size_t{2} * (1000 - 257)],
                1.0 / 32768);
#endif
}

TEST(RenderCli, MonoInputFeedsBothInputsAndLoudInputClipsInPcm) {
#ifndef KAVRO_PLUGIN_PATH
    GTEST_SKIP() << "the Kavro module is not part of this build";
#else
    test::TempDir dir;
    std::vector<double> mono(3000);
    for (int i = 0; i < 3000; ++i) {
        // An amplitude of 1.5 exceeds full scale, so pcm24 output must clip it.
        mono[i] = 1.5 * std::sin(i * 0.05);
    }
    test::writeAudio(dir / "mono.wav", 1, 22050, mono);
    auto r = runTool({"mono.wav", "out.wav", "--format", "pcm24", "--quiet"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = audio::loadFile(dir / "out.wav");
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->channels, 2);
    EXPECT_EQ(out->sampleRate, 22050);
    // The check starts at frame 257, after the delay, and both output channels must carry the one
    // mono input.
    for (std::size_t i = 257; i < 3000; ++i) {
        EXPECT_EQ(out->samples[2 * i], out->samples[2 * i + 1]);
        EXPECT_LE(std::abs(out->samples[2 * i]), 1.0) << "clipped, not wrapped";
    }
#endif
}

TEST(RenderCli, InfoListsIdentificationAndParameters) {
#ifndef KAVRO_PLUGIN_PATH
    GTEST_SKIP() << "the Kavro module is not part of this build";
#else
    test::TempDir dir;
    // Without --plugin the tool loads Kavro.
    auto r = runTool({"--info"}, dir.path);  // the default plug-in: Kavro
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* expected :
         {"effect name     Kavro\n", "vendor          Quorla\n", "product         Kavro\n",
          "vendor version  1001\n", "unique id       'QKvr'", "inputs          2\n",
          "outputs         2\n", "CanDoubleReplacing", "parameters      2\n",
          "0   name \"SPEED x \"  display \"", "label \" \"",
          "1   name \"LENGTH \"  display \"4608\"  label \"samples\""}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    }
    // The speed display is not fixed in the list above, so the test asks an instance created
    // directly for its default display text.
    auto kavro = host::Vst2Instance::create(KAVRO_PLUGIN_PATH, host::Settings{});
    ASSERT_TRUE(kavro.ok());
    EXPECT_NE(r.out.find("display \"" + kavro->paramDisplay(0) + "\""), std::string::npos);
#endif
}

TEST(RenderCli, DemoWritesItsFile) {
#ifndef KAVRO_PLUGIN_PATH
    GTEST_SKIP() << "the Kavro module is not part of this build";
#else
    test::TempDir dir;
    auto r = runTool({"--demo"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kavro-demo.wav"), std::string::npos);
    EXPECT_NE(r.out.find("x real-time"), std::string::npos);
    auto out = audio::loadFile(dir / "kavro-demo.wav");
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->channels, 2);
    // More than 3 seconds at 44100 Hz.
    EXPECT_GT(out->frames, 44100 * 3);
    r = runTool({"--demo", "other.wav", "--quiet"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(test::exists(dir / "other.wav"));
    r = runTool({"--demo", "--quiet"}, dir.path);
    // The default demo file from the first run already exists, and --demo does not replace it.
    EXPECT_EQ(r.status, kOutput) << "the demo output exists";
#endif
}

TEST(RenderCli, ThirdPartyPlugin) {
    const std::string path = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
    if (!test::exists(path)) {
        GTEST_SKIP() << "dragonfly-reverb-vst is not installed (" << path << " absent)";
    }
    test::TempDir dir;
    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 22050));
    auto r = runTool({"in.wav", "out.wav", "--plugin", path, "--tail", "0.5"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = audio::loadFile(dir / "out.wav");
    ASSERT_TRUE(out.ok()) << out.error().message;
    // A tail of 0.5 s at 44100 Hz adds 22050 frames to the 22050 frames read.
    EXPECT_EQ(out->frames, 22050 + 22050);
    EXPECT_EQ(out->channels, 2);
    r = runTool({"--info", "--plugin", path}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Dragonfly"), std::string::npos) << r.out;
}

TEST(RenderCli, InfoShowsTheDisplaysOfTheGivenSettings) {
#ifndef KAVRO_PLUGIN_PATH
    GTEST_SKIP() << "the Kavro module is not part of this build";
#else
    test::TempDir dir;
    auto kavro = host::Vst2Instance::create(KAVRO_PLUGIN_PATH, host::Settings{});
    ASSERT_TRUE(kavro.ok());
    const std::string atDefault = kavro->paramDisplay(0);
    kavro->setParameter(0, 0.5f);
    const std::string atHalf = kavro->paramDisplay(0);
    // If half speed showed the same text as the default, the search below could pass without
    // --param having any effect.
    ASSERT_NE(atHalf, atDefault) << "the case needs a display that changes";
    auto r = runTool({"--info", "--param", "speed=0.5"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("name \"SPEED x \"  display \"" + atHalf + "\""), std::string::npos)
        << r.out;
    r = runTool({"--info", "--param", "speed=0.5", "--param", "0=0.2"}, dir.path);
    // "speed" and index 0 name the same parameter, so giving both is a usage error.
    EXPECT_EQ(r.status, kUsage) << "the same parameter twice";
#endif
}

TEST(RenderCli, VersionAndTheSettingsInTheSummary) {
    test::TempDir dir;
    auto r = runTool({"--version"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind at position 0 returns 0 only when the output starts with "kavro-render ".
    EXPECT_EQ(r.out.rfind("kavro-render ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find_first_of("0123456789"), std::string::npos) << r.out;

    test::writeAudio(dir / "in.wav", 2, 44100, test::testSignal(2, 1000));
    r = runTool({"in.wav", "out.wav", "--plugin", KAVRO_TEST_GAIN_PATH, "--param", "gain=0.25"},
                dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("parameter       0 \"Gain\" = 0.25\n"), std::string::npos) << r.out;
    // With no --format, the summary names a WAV in float.
    EXPECT_NE(r.out.find("WAV, float"), std::string::npos) << r.out;

    // Automation is summarized as its points, seconds:value, in order.
    r = runTool({"in.wav", "out.wav", "--overwrite", "--plugin", KAVRO_TEST_GAIN_PATH, "--param",
                 "gain=0:0.25,0.01:1,0.015:0.5"},
                dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("parameter       0 \"Gain\" = 0:0.25,0.01:1,0.015:0.5\n"),
              std::string::npos)
        << r.out;
}

TEST(RenderCli, CompensationLinesTheOutputUpWithTheInput) {
#ifndef KAVRO_PLUGIN_PATH
    GTEST_SKIP() << "the Kavro module is not part of this build";
#else
    test::TempDir dir;
    const auto signal = test::testSignal(2, 20000);
    test::writeAudio(dir / "in.wav", 2, 44100, signal);
    // Compensating 257 frames removes Kavro's delay, so the output has exactly the input's 20000
    // frames, sample for sample.
    auto r = runTool({"in.wav", "out.wav", "--param", "speed=1", "--compensate", "257", "--block",
                      "100,3000,loop", "--quiet"},
                     dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = audio::loadFile(dir / "out.wav");
    ASSERT_TRUE(out.ok()) << out.error().message;
    ASSERT_EQ(out->frames, 20000) << "the input's length";
    EXPECT_TRUE(out->samples == signal) << "the input, in line";

    // Kavro reports no delay: auto compensates nothing.
    r = runTool({"in.wav", "auto.wav", "--param", "speed=1", "--compensate", "auto", "--quiet"},
                dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    auto automatic = audio::loadFile(dir / "auto.wav");
    ASSERT_TRUE(automatic.ok());
    ASSERT_EQ(automatic->frames, 20000);
    // Auto compensates nothing here, so the input's first sample appears at index 514, frame 257,
    // left channel.
    EXPECT_EQ(automatic->samples[std::size_t{2} * 257], signal[0]);
#endif
}
