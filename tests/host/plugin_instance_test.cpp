// What every backend shares, through openPlugin: a block's frame count is
// checked against the block size the same way in each format, plug-ins with
// more channels than a host takes are refused with the same error, and error
// texts stay on one line. A new format adds its rows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "open_plugin.h"

namespace {

using namespace kavro::host;

// Block size given to every plug-in in the frame test; the rows accept 0 to kBlock frames and
// refuse kBlock + 1 and -1.
constexpr std::int32_t kBlock = 64;

// One row gives the plug-in, the sample type to process in, the frame count to pass, and whether
// process() must report success.
struct FrameCase {
    const char* plugin;
    Precision precision;
    std::int32_t frames;
    bool processed;
};

// The KAVRO_TEST_PROBE_BUNDLE rows exist only when the LV2 probe is built; the mono row asks for
// double precision, which that module lacks, so even one frame must be refused.
const FrameCase kFrameCases[] = {
    {KAVRO_TEST_GAIN_PATH, Precision::Single, 0, true},
    {KAVRO_TEST_GAIN_PATH, Precision::Single, kBlock, true},
    {KAVRO_TEST_GAIN_PATH, Precision::Single, kBlock + 1, false},
    {KAVRO_TEST_GAIN_PATH, Precision::Single, -1, false},
    {KAVRO_TEST_GAIN_PATH, Precision::Double, kBlock, true},
    {KAVRO_TEST_GAIN_PATH, Precision::Double, kBlock + 1, false},
    {KAVRO_TEST_GAIN_PATH, Precision::Double, -1, false},
    {KAVRO_TEST_MONO_PATH, Precision::Double, 1, false},  // no double precision
#ifdef KAVRO_TEST_PROBE_BUNDLE
    {KAVRO_TEST_PROBE_BUNDLE, Precision::Single, 0, true},
    {KAVRO_TEST_PROBE_BUNDLE, Precision::Single, kBlock, true},
    {KAVRO_TEST_PROBE_BUNDLE, Precision::Single, kBlock + 1, false},
    {KAVRO_TEST_PROBE_BUNDLE, Precision::Single, -1, false},
    {KAVRO_TEST_PROBE_BUNDLE, Precision::Double, 1, false},  // LV2 is float only
#endif
};

// One block of kBlock + 1 frames per channel, in the sample type given, with
// the processed count checked against the plug-in's answer.
template <class Sample>
bool processBlock(PluginInstance& plugin, std::int32_t frames) {
    // One frame more than the block, so the kBlock + 1 row hands process() buffers that really
    // hold that many samples, and a backend that wrongly accepts it still stays inside them.
    const auto length = static_cast<std::size_t>(kBlock) + 1;
    std::vector<std::vector<Sample>> in(static_cast<std::size_t>(plugin.numInputs()),
                                        std::vector<Sample>(length, Sample(0.25)));
    std::vector<std::vector<Sample>> out(static_cast<std::size_t>(plugin.numOutputs()),
                                         std::vector<Sample>(length, Sample(0)));
    // The pointer arrays are filled only after in and out have stopped growing, so each data()
    // pointer stays valid through the call.
    std::vector<Sample*> inputs;
    std::vector<Sample*> outputs;
    inputs.reserve(in.size());
    outputs.reserve(out.size());
    for (auto& channel : in) {
        inputs.push_back(channel.data());
    }
    for (auto& channel : out) {
        outputs.push_back(channel.data());
    }
    return plugin.process(inputs.data(), outputs.data(), frames);
}

TEST(PluginInstance, EveryBackendChecksTheFrameCountAlike) {
    for (const FrameCase& c : kFrameCases) {
        // Each row opens a fresh instance with kBlock as the block size its frame count is checked
        // against, so earlier rows leave no state behind.
        auto opened = openPlugin(c.plugin, Settings{48000.0, kBlock});
        ASSERT_TRUE(opened) << opened.error().message;
        PluginInstance& plugin = **opened;
        // An unsupported precision falls back to Single while processBlock still uses the row's
        // sample type; the mono double row thus passes double buffers to a single-precision
        // instance and expects false.
        plugin.resume(plugin.supports(c.precision) ? c.precision : Precision::Single);
        const bool processed = c.precision == Precision::Single
                                   ? processBlock<float>(plugin, c.frames)
                                   : processBlock<double>(plugin, c.frames);
        EXPECT_EQ(processed, c.processed)
            << plugin.format() << " " << c.plugin << ", " << c.frames << " frames in "
            << (c.precision == Precision::Single ? "single" : "double") << " precision";
    }
}

TEST(PluginInstance, EveryBackendBoundsTheChannelsAlike) {
    struct Case {
        std::string plugin;
        bool opens;
        std::string message;  // when refused
    };
    // Held in a string so the expected message can splice in the path; LV2 messages name the
    // plug-in's URI instead.
    const std::string tooWide = KAVRO_TEST_TOO_WIDE_PATH;
    const Case cases[] = {
        {KAVRO_TEST_WIDEST_PATH, true, ""},
        {tooWide, false,
         "bad descriptor: " + tooWide + ": channel counts out of range (257 in, 257 out)"},
#ifdef KAVRO_TEST_PROBE_BUNDLE
        {KAVRO_TEST_PROBE_BUNDLE, true, ""},
        {KAVRO_TEST_WIDE_BUNDLE, false,
         "bad descriptor: urn:kavro:test:wide: channel counts out of range (257 in, 1 out)"},
#endif
    };
    for (const Case& c : cases) {
        auto opened = openPlugin(c.plugin, Settings{});
        // ASSERT stops the loop before error() is read from a result that opened when it should
        // not have.
        ASSERT_EQ(opened.ok(), c.opens) << c.plugin;
        if (!c.opens) {
            EXPECT_EQ(opened.error().kind, ErrorKind::BadDescriptor) << c.plugin;
            EXPECT_EQ(opened.error().message, c.message);
        }
    }
}

TEST(PluginInstance, ChannelBoundCoversBothSidesAndBothEnds) {
    struct Case {
        std::int64_t inputs;
        std::int64_t outputs;
        std::string problem;
    };
    // The messages print kMaxChannels + 1 as 257, so the bound is 256 on each side; zero passes,
    // and negative counts are reported as given rather than wrapped, which the 64-bit parameters
    // allow.
    const Case cases[] = {
        {0, 0, ""},
        {kMaxChannels, kMaxChannels, ""},
        {kMaxChannels + 1, 2, "channel counts out of range (257 in, 2 out)"},
        {2, kMaxChannels + 1, "channel counts out of range (2 in, 257 out)"},
        {-1, 2, "channel counts out of range (-1 in, 2 out)"},
        {2, -1, "channel counts out of range (2 in, -1 out)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channelCountProblem(c.inputs, c.outputs), c.problem)
            << c.inputs << " in, " << c.outputs << " out";
    }
}

TEST(PluginInstance, ErrorTextIsOneLineInOneFormat) {
    struct Case {
        ErrorKind kind;
        std::string plugin;
        std::string cause;
        std::string message;
    };
    // makeError joins the kind text, plug-in and cause with ": ", drops the cause part when it is
    // empty, and turns each newline into a space without trimming, so "cannot\nopen\n" becomes
    // "cannot open ".
    const Case cases[] = {
        {ErrorKind::LibraryNotFound, "a.so", "no such file",
         "library not found: a.so: no such file"},
        {ErrorKind::CreationRefused, "a.so", "", "creation refused: a.so"},
        {ErrorKind::NotALibrary, "two\nlines.so", "cannot\nopen\n",
         "not a loadable library: two lines.so: cannot open "},
    };
    for (const Case& c : cases) {
        const Error error = makeError(c.kind, c.plugin, c.cause);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.message, c.message);
    }
}

}  // namespace
