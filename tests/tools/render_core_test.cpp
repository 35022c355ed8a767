// The renderer's core in-process: block patterns, automation, the render loop
// through Kavro, input loading.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "demo_signal.h"
#include "progress_bar.h"
#include "render.h"
#include "test_support.h"
#include "vst2_instance.h"

using namespace kavro;
using render::BlockPattern;
using render::ParamOption;

namespace {

// Draws the first n sizes from the pattern, which arrives by value; the random case below relies
// on two calls with one parsed pattern yielding the same sizes. n must not be negative, since the
// cast to size_t would turn it into a huge reservation.
std::vector<std::int32_t> take(BlockPattern p, int n) {
    std::vector<std::int32_t> sizes;
    sizes.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        sizes.push_back(p.next());
    }
    return sizes;
}

// Renders interleaved stereo in memory through a plug-in.
struct MemoryRender {
    // Interleaved samples appended by every write callback, numOutputs() values per frame; it
    // grows across calls to run, so each render uses a fresh MemoryRender.
    std::vector<double> output;
    // Feeds the interleaved input to render::render through a read callback and collects what
    // comes out through a write callback. Both lambdas capture position, input and this by
    // reference, so they are only valid during this call. The caller's channel count and the
    // derived frame count replace whatever the spec held: 3000 mono samples give channels 1 and
    // expectedFrames 3000.
    render::Result<render::Stats> run(host::PluginInstance& instance,
                                      const std::vector<double>& input, int channels,
                                      render::Spec spec) {
        std::int64_t position = 0;
        // Integer division: if input.size() is not a multiple of channels, the trailing partial
        // frame is never read.
        const auto frames = static_cast<std::int64_t>(input.size()) / channels;
        spec.channels = channels;
        spec.expectedFrames = frames;
        spec.read = [&, frames](double* out, std::int64_t n) -> audio::Result<std::int64_t> {
            // Serves at most the frames left. With 3000 frames and position 2816, a request for
            // 512 returns 184, and every later request returns 0.
            const std::int64_t k = std::min(n, frames - position);
            std::copy_n(input.begin() + position * channels, k * channels, out);
            position += k;
            return k;
        };
        // Read once before rendering; each written frame is taken to carry this many samples, so a
        // stereo plug-in fed mono input still yields two values per frame.
        const int outs = instance.numOutputs();
        spec.write = [&, outs](const double* data, std::int64_t n) -> render::Result<std::int64_t> {
            output.insert(output.end(), data, data + n * outs);
            return n;
        };
        return render::render(instance, spec);
    }
};

// Announces the pattern's largest block as the host block size, so the instance is prepared for
// every size the pattern yields; only the Kavro section below uses it, hence maybe_unused.
[[maybe_unused]] host::Settings settingsFor(int rate, const BlockPattern& pattern) {
    host::Settings s;
    s.sampleRate = rate;
    s.blockSize = pattern.maxBlock();
    return s;
}

}  // namespace

TEST(BlockPattern, FixedListLoopRandom) {
    auto fixed = BlockPattern::parse("512");
    ASSERT_TRUE(fixed.ok());
    // A single size repeats forever.
    EXPECT_EQ(take(*fixed, 3), (std::vector<std::int32_t>{512, 512, 512}));
    auto list = BlockPattern::parse("1,1024");
    ASSERT_TRUE(list.ok());
    // A list without loop plays once and then holds its last size.
    EXPECT_EQ(take(*list, 4), (std::vector<std::int32_t>{1, 1024, 1024, 1024}));
    auto loop = BlockPattern::parse("1,1024,loop");
    ASSERT_TRUE(loop.ok());
    // With loop the list restarts: 1, 1024, 1, 1024, 1.
    EXPECT_EQ(take(*loop, 5), (std::vector<std::int32_t>{1, 1024, 1, 1024, 1}));
    EXPECT_EQ(loop->maxBlock(), 1024);
    auto random = BlockPattern::parse("random:42");
    ASSERT_TRUE(random.ok());
    // Both draws start from the same parsed pattern, so equal vectors show that the seed fixes the
    // sequence; without a cap the sizes stay within 1 to 4096.
    auto a = take(*random, 200), b = take(*random, 200);
    EXPECT_EQ(a, b) << "a seed repeats";
    for (auto n : a) {
        EXPECT_TRUE(n >= 1 && n <= 4096);
    }
    auto small = BlockPattern::parse("random:7:16");
    ASSERT_TRUE(small.ok());
    // The third field caps the sizes, and maxBlock reports that cap.
    EXPECT_EQ(small->maxBlock(), 16);
    // Refused: zero, negative and non-numeric sizes, empty text and empty items, a missing or
    // non-numeric seed, a zero cap, a number beyond int range, loop with no sizes, and sizes that
    // are too large (16385 is already refused, while 4096 is accepted further down). Each is a
    // Usage failure.
    for (const char* bad : {"0", "-3", "abc", "", "1,,2", "random:", "random:x", "random:1:0",
                            "99999999999", "loop", "2000000", "16385"}) {
        auto r = BlockPattern::parse(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().kind, render::Failure::Usage);
    }
}

TEST(ParamOption, ValuesAndBreakpoints) {
    // Spaces around the key are trimmed; a single value is not automated and gives the same float
    // at any time.
    auto plain = ParamOption::parse(" speed =0.5");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->key, "speed");
    EXPECT_FALSE(plain->automated);
    EXPECT_EQ(plain->valueAt(3.0), 0.5f);

    // Breakpoints are time:value pairs, with times in seconds as the automation test below shows;
    // the key here is the index 0.
    auto sweep = ParamOption::parse("0=1:0.2,3:0.8,3:0.1,5:0.1");
    ASSERT_TRUE(sweep.ok());
    EXPECT_TRUE(sweep->automated);
    EXPECT_EQ(sweep->valueAt(0.0), 0.2f);  // held before the first point
    EXPECT_EQ(sweep->valueAt(1.0), 0.2f);
    // Linear between neighbours: 2.0 lies halfway from 0.2 at 1.0 to 0.8 at 3.0, so the value is
    // 0.2 + 0.6 / 2 = 0.5.
    EXPECT_NEAR(sweep->valueAt(2.0), 0.5f, 1e-6);
    EXPECT_EQ(sweep->valueAt(3.0), 0.1f);   // equal times make a step
    EXPECT_EQ(sweep->valueAt(60.0), 0.1f);  // held after the last point

    // Numbers too small for a float (subnormal doubles, an underflow) are in
    // range: they become the nearest float, 0.
    const struct {
        const char* given;
        float value;
    } tiny[] = {{"speed=4.9e-324", 0.0f}, {"speed=1e-400", 0.0f}, {"speed=0:2.2e-308", 0.0f}};
    for (const auto& t : tiny) {
        auto r = ParamOption::parse(t.given);
        ASSERT_TRUE(r.ok()) << t.given << ": " << r.error().message;
        EXPECT_EQ(r->valueAt(0.0), t.value) << t.given;
    }

    // Refused: no '=', an empty key or value, values outside 0 to 1 or not a number, a value
    // overflowing a double, times that go backwards or are negative, a breakpoint value out of
    // range, a trailing comma and a pair with three fields.
    for (const char* bad : {"speed", "=0.5", "speed=", "speed=1.5", "speed=-0.1", "speed=nan",
                            "speed=x", "speed=1e400", "speed=1:0.5,0:0.2", "speed=-1:0.5",
                            "speed=1:2", "speed=1:0.5,", "speed=1:0.5:3"}) {
        auto r = ParamOption::parse(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().kind, render::Failure::Usage) << bad;
        // Every message stays on a single line.
        EXPECT_EQ(r.error().message.find('\n'), std::string::npos);
    }
}

namespace {

// Parameters with symbols and names of its own choosing, nothing else.
class NamedParams final : public host::PluginInstance {
  public:
    // One parameter's symbol and name; the third parameter in the test below has an empty symbol
    // and is reached only by its index.
    struct Param {
        std::string symbol;
        std::string name;
    };
    // Parameters keep their given order, and their positions are the indices that resolveParam
    // returns.
    explicit NamedParams(std::vector<Param> p) : params(std::move(p)) {}

    const char* format() const noexcept override { return "test"; }
    std::string name() noexcept override { return "named"; }
    std::vector<host::InfoLine> identification() noexcept override { return {}; }
    std::int32_t numInputs() const noexcept override { return 2; }
    std::int32_t numOutputs() const noexcept override { return 2; }
    std::int32_t numParams() const noexcept override {
        return static_cast<std::int32_t>(params.size());
    }
    std::string paramName(std::int32_t i) noexcept override { return at(i).name; }
    std::string paramSymbol(std::int32_t i) noexcept override { return at(i).symbol; }
    std::string paramLabel(std::int32_t) noexcept override { return {}; }
    std::string paramDisplay(std::int32_t) noexcept override { return {}; }
    // Values are constant and setting one does nothing: only the lookup of keys is exercised.
    float getParameter(std::int32_t) noexcept override { return 0.0f; }
    void setParameter(std::int32_t, float) noexcept override {}
    std::int32_t latency() noexcept override { return 0; }
    const host::Settings& settings() const noexcept override { return hostSettings; }
    void setBlockSize(std::int32_t) noexcept override {}
    // No precision is supported and both process calls report failure, so this instance cannot
    // render.
    bool supports(host::Precision) const noexcept override { return false; }
    void resume(host::Precision) noexcept override {}
    void suspend() noexcept override {}

  private:
    bool processSingle(float* const*, float* const*, std::int32_t) noexcept override {
        return false;
    }
    bool processDouble(double* const*, double* const*, std::int32_t) noexcept override {
        return false;
    }
    // No bounds check: callers must pass an index from 0 to numParams() - 1.
    const Param& at(std::int32_t i) const { return params[static_cast<std::size_t>(i)]; }

    std::vector<Param> params;
    host::Settings hostSettings;
};

}  // namespace

// A symbol names its parameter before any name does; names and their first
// words still work, and a key that matches two names is refused.
TEST(ParamBinding, SymbolsComeBeforeNames) {
    // Index 0 has the symbol gain and the name Level; index 1's symbol level matches index 0's
    // name, and the first word of its name, Gain, matches index 0's symbol. Indices 2 and 3 share
    // the name Mix.
    NamedParams plugin({{"gain", "Level"}, {"level", "Gain Trim"}, {"", "Mix"}, {"mx", "Mix"}});
    struct Case {
        const char* key;
        std::int32_t index;  // -1: a usage error
    };
    // Reading the cases: GAIN and " level " show that case and surrounding spaces are ignored and
    // that a symbol wins over a name. "trim" shows that only a name's first word counts. "Mix"
    // matches two names, "2" is an index while "4" is past the four parameters, and latency names
    // nothing.
    const Case cases[] = {
        {"gain", 0}, {"GAIN", 0}, {" level ", 1}, {"Gain Trim", 1}, {"trim", -1},
        {"mx", 3},   {"Mix", -1}, {"2", 2},       {"4", -1},        {"latency", -1},
    };
    for (const auto& c : cases) {
        auto found = render::resolveParam(plugin, c.key);
        if (c.index < 0) {
            // The streamed message is evaluated only when the assertion fails, that is when found
            // holds an index, so dereferencing it there reads a value.
            ASSERT_FALSE(found.ok()) << c.key << " found " << *found;
            EXPECT_EQ(found.error().kind, render::Failure::Usage) << c.key;
        } else {
            ASSERT_TRUE(found.ok()) << c.key << ": " << found.error().message;
            EXPECT_EQ(*found, c.index) << c.key;
        }
    }
    // An unknown key's message lists each symbol with its quoted name, as in gain "Level".
    auto unknown = render::resolveParam(plugin, "nosuch");
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.error().message.find("gain \"Level\""), std::string::npos)
        << "the symbols are listed with the names: " << unknown.error().message;
}

TEST(AudioIo, LoadsFromMemoryAndRefusesBadInput) {
    test::TempDir dir;
    const auto signal = test::testSignal(2, 1000);
    // Writes a stereo 22050 Hz file so that real encoded bytes can be loaded from memory.
    test::writeAudio(dir / "a.wav", 2, 22050, signal);
    const std::string bytes = test::readFile(dir / "a.wav");
    auto loaded = audio::loadMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(loaded->channels, 2);
    EXPECT_EQ(loaded->sampleRate, 22050);
    EXPECT_EQ(loaded->frames, 1000);
    // The samples must round-trip exactly.
    EXPECT_EQ(loaded->samples, signal);

    // Empty input, plain text, a header cut at 40 bytes, and a frame cap of 10 below the file's
    // 1000 frames must all fail.
    EXPECT_FALSE(audio::loadMemory("", 0).ok());
    const std::string text = "not audio at all, just some text padding padding padding";
    EXPECT_FALSE(audio::loadMemory(text.data(), text.size()).ok());
    EXPECT_FALSE(audio::loadMemory(bytes.data(), 40).ok()) << "a truncated header";
    EXPECT_FALSE(audio::loadMemory(bytes.data(), bytes.size(), 10).ok()) << "over the frame cap";

    // Non-finite samples are refused with a clear message.
    auto bad = signal;
    // Interleaved stereo: sample 501 is channel 1 of frame 250 (501 / 2 = 250), and the message
    // must name that frame.
    bad[501] = std::nan("");
    test::writeAudio(dir / "nan.wav", 2, 22050, bad);
    auto refused = audio::loadFile(dir / "nan.wav");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("non-finite"), std::string::npos);
    EXPECT_NE(refused.error().message.find("frame 250"), std::string::npos);
}

TEST(Render, TestGainModuleMonoFeedsBothInputs) {
    auto instance = host::Vst2Instance::create(KAVRO_TEST_GAIN_PATH, host::Settings{});
    ASSERT_TRUE(instance.ok()) << instance.error().message;
    render::Spec spec;
    spec.sampleRate = 44100;
    // 100 frames of tail are rendered after the input runs out.
    spec.tailFrames = 100;
    const auto signal = test::testSignal(1, 3000);
    MemoryRender r;
    auto stats = r.run(*instance, signal, 1, spec);
    ASSERT_TRUE(stats.ok()) << stats.error().message;
    EXPECT_EQ(stats->framesRead, 3000);
    // Written frames are input plus tail, 3000 + 100 = 3100; with two outputs that is 6200
    // samples.
    EXPECT_EQ(stats->framesWritten, 3100);
    ASSERT_EQ(r.output.size(), 6200u);
    for (std::size_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(r.output[2 * i], signal[i]);  // gain 0.5 x 2
        ASSERT_EQ(r.output[2 * i + 1], signal[i]);
    }
    for (std::size_t i = 3000; i < 3100; ++i) {
        ASSERT_EQ(r.output[2 * i], 0.0) << i;  // the tail: silence in, silence out
        ASSERT_EQ(r.output[2 * i + 1], 0.0) << i;
    }
}

TEST(Render, MoreInputChannelsThanThePluginTakesIsAnError) {
    auto instance = host::Vst2Instance::create(KAVRO_TEST_GAIN_PATH, host::Settings{});
    ASSERT_TRUE(instance.ok());
    render::Spec spec;
    spec.sampleRate = 44100;
    MemoryRender r;
    // Three input channels against a plug-in with two inputs must fail as an input error rather
    // than be dropped or mixed.
    auto stats = r.run(*instance, test::testSignal(3, 100), 3, spec);
    ASSERT_FALSE(stats.ok());
    EXPECT_EQ(stats.error().kind, render::Failure::Input);
}

#ifdef KAVRO_PLUGIN_PATH
namespace {
// Each call creates its own instance, so no plug-in state carries from one render to the next.
// Failures are reported with EXPECT and an empty result rather than ASSERT, which cannot be used
// in a function that returns a value; callers' comparisons then show the empty output.
std::vector<double> renderKavro(const std::vector<double>& input, render::Spec spec,
                                const BlockPattern& pattern = BlockPattern::fixed(512)) {
    auto instance = host::Vst2Instance::create(KAVRO_PLUGIN_PATH, settingsFor(44100, pattern));
    EXPECT_TRUE(instance.ok());
    if (!instance.ok()) {
        return {};
    }
    spec.sampleRate = 44100;
    spec.pattern = pattern;
    MemoryRender r;
    auto stats = r.run(*instance, input, 2, spec);
    EXPECT_TRUE(stats.ok()) << (stats.ok() ? "" : stats.error().message);
    return r.output;
}
}  // namespace

TEST(RenderKavro, SpeedOneIsADelayOf257) {
    const auto input = test::testSignal(2, 20000);
    const auto out = renderKavro(input, render::Spec{});
    // With no tail set, the output has the input's length, so the last 257 frames of input never
    // come out.
    ASSERT_EQ(out.size(), input.size());
    for (std::size_t i = 0; i < std::size_t{2} * 257; ++i) {
        ASSERT_EQ(out[i], 0.0) << i;
    }
    // After 257 silent frames, each sample is the input sample 514 positions earlier: out[514]
    // equals input[0].
    for (std::size_t i = std::size_t{2} * 257; i < out.size(); ++i) {
        ASSERT_EQ(out[i], input[i - std::size_t{2} * 257]) << i;
    }
}

TEST(RenderKavro, BlockPatternsMatchFixedBlocksAtSpeedOne) {
    const auto input = test::testSignal(2, 30000);
    const auto fixed = renderKavro(input, render::Spec{});
    // Alternating single-frame and 1024-frame blocks, seeded random sizes with and without a cap,
    // odd sizes and one large fixed block must all give exactly the samples that 512-frame blocks
    // give.
    for (const char* text : {"1,1024,loop", "random:1", "random:99:700", "3,5,7", "4096"}) {
        auto pattern = BlockPattern::parse(text);
        ASSERT_TRUE(pattern.ok());
        EXPECT_EQ(renderKavro(input, render::Spec{}, *pattern), fixed) << text;
    }
}

TEST(RenderKavro, SingleAndDoublePrecisionAgree) {
    const auto input = test::testSignal(2, 44100);
    auto sweep = ParamOption::parse("speed=0:1,0.3:0.3,0.7:0.9");
    ASSERT_TRUE(sweep.ok());
    render::Spec spec;
    // The sweep goes straight to parameter index 0, without going through resolveParam.
    spec.params.push_back({0, *sweep});
    spec.precision = host::Precision::Double;
    const auto d = renderKavro(input, spec);
    spec.precision = host::Precision::Single;
    const auto s = renderKavro(input, spec);
    ASSERT_EQ(d.size(), s.size());
    double worst = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        worst = std::max(worst, std::abs(d[i] - s[i]));
    }
    // The largest sample difference across both channels must stay within 1e-6.
    EXPECT_LE(worst, 1e-6) << "single and double differ beyond float precision";
    double energy = 0;
    for (double v : d) {
        energy += v * v;
    }
    // An energy above 1 guards against a silent render, in which the two precisions would agree
    // trivially.
    EXPECT_GT(energy, 1.0);
}

TEST(RenderKavro, AutomationReachesThePluginAtBlockStarts) {
    auto instance = host::Vst2Instance::create(KAVRO_PLUGIN_PATH, host::Settings{});
    ASSERT_TRUE(instance.ok());
    auto speed = render::resolveParam(*instance, "  SPEED  ");
    ASSERT_TRUE(speed.ok());
    EXPECT_EQ(*speed, 0);
    auto length = render::resolveParam(*instance, "length");
    ASSERT_TRUE(length.ok());
    EXPECT_EQ(*length, 1);
    // A key with an extra word after speed still resolves to index 0.
    EXPECT_EQ(*render::resolveParam(*instance, "speed x"), 0);
    EXPECT_EQ(*render::resolveParam(*instance, "1"), 1);
    // Only indices 0 and 1 exist.
    EXPECT_FALSE(render::resolveParam(*instance, "2").ok());
    EXPECT_FALSE(render::resolveParam(*instance, "pitch").ok());

    auto sweep = ParamOption::parse("speed=0.1:1,0.5:0.25,0.8:0.6");
    auto len = ParamOption::parse("length=0.3");
    ASSERT_TRUE(sweep.ok() && len.ok());
    render::Spec spec;
    spec.sampleRate = 44100;
    // Alternating 100- and 700-frame blocks: one second of input is 55 full pairs (44000 frames)
    // plus one 100-frame block, 111 blocks in all, hence the check for more than 100.
    spec.pattern = *BlockPattern::parse("100,700,loop");
    spec.params = {{*speed, *sweep}, {*length, *len}};
    int blocks = 0;
    // Called at each block start. The check shows that the plug-in already holds the sweep's value
    // for the block's first frame, converted to seconds at 44100 Hz, together with the constant
    // length of 0.3.
    spec.onBlock = [&](host::PluginInstance& plugin, std::int64_t start, std::int32_t) {
        const double t = static_cast<double>(start) / 44100.0;
        ASSERT_EQ(plugin.getParameter(0), sweep->valueAt(t)) << "at frame " << start;
        ASSERT_EQ(plugin.getParameter(1), 0.3f);
        ++blocks;
    };
    // The instance was created with default settings, so the pattern's 700-frame maximum is set
    // here before rendering.
    instance->setBlockSize(700);
    MemoryRender r;
    auto stats = r.run(*instance, test::testSignal(2, 44100), 2, spec);
    ASSERT_TRUE(stats.ok());
    EXPECT_GT(blocks, 100);
    // After the render the plug-in holds the last breakpoint's value.
    EXPECT_EQ(instance->getParameter(0), 0.6f);
}
#endif

TEST(RenderThirdParty, DragonflyReverbGivesFiniteOutputOfTheRightLength) {
    const std::string path = "/usr/lib/lxvst/DragonflyPlateReverb-vst.so";
    if (!test::exists(path)) {
        GTEST_SKIP() << "dragonfly-reverb-vst is not installed (" << path << " absent)";
    }
    auto instance = host::Vst2Instance::create(path, host::Settings{48000.0, 256});
    ASSERT_TRUE(instance.ok()) << instance.error().message;
    render::Spec spec;
    spec.sampleRate = 48000;
    // Double precision is used only where the plug-in offers it.
    spec.precision = instance->supports(host::Precision::Double) ? host::Precision::Double
                                                                 : host::Precision::Single;
    spec.pattern = BlockPattern::fixed(256);
    spec.tailFrames = 4800;
    MemoryRender r;
    auto stats = r.run(*instance, test::testSignal(2, 24000), 2, spec);
    ASSERT_TRUE(stats.ok()) << stats.error().message;
    // 24000 input frames plus the 4800-frame tail make 28800 frames, with two samples each.
    EXPECT_EQ(stats->framesWritten, 28800);
    ASSERT_EQ(r.output.size(), 2u * 28800u);
    for (double v : r.output) {
        ASSERT_TRUE(std::isfinite(v));
    }
    // A non-zero RMS on the first channel shows that the reverb produced sound.
    EXPECT_GT(stats->rms[0], 0.0);
}

TEST(ProgressBar, FitsTheTerminalWidth) {
    for (const int columns : {1, 2, 5, 8, 12, 20, 40, 80, 200}) {
        for (const double fraction : {0.0, 0.37, 1.0}) {
            const std::string line = render::progressLine(fraction, columns);
            // The line must be shorter than the terminal width, even at one column, for empty,
            // partial and full progress.
            EXPECT_LT(line.size(), static_cast<std::size_t>(columns))
                << columns << " columns: \"" << line << "\"";
        }
    }
    // Half progress at 80 columns shows the percentage and a bar of # marks.
    EXPECT_NE(render::progressLine(0.5, 80).find(" 50%"), std::string::npos);
    EXPECT_NE(render::progressLine(0.5, 80).find("###"), std::string::npos);
}

TEST(DemoSignal, TheKickSweepsDownFromAbout110Hz) {
    // Zero crossings in the first 20 ms after a beat: 110 Hz falling gives
    // four; a kick starting near 1850 Hz gives dozens.
    const double rate = 44100;
    int crossings = 0;
    // Samples are taken at the middle of each sample period, starting half a sample after the
    // beat.
    double previous = render::kickDrum(0.5 / rate);
    // 0.02 s at 44100 Hz is 882 samples.
    for (int i = 1; i < static_cast<int>(0.02 * rate); ++i) {
        const double value = render::kickDrum((i + 0.5) / rate);
        crossings += (value > 0) != (previous > 0) ? 1 : 0;
        previous = value;
    }
    EXPECT_GE(crossings, 3);
    EXPECT_LE(crossings, 5);
    // Later in the beat it has settled near 50 Hz: 20 ms hold about two crossings.
    crossings = 0;
    // Here sampling starts at 0.3 s and moves in whole sample steps.
    previous = render::kickDrum(0.3);
    for (int i = 1; i < static_cast<int>(0.02 * rate); ++i) {
        const double value = render::kickDrum(0.3 + i / rate);
        crossings += (value > 0) != (previous > 0) ? 1 : 0;
        previous = value;
    }
    EXPECT_GE(crossings, 1);
    EXPECT_LE(crossings, 3);
}

TEST(Render, PeakRmsAndNonFiniteCountDescribeWhatWasWritten) {
    auto instance = host::Vst2Instance::create(KAVRO_TEST_GAIN_PATH, host::Settings{});
    ASSERT_TRUE(instance.ok()) << instance.error().message;
    auto input = test::testSignal(2, 5000);
    // Frame 10 of channel 0 gets a NaN and frame 4000 of channel 1 an infinity; the output is
    // expected to hold exactly these two non-finite samples.
    input[std::size_t{2} * 10] = std::numeric_limits<double>::quiet_NaN();
    input[2 * 4000 + 1] = std::numeric_limits<double>::infinity();
    input[2 * 4001 + 1] = 1e200;       // finite, but its square is not
    input[std::size_t{2} * 3] = 0.99;  // dropped by the compensation below
    // Skipping 7 frames removes frame 3's 0.99 from the output, yet 5000 frames are still written,
    // so the statistics must follow what was written, not what was read.
    for (const std::int64_t compensate : {std::int64_t{0}, std::int64_t{7}}) {
        SCOPED_TRACE(compensate);
        render::Spec spec;
        spec.sampleRate = 44100;
        spec.compensateFrames = compensate;
        // Uneven blocks make the statistics accumulate across block boundaries.
        spec.pattern = *BlockPattern::parse("3,250,loop");
        MemoryRender r;
        auto stats = r.run(*instance, input, 2, spec);
        ASSERT_TRUE(stats.ok()) << stats.error().message;
        ASSERT_EQ(stats->framesWritten, 5000);
        ASSERT_EQ(r.output.size(), 10000u);
        // Recomputes peak, RMS and the non-finite count from the collected output, leaving
        // non-finite samples out of the peak and the sums, as the stats are expected to.
        std::int64_t nonFinite = 0;
        std::vector<double> peak(2, 0.0);
        std::vector<double> squares(2, 0.0);
        for (std::size_t i = 0; i < r.output.size(); ++i) {
            const double v = r.output[i];
            if (!std::isfinite(v)) {
                ++nonFinite;
                continue;
            }
            peak[i % 2] = std::max(peak[i % 2], std::abs(v));
            squares[i % 2] += v * v;
        }
        EXPECT_EQ(nonFinite, 2);
        EXPECT_EQ(stats->nonFinite, nonFinite);
        for (std::size_t channel = 0; channel < 2; ++channel) {
            EXPECT_EQ(stats->peak[channel], peak[channel]) << channel;
            // Summed in another order: equal to rounding (infinite with 1e200 in it).
            const double rms = std::sqrt(squares[channel] / 5000);
            if (std::isinf(rms)) {
                EXPECT_EQ(stats->rms[channel], rms) << channel;
            } else {
                EXPECT_NEAR(stats->rms[channel], rms, 1e-12) << channel;
            }
        }
    }
}
