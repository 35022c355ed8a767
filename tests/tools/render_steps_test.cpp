// The render loop's steps one by one: planning chunks, filling them, the
// compensation's drop, automation at block starts and writing, through an
// in-process plug-in whose every call is recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_instance.h"
#include "render.h"
#include "render_steps.h"

using namespace kavro;
using render::BlockPattern;

namespace {

// A pattern that fails to parse is reported as a non-fatal test failure and replaced by fixed(1),
// so the test goes on with a valid pattern rather than reading a failed result.
BlockPattern patternOf(const std::string& text) {
    auto pattern = BlockPattern::parse(text);
    EXPECT_TRUE(pattern.ok()) << text;
    return pattern.ok() ? *pattern : BlockPattern::fixed(1);
}

// Renders `input` (interleaved) through the instance; answers what was written.
std::vector<double> renderThrough(test::FakeInstance& instance, const std::vector<double>& input,
                                  render::Spec spec) {
    std::vector<double> output;
    std::int64_t position = 0;
    const int channels = spec.channels;
    // The frame count comes from the interleaved length, and expectedFrames is set from it before
    // render runs.
    const auto frames = static_cast<std::int64_t>(input.size()) / channels;
    spec.expectedFrames = frames;
    // Serves up to n frames from position, and returns 0 once position reaches frames, which is
    // how the input ends. Example: with 5000 stereo frames, a request for 1000 at position 4500
    // copies 500 frames, 1000 samples.
    spec.read = [&](double* out, std::int64_t n) -> audio::Result<std::int64_t> {
        const std::int64_t k = std::min(n, frames - position);
        std::copy_n(input.begin() + position * channels, k * channels, out);
        position += k;
        return k;
    };
    spec.write = [&](const double* data, std::int64_t n) -> render::Result<std::int64_t> {
        // Appends n frames of numOutputs samples each and reports all n taken.
        output.insert(output.end(), data, data + n * instance.numOutputs());
        return n;
    };
    // Both lambdas capture output and position by reference, so they are only valid during this
    // call.
    auto stats = render::render(instance, spec);
    EXPECT_TRUE(stats.ok()) << (stats.ok() ? "" : stats.error().message);
    return output;
}

// Sample i holds (i + 1) / 65536, so every value is distinct and none is zero; a shift, a lost or
// repeated frame, or stray padding shows in a comparison. A mono ramp of 1000 frames ends at
// 1000/65536.
std::vector<double> ramp(int channels, int frames) {
    std::vector<double> samples(static_cast<std::size_t>(channels * frames));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<double>(i + 1) / 65536.0;
    }
    return samples;
}

}  // namespace

// Blocks are taken while they fit in the chunk, and the one that does not fit is held as pending
// and opens the next chunk. For "3000,6000,loop" in 8192: 3000 fits, 3000 + 6000 = 9000 does not,
// so the chunk is {3000} and 6000 waits. For "5000,3000,100", without loop the last size repeats:
// the first chunk holds 8100, and the second holds 81 blocks of 100.
TEST(ChunkPlan, ABlockThatDoesNotFitIsCarriedToTheNextChunk) {
    struct Case {
        const char* pattern;
        std::int64_t chunk;
        std::vector<std::vector<std::int32_t>> chunks;  // the first chunks' blocks
        std::int32_t pendingAfterFirst;
    };
    const Case cases[] = {
        {"3000,6000,loop", 8192, {{3000}, {6000}, {3000}, {6000}}, 6000},
        {"5000,3000,100", 8192, {{5000, 3000, 100}, std::vector<std::int32_t>(81, 100)}, 100},
        {"4096", 8192, {{4096, 4096}, {4096, 4096}}, 4096},
        {"8192,1", 8192, {{8192}, std::vector<std::int32_t>(8192, 1)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto pattern = patternOf(c.pattern);
        // A second copy of the pattern, drawn in step, gives the order every planned block must
        // follow across chunks.
        auto reference = patternOf(c.pattern);
        render::ChunkPlanner planner;
        std::vector<std::int32_t> blocks;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            const std::int64_t planned = planner.plan(pattern, c.chunk, blocks);
            EXPECT_EQ(blocks, c.chunks[i]) << "chunk " << i;
            std::int64_t sum = 0;
            for (const std::int32_t size : blocks) {
                sum += size;
                // Nothing lost, nothing repeated: the pattern's own order.
                ASSERT_EQ(size, reference.next()) << "chunk " << i;
            }
            // The frames planned are the blocks' sum and never more than the chunk.
            EXPECT_EQ(planned, sum);
            EXPECT_LE(planned, c.chunk);
            if (i == 0) {
                EXPECT_EQ(planner.pending(), c.pendingAfterFirst);
            }
        }
    }
}

// The feed reads until the chunk is full or the input ends, then adds the silence it still owes.
// Traced: the first fill reads 300 + 300 + 200; the second gets the last 200, sees the input end
// and adds 250 zeros, for 450; the third has nothing left.
TEST(FillChunk, InputThenSilenceUpToWhatIsOwed) {
    // A mono input of 1000 frames, read at most 300 frames at a time.
    const auto input = ramp(1, 1000);
    std::int64_t position = 0;
    render::InputFeed feed;
    feed.channels = 1;
    feed.silenceLeft = 250;
    feed.read = [&](double* out, std::int64_t n) -> audio::Result<std::int64_t> {
        const std::int64_t k = std::min<std::int64_t>({n, 300, 1000 - position});
        std::copy_n(input.begin() + position, k, out);
        position += k;
        return k;
    };
    // Prefilled with -1 so that anything fillChunk does not write stays visible.
    std::vector<double> buffer(800, -1.0);

    auto first = render::fillChunk(feed, buffer.data(), 800);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->read, 800) << "short reads are repeated until the chunk is full";
    EXPECT_EQ(first->available, 800);
    EXPECT_FALSE(feed.inputDone);
    EXPECT_EQ(std::vector<double>(buffer.begin(), buffer.end()),
              std::vector<double>(input.begin(), input.begin() + 800));

    std::fill(buffer.begin(), buffer.end(), -1.0);
    auto second = render::fillChunk(feed, buffer.data(), 800);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->read, 200);
    EXPECT_EQ(second->available, 450) << "200 of input, then the 250 frames of silence owed";
    EXPECT_TRUE(feed.inputDone);
    EXPECT_EQ(feed.silenceLeft, 0);
    EXPECT_EQ(buffer[199], input[999]);
    for (std::size_t i = 200; i < 450; ++i) {
        ASSERT_EQ(buffer[i], 0.0) << i;
    }
    EXPECT_EQ(buffer[450], -1.0) << "nothing past what is available is touched";

    auto third = render::fillChunk(feed, buffer.data(), 800);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(third->available, 0);

    // A read error becomes an Input failure with the reader's message unchanged.
    render::InputFeed broken;
    broken.channels = 1;
    broken.read = [](double*, std::int64_t) -> audio::Result<std::int64_t> {
        return audio::Error{"in.wav: read failed"};
    };
    auto failed = render::fillChunk(broken, buffer.data(), 800);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, render::Failure::Input);
    EXPECT_EQ(failed.error().message, "in.wav: read failed");
}

// A plug-in that delays by D, compensated by D, gives the input back exactly,
// wherever the drop ends: inside a block, at a chunk's edge or chunks later.
TEST(Compensation, TheDropCarriesAcrossBlocksAndChunks) {
    struct Case {
        const char* pattern;
        std::int64_t chunkFrames;
        std::int32_t delay;
    };
    const Case cases[] = {
        {"300", 1000, 1300},          // ends inside the second chunk's second block
        {"1000", 1000, 1000},         // ends exactly at the first chunk's edge
        {"7,1000,loop", 1000, 2500},  // spans two chunk edges and odd blocks
        {"random:3:900", 1000, 777}, {"512", 8192, 0},
    };
    const auto input = ramp(2, 5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " delay " + std::to_string(c.delay));
        test::FakeInstance instance(2, 2, c.delay);
        render::Spec spec;
        spec.channels = 2;
        spec.sampleRate = 44100;
        spec.pattern = patternOf(c.pattern);
        spec.chunkFrames = c.chunkFrames;
        spec.compensateFrames = c.delay;
        // Equality needs the output to have the input's length, so the frames held back by the
        // delay must still come out after the input's end.
        EXPECT_EQ(renderThrough(instance, input, spec), input);
    }
}

TEST(Compensation, DropsNoMoreThanItOwes) {
    // drop(n) answers how many of the next n frames to discard from what is still owed: 512 of
    // 700, then the 188 left, then none.
    render::Compensation compensation(700);
    EXPECT_EQ(compensation.drop(512), 512);
    EXPECT_EQ(compensation.drop(512), 188);
    EXPECT_EQ(compensation.drop(512), 0);
}

// Automation reaches the plug-in at every block start, with the value at that
// frame's time; plain values are set once before processing starts.
TEST(Automation, AppliedAtEveryBlockStartInsideOneChunk) {
    // At 1000 frames a second, a frame's time is its index / 1000, and Gain ramps from 0 at 0 s to
    // 1 at 1 s. 1200 frames in 7 + 13 pairs give 60 pairs, 120 blocks.
    test::FakeInstance instance(1, 1);
    auto automated = render::ParamOption::parse("Gain=0:0,1:1");
    auto plain = render::ParamOption::parse("Speed=0.5");
    ASSERT_TRUE(automated.ok() && plain.ok());
    render::Spec spec;
    spec.channels = 1;
    spec.sampleRate = 1000;
    spec.pattern = patternOf("7,13,loop");
    // Gain is bound to index 0 and Speed to index 1, so writes at index 1 are the plain value.
    spec.params = {{0, *automated}, {1, *plain}};
    const auto output = renderThrough(instance, ramp(1, 1200), spec);
    ASSERT_EQ(output.size(), 1200u);

    std::vector<render::ParamBinding> none;
    std::int64_t blockStart = 0;
    std::size_t block = 0;
    int plainWrites = 0;
    // Each automation write must sit at the next block start, found by adding block sizes: 0, 7,
    // 20, 27, 40, and so on. Block 1's value is the ramp at 7/1000 s.
    for (const auto& write : instance.writes) {
        if (write.index == 1) {
            ++plainWrites;
            EXPECT_FALSE(write.running) << "a plain value is set before the plug-in runs";
            EXPECT_EQ(write.value, 0.5f);
            continue;
        }
        ASSERT_LT(block, instance.blocks.size());
        EXPECT_TRUE(write.running);
        EXPECT_EQ(write.atFrame, blockStart) << "block " << block;
        EXPECT_EQ(write.value, automated->valueAt(static_cast<double>(blockStart) / 1000.0))
            << "block " << block;
        blockStart += instance.blocks[block++];
    }
    EXPECT_EQ(plainWrites, 1);
    EXPECT_EQ(block, instance.blocks.size()) << "one automation write per block";
    EXPECT_EQ(instance.blocks.size(), 120u) << "7 + 13 frames a pair, all in one chunk";
}

// written starts at 10 so the test sees what each call adds. No frames means no call and no
// failure. A writer taking 3 of 5 frames is an Output failure that still adds its 3, giving 13. A
// writer that fails passes its error through and adds nothing.
TEST(WriteChunk, AShortWriteIsAnOutputError) {
    std::int64_t written = 10;
    const double frames[10] = {};
    int calls = 0;
    const render::WriteAudio takesThree = [&](const double*,
                                              std::int64_t) -> render::Result<std::int64_t> {
        ++calls;
        return std::int64_t{3};
    };
    EXPECT_FALSE(render::writeChunk(takesThree, frames, 0, written)) << "nothing to write";
    EXPECT_EQ(calls, 0);
    auto failure = render::writeChunk(takesThree, frames, 5, written);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, render::Failure::Output);
    EXPECT_EQ(failure->message, "the output took 3 of 5 frames");
    EXPECT_EQ(written, 13) << "what did reach the output is counted";

    const render::WriteAudio refuses = [](const double*,
                                          std::int64_t) -> render::Result<std::int64_t> {
        return render::Error{render::Failure::Output, "out.wav: disk full"};
    };
    failure = render::writeChunk(refuses, frames, 5, written);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "out.wav: disk full");
    EXPECT_EQ(written, 13);
}
