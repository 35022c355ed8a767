// The VST3 edition against the VST 2.4 edition, both loaded as hosts load
// them: for the same input, blocks and parameter values, 32-bit processing
// gives processReplacing's output and 64-bit processing
// processDoubleReplacing's, bit for bit. Parameters reach the VST3 edition as
// queues whose last point holds for the whole block; zero-sample calls only
// carry parameters; the bypass plays the input 257 frames late.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "edition_input.h"
#include "vst3_ids.h"
#include "vst3_results.h"
#include "vst3_test_host.h"

using namespace kavro_test;
using kavro::vst3::kBypassId;
using kavro::vst3::kLengthId;
using kavro::vst3::kResultOk;
using kavro::vst3::kSpeedId;

namespace {

constexpr std::int32_t kBlockLimit = 4096;
constexpr std::int32_t kFrames = 60000;  // more than the ring, so it wraps
constexpr std::int32_t kLatency = 257;

using Change = kavro::test::ParamChange;

struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<std::int32_t> blocks;  // frames per call, repeated
};

const Case kCases[] = {
    {"unity", {{0, 1.0f, 0.125f}}, {512}},
    {"half", {{0, 0.5f, 0.125f}}, {512}},
    {"hold", {{0, 0.0f, 0.125f}}, {256}},
    {"automationAcrossRetriggers",
     {{0, 0.5f, 0.0f},
      {12, 0.9f, 0.02f},
      {25, 1.0f, 0.0f},
      {40, 0.25f, 0.05f},
      {55, 0.0f, 0.0f},
      {70, 0.7f, 0.3f},
      {90, 1.0f, 0.125f}},
     {1, 511, 64, 300, 17, 2, 1024}},
    {"longBlocks", {{0, 0.6f, 0.05f}, {5, 1.0f, 0.05f}, {9, 0.3f, 0.0f}}, {4096, 3000, 128}},
};

// The VST 2.4 edition through its record: a host callback that answers the
// version probe, parameters by setParameter, blocks by either processing call.
VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

class Vst2Edition {
  public:
    Vst2Edition() : effect(module.entry() != nullptr ? module.entry()(hostCallback) : nullptr) {}
    ~Vst2Edition() {
        if (effect != nullptr) {
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
    }
    void set(float speed, float length) {
        effect->setParameter(effect, 0, speed);
        effect->setParameter(effect, 1, length);
    }
    void process(float** in, float** out, std::int32_t frames) {
        effect->processReplacing(effect, in, out, frames);
    }
    void process(double** in, double** out, std::int32_t frames) {
        effect->processDoubleReplacing(effect, in, out, frames);
    }
    LoadedModule module{KAVRO_PLUGIN_PATH};
    AEffect* effect;
};

template <class Sample>
struct Output {
    std::vector<Sample> left, right;
};

// Renders the case through either edition: `set` gives the values of a
// change, `process` one block.
template <class Sample, class Set, class Process>
Output<Sample> render(const Case& c, Set set, Process process) {
    const std::vector<double> inLeft = kavro::test::editionInput<double>(kFrames, 0x1234u, 9.3);
    const std::vector<double> inRight = kavro::test::editionInput<double>(kFrames, 0xbeefu, 13.1);
    Output<Sample> out{std::vector<Sample>(kFrames, Sample(-7)),
                       std::vector<Sample>(kFrames, Sample(-7))};
    std::vector<Sample> left(kBlockLimit), right(kBlockLimit);
    std::int32_t done = 0;
    std::size_t change = 0;
    for (std::int32_t block = 0; done < kFrames; ++block) {
        const Change* now = nullptr;
        if (change < c.changes.size() && c.changes[change].fromBlock == block) {
            now = &c.changes[change++];
        }
        const std::int32_t want = c.blocks[static_cast<std::size_t>(block) % c.blocks.size()];
        const std::int32_t frames = std::min(want, kFrames - done);
        std::copy_n(inLeft.begin() + done, frames, left.begin());
        std::copy_n(inRight.begin() + done, frames, right.begin());
        Sample* inputs[2] = {left.data(), right.data()};
        Sample* outputs[2] = {out.left.data() + done, out.right.data() + done};
        if (now != nullptr) {
            set(*now);
        }
        process(inputs, outputs, frames, now);
        done += frames;
    }
    return out;
}

template <class Sample>
std::int64_t firstDifference(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    using Bits = std::conditional_t<sizeof(Sample) == 4, std::uint32_t, std::uint64_t>;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (std::bit_cast<Bits>(a[i]) != std::bit_cast<Bits>(b[i])) {
            return static_cast<std::int64_t>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<std::int64_t>(std::min(a.size(), b.size()));
}

template <class Sample>
Output<Sample> renderVst2(const Case& c) {
    Vst2Edition vst2;
    EXPECT_NE(vst2.effect, nullptr);
    return render<Sample>(
        c, [&](const Change& change) { vst2.set(change.speed, change.length); },
        [&](Sample** in, Sample** out, std::int32_t frames, const Change*) {
            vst2.process(in, out, frames);
        });
}

class Vst3Equivalence : public Vst3ModuleTest {
  protected:
    std::int32_t sizeOf(bool doubles) const { return doubles ? V3_SAMPLE_64 : V3_SAMPLE_32; }

    // The VST3 edition, each change as a queue of the block it starts,
    // whose earlier points another value holds (the last one counts).
    template <class Sample>
    Output<Sample> renderVst3(const Case& c) {
        Vst3Plugin plugin(factory, sizeof(Sample) == 8 ? V3_SAMPLE_64 : V3_SAMPLE_32);
        EXPECT_TRUE(plugin.ready());
        return render<Sample>(
            c, [](const Change&) {},
            [&](Sample** in, Sample** out, std::int32_t frames, const Change* change) {
                ParamChanges changes;
                if (change != nullptr) {
                    changes.add(kSpeedId, {{0, 0.123}, {frames / 2, change->speed}});
                    changes.add(kLengthId, {{0, 0.9}, {frames - 1, change->length}});
                }
                EXPECT_EQ(plugin.process(in, out, frames, &changes), kResultOk);
            });
    }
};

TEST_F(Vst3Equivalence, SingleAndDoublePrecisionMatchTheVst2EditionBitForBit) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto vst2Float = renderVst2<float>(c);
        const auto vst3Float = renderVst3<float>(c);
        EXPECT_EQ(firstDifference(vst2Float.left, vst3Float.left), -1);
        EXPECT_EQ(firstDifference(vst2Float.right, vst3Float.right), -1);
        const auto vst2Double = renderVst2<double>(c);
        const auto vst3Double = renderVst3<double>(c);
        EXPECT_EQ(firstDifference(vst2Double.left, vst3Double.left), -1);
        EXPECT_EQ(firstDifference(vst2Double.right, vst3Double.right), -1);
        // Both precisions run one core: the float output is the double one narrowed.
        EXPECT_EQ(static_cast<float>(vst3Double.left[kFrames / 2]), vst3Float.left[kFrames / 2]);
    }
}

// A zero-sample call is no block: LENGTH counts processing calls, and a host
// flushing parameters between blocks must not change the retrigger rhythm.
TEST_F(Vst3Equivalence, ZeroSampleCallsCarryParametersWithoutCountingAsBlocks) {
    const Case c = kCases[3];
    const auto vst2 = renderVst2<float>(c);
    Vst3Plugin plugin(factory, V3_SAMPLE_32);
    ASSERT_TRUE(plugin.ready());
    const auto vst3 = render<float>(
        c,
        [&](const Change& change) {
            plugin.set(kSpeedId, change.speed);
            plugin.set(kLengthId, change.length);
        },
        [&](float** in, float** out, std::int32_t frames, const Change*) {
            EXPECT_EQ(plugin.process(in, out, 0), kResultOk);  // real buffers, no frames
            EXPECT_EQ(plugin.process(in, out, frames), kResultOk);
        });
    EXPECT_EQ(firstDifference(vst2.left, vst3.left), -1);
    EXPECT_EQ(firstDifference(vst2.right, vst3.right), -1);
}

// Values a host should never send are clamped into [0, 1], a NaN ignored:
// the output is the VST 2.4 edition's for the clamped values.
TEST_F(Vst3Equivalence, OutOfRangeValuesAreClampedAndNaNIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case sent = {"sent", {{0, 0.5f, 0.2f}, {10, 1.5f, -1.0f}, {20, -0.5f, 0.3f}}, {256, 33}};
    const Case clamped = {
        "clamped", {{0, 0.5f, 0.2f}, {10, 1.0f, 0.0f}, {20, 0.0f, 0.3f}}, {256, 33}};
    const auto vst2 = renderVst2<double>(clamped);
    Vst3Plugin plugin(factory, V3_SAMPLE_64);
    ASSERT_TRUE(plugin.ready());
    const auto vst3 = render<double>(
        sent, [](const Change&) {},
        [&](double** in, double** out, std::int32_t frames, const Change* change) {
            ParamChanges changes;
            if (change != nullptr) {
                changes.add(kSpeedId, {{0, change->speed}});
                changes.add(kLengthId, {{0, change->length}});
            } else {
                changes.add(kSpeedId, {{0, nan}});
            }
            EXPECT_EQ(plugin.process(in, out, frames, &changes), kResultOk);
        });
    EXPECT_EQ(firstDifference(vst2.left, vst3.left), -1);
    EXPECT_EQ(firstDifference(vst2.right, vst3.right), -1);
}

// setActive(true) after a render sounds like a fresh instance.
TEST_F(Vst3Equivalence, RestartResetsToAFreshInstance) {
    const Case c = kCases[1];
    const auto vst2 = renderVst2<float>(c);
    Vst3Plugin plugin(factory, V3_SAMPLE_32);
    ASSERT_TRUE(plugin.ready());
    auto run = [&] {
        return render<float>(
            c,
            [&](const Change& change) {
                plugin.set(kSpeedId, change.speed);
                plugin.set(kLengthId, change.length);
            },
            [&](float** in, float** out, std::int32_t frames, const Change*) {
                EXPECT_EQ(plugin.process(in, out, frames), kResultOk);
            });
    };
    run();
    plugin.restart();
    const auto again = run();
    EXPECT_EQ(firstDifference(vst2.left, again.left), -1);
    EXPECT_EQ(firstDifference(vst2.right, again.right), -1);
}

// Bypassed, the output is the input 257 frames late in both precisions, also
// in place; switching bypass on mid-stream continues the delayed input
// without a gap (the delay is fed while the effect runs).
TEST_F(Vst3Equivalence, BypassPlaysTheInputDelayedByTheLatency) {
    for (const bool doubles : {false, true}) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (doubles ? "64-bit" : "32-bit") << (inPlace ? ", in place" : ""));
            Vst3Plugin plugin(factory, sizeOf(doubles));
            ASSERT_TRUE(plugin.ready());
            plugin.set(kSpeedId, 0.5);  // the effect would not give the delayed input
            const std::vector<double> input =
                kavro::test::editionInput<double>(kFrames, 0x77u, 7.7);
            std::vector<double> output(kFrames, -7.0);
            const std::int32_t blocks[] = {100, 1, 700, 256, 257, 258, 3000};
            std::int32_t done = 0;
            bool bypassed = false;
            for (std::size_t b = 0; done < kFrames; ++b) {
                const std::int32_t frames = std::min(blocks[b % 7], kFrames - done);
                if (b == 3) {
                    plugin.set(kBypassId, 1.0);
                    bypassed = true;
                }
                std::vector<double> inL(input.begin() + done, input.begin() + done + frames);
                std::vector<double> inR = inL;
                std::vector<double> outL(static_cast<std::size_t>(frames)), outR(outL.size());
                if (doubles) {
                    double* in[2] = {inL.data(), inR.data()};
                    double* out[2] = {outL.data(), outR.data()};
                    ASSERT_EQ(plugin.process(in, inPlace ? in : out, frames), kResultOk);
                } else {
                    std::vector<float> fL(inL.begin(), inL.end()), fR(inR.begin(), inR.end());
                    std::vector<float> oL(fL.size()), oR(fL.size());
                    float* in[2] = {fL.data(), fR.data()};
                    float* out[2] = {oL.data(), oR.data()};
                    ASSERT_EQ(plugin.process(in, inPlace ? in : out, frames), kResultOk);
                    std::copy(inPlace ? fL.begin() : oL.begin(), inPlace ? fL.end() : oL.end(),
                              outL.begin());
                    std::copy(inPlace ? fR.begin() : oR.begin(), inPlace ? fR.end() : oR.end(),
                              outR.begin());
                }
                const std::vector<double>& gotL = doubles && inPlace ? inL : outL;
                const std::vector<double>& gotR = doubles && inPlace ? inR : outR;
                std::copy(gotL.begin(), gotL.end(), output.begin() + done);
                EXPECT_EQ(firstDifference(gotL, gotR), -1);
                done += frames;
            }
            ASSERT_TRUE(bypassed);
            const std::int32_t from = 100 + 1 + 700;  // the first bypassed frame
            for (std::int32_t i = from; i < kFrames; ++i) {
                ASSERT_EQ(output[static_cast<std::size_t>(i)],
                          input[static_cast<std::size_t>(i - kLatency)])
                    << "frame " << i;
            }
        }
    }
}

}  // namespace
