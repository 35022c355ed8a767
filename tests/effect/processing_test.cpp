// The Varispeed processing on a bare VarispeedState: the delay at
// speed 1.0, the retriggers, the arming counter, the channel alignment, and
// the guards for zeroed rings, unset flags, single precision (state level),
// out-of-range speeds, null channels and atomic parameters. This file is also built
// with AddressSanitizer and UndefinedBehaviorSanitizer (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "processing_helpers.h"
#include "varispeed_processing.h"
#include "varispeed_state.h"

using kavro::VarispeedState;
using kavro_test::makeState;
using kavro_test::process;
using kavro_test::processEmpty;
using kavro_test::StereoBlock;

namespace {

// Tests the block processing of a VarispeedState, which records each call's stereo input into two
// 44100-slot rings from write index 256 and plays them back from fractional read positions. Each
// frame advances the read position by the speed and scales the fetched sample by half the speed
// plus a half. Some fixtures feed inputs through the helpers and compare exact outputs; others
// write the rings and playback fields directly to pin a starting point. The retrigger tests rely
// on an order within each call: jump targets come from crossings recorded by earlier calls, the
// counter arms both channels every N calls, and an armed channel jumps at its output's first
// upward crossing. Empty, negative-size and null-channel calls still run this bookkeeping, so call
// counts matter as much as frame counts.
constexpr std::int32_t kDelay = 257;
// Equals the ring length minus the delay, 44100 - 257.
constexpr std::int32_t kMaxSafeBlock = 43843;  // larger calls overwrite before reading
// The ring length as a double, for range checks on the read positions, which must stay in [0,
// kRing).
constexpr double kRing = 44100.0;

// ---------------------------------------------------------------------------
// Delay at speed 1.0 from construction
// ---------------------------------------------------------------------------

struct BlockPattern {
    // Printed by PrintTo and appended to "Blocks" to form the test name, so it may only hold
    // characters gtest accepts in names.
    std::string name;
    std::vector<std::int32_t> sizes;  // cycled; 0 and negative sizes are calls too
    // When true, sizes is ignored and blockSizesFor draws a seeded mix instead.
    bool random = false;
};

// Without it gtest prints the raw bytes, heap addresses included, into the
// test's discovered name, which then changes from build to build.
void PrintTo(const BlockPattern& pattern, std::ostream* os) {
    *os << pattern.name;
}

// Builds the sequence of call sizes that together deliver exactly totalFrames frames. Empty and
// negative calls stay in the list, so the processing sees them between real blocks.
std::vector<std::int32_t> blockSizesFor(const BlockPattern& pattern, std::int32_t totalFrames) {
    std::vector<std::int32_t> sizes;
    std::int32_t done = 0;
    // Fixed seed: every run, and both the double and the float test, get the same size sequence.
    std::mt19937 random(20240504u);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::int32_t> small(1, 600);
    std::uniform_int_distribution<std::int32_t> large(1, kMaxSafeBlock);
    std::size_t next = 0;
    while (done < totalFrames) {
        std::int32_t size = 0;
        if (pattern.random) {
            const int k = kind(random);
            // kind 0 gives an empty call, 1 a negative call of -17, 2 to 6 a small block of 1 to
            // 600, and 7 to 9 a large block up to kMaxSafeBlock, so about half the calls are
            // small.
            size = k == 0 ? 0 : k == 1 ? -17 : k <= 6 ? small(random) : large(random);
        } else {
            size = pattern.sizes[next++ % pattern.sizes.size()];
        }
        // Clamps only the last positive call, so the frames end exactly at totalFrames. A negative
        // size never exceeds the remainder and passes through unchanged.
        if (size > totalFrames - done) {
            size = totalFrames - done;
        }
        sizes.push_back(size);
        // Only positive sizes count towards the total. A fixed pattern must therefore contain at
        // least one positive size for the loop to end.
        if (size > 0) {
            done += size;
        }
    }
    return sizes;
}

class DelayAtUnitySpeed : public ::testing::TestWithParam<BlockPattern> {};

template <typename Sample>
void checkDelay(const BlockPattern& pattern) {
    // 3 x 44100 + 12345 = 144645 frames.
    constexpr std::int32_t kTotal = 3 * 44100 + 12345;  // goes around the ring 3 times
    std::mt19937 random(7u);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    std::vector<Sample> inLeft(kTotal), inRight(kTotal);
    for (std::int32_t k = 0; k < kTotal; ++k) {
        inLeft[k] = static_cast<Sample>(sample(random));
        inRight[k] = static_cast<Sample>(sample(random));
    }
    // Prefilled with 99 so that any frame no call writes shows up as a mismatch rather than as a
    // plausible zero.
    std::vector<Sample> outLeft(kTotal, Sample(99)), outRight(kTotal, Sample(99));

    auto state = makeState();
    std::int32_t position = 0;
    for (std::int32_t size : blockSizesFor(pattern, kTotal)) {
        // For empty and negative calls the pointers still point at the current position; those
        // calls must write nothing there.
        Sample* inputs[2] = {inLeft.data() + position, inRight.data() + position};
        Sample* outputs[2] = {outLeft.data() + position, outRight.data() + position};
        // Called directly instead of through process, because the pointers are offsets into one
        // long buffer and the size may be zero or negative.
        kavro::processVarispeedBlock<Sample>(*state, inputs, outputs, size);
        if (size > 0) {
            position += size;
        }
    }
    // Confirms that the positive sizes covered the whole input, so every output frame was written
    // by some call.
    ASSERT_EQ(position, kTotal);

    std::int32_t mismatches = 0;
    for (std::int32_t k = 0; k < kTotal; ++k) {
        // At speed 1.0 frame f fetches slot f - 1, which holds input frame f - 1 - 256, since
        // input frame j is written to slot 256 + j. That gives the 257-frame delay, and the first
        // 257 frames read still-zeroed slots.
        const Sample expectedLeft = k < kDelay ? Sample(0) : inLeft[k - kDelay];
        const Sample expectedRight = k < kDelay ? Sample(0) : inRight[k - kDelay];
        // Exact comparison holds because at speed 1.0 each output is a fetched sample times a gain
        // of exactly 1.0.
        if (outLeft[k] != expectedLeft || outRight[k] != expectedRight) {
            // Only the first five mismatches are printed; the count is still checked below.
            if (++mismatches <= 5) {
                ADD_FAILURE() << "frame " << k << ": got " << outLeft[k] << "/" << outRight[k]
                              << ", expected " << expectedLeft << "/" << expectedRight;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // At speed 1.0 the two channels never drift apart, and nothing retriggers.
    EXPECT_EQ(state->playback.readPositionLeft, state->playback.readPositionRight);
    // A gain other than 1.0 would mean the speed read during processing was not 1.0.
    EXPECT_EQ(state->playback.outputGain, 1.0);
}

TEST_P(DelayAtUnitySpeed, OutputIsInputDelayedBy257FramesDouble) {
    checkDelay<double>(GetParam());
}

TEST_P(DelayAtUnitySpeed, OutputIsInputDelayedBy257FramesFloat) {
    checkDelay<float>(GetParam());
}

// The name generator yields test names such as BlocksRandomMix and Blocks43843, stable across
// builds.
INSTANTIATE_TEST_SUITE_P(
    BlockSizes, DelayAtUnitySpeed,
    ::testing::Values(BlockPattern{"1", {1}}, BlockPattern{"7", {7}}, BlockPattern{"64", {64}},
                      BlockPattern{"512", {512}}, BlockPattern{"4096", {4096}},
                      BlockPattern{"43843", {kMaxSafeBlock}}, BlockPattern{"RandomMix", {}, true},
                      BlockPattern{"WithEmptyCalls", {0, 100, -5, 33, 0, 257}}),
    [](const ::testing::TestParamInfo<BlockPattern>& info) { return "Blocks" + info.param.name; });

// ---------------------------------------------------------------------------
// In place (outputs the same arrays as inputs) equals separate arrays
// ---------------------------------------------------------------------------

template <typename Sample>
void checkInPlace(float speed, float length) {
    // Two states with identical parameters receive the same blocks, so their outputs must match
    // whether or not output arrays alias input arrays.
    auto separate = makeState();
    auto inPlace = makeState();
    for (VarispeedState* state : {separate.get(), inPlace.get()}) {
        state->speed = speed;
        state->length = length;
    }
    std::mt19937 random(99u);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    // Includes calls above 43843 frames, where the record pass overwrites
    // slots before the playback pass reads them.
    for (std::int32_t size : {300, 1, 0, 4096, 44100, 50000, 17, 2048, 1000}) {
        StereoBlock<Sample> input(static_cast<std::size_t>(size));
        for (std::int32_t i = 0; i < size; ++i) {
            input.left[i] = static_cast<Sample>(sample(random));
            input.right[i] = static_cast<Sample>(sample(random));
        }
        // process writes into a separate output. The in-place call then overwrites input's own
        // arrays, so afterwards input holds the in-place result that is compared with the separate
        // one.
        StereoBlock<Sample> output = process(*separate, input);
        kavro::processVarispeedBlock<Sample>(*inPlace, input.channels, input.channels, size);
        // ASSERT stops at the first differing block, since every later block would start from
        // states that already differ.
        ASSERT_EQ(input.left, output.left) << "block of " << size;
        ASSERT_EQ(input.right, output.right) << "block of " << size;
    }
}

TEST(InPlaceProcessing, EqualsSeparateArrays) {
    // Each case picks the sample type through a function pointer. Length 0.125 gives N = 9, length
    // 0.0 gives N = 1 (armed every call), and 0.02 gives 1 - trunc(-1.28) = 2.
    const struct {
        const char* name;
        void (*check)(float, float);
        float speed;
        float length;
    } cases[] = {
        {"unity speed", &checkInPlace<double>, 1.0f, 0.125f},
        {"with retriggers", &checkInPlace<double>, 0.5f, 0.0f},
        {"above unity speed", &checkInPlace<double>, 1.7f, 0.02f},
        {"single precision", &checkInPlace<float>, 0.5f, 0.0f},
    };
    for (const auto& c : cases) {
        // Marks the case in any failure message, since every case runs the same assertions.
        SCOPED_TRACE(c.name);
        c.check(c.speed, c.length);
    }
}

// ---------------------------------------------------------------------------
// Retriggers at speed 0.5 with the default length (N = 9)
// ---------------------------------------------------------------------------
//
// The fixtures write the rings directly. At speed 0.5 from read position 0.0
// the frames of a call fetch the slots 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, ...
// (frame 0 fetches the slot chosen before the call, 0 from construction;
// frame f >= 1 fetches trunc(0.5 x (f - 1))). The gain is 0.5 x 0.5 + 0.5.

constexpr double kGainAtHalfSpeed = 0.75;

// Builds a channel of frames copies of value, used where a sign has to hold for a whole block.
std::vector<double> constant(std::size_t frames, double value) {
    return std::vector<double>(frames, value);
}

// Each call's size, taken from sizes[call % 9], also counts when it is empty or negative. The
// counter must read call % 9 afterwards, so it returns to 0 on the arming call itself.
TEST(Retrigger, ArmsBothChannelsOnEveryNinthCallAtDefaultLength) {
    auto state = makeState();
    state->speed = 0.5f;
    const std::int32_t sizes[] = {0, 5, -3, 1, 64, 0, 2, 9, 0};
    for (int call = 1; call <= 36; ++call) {
        // Built with at least zero frames even for negative sizes, where it goes unused and
        // processEmpty is called instead.
        StereoBlock<double> silence(static_cast<std::size_t>(std::max(0, sizes[call % 9])));
        if (sizes[call % 9] < 0) {
            processEmpty(*state, sizes[call % 9]);
        } else {
            process(*state, silence);
        }
        const bool armed = call % 9 == 0;
        EXPECT_EQ(state->playback.armedLeft, armed) << "call " << call;
        EXPECT_EQ(state->playback.armedRight, armed) << "call " << call;
        EXPECT_EQ(state->playback.blockCounter, call % 9) << "call " << call;
        // Clearing the flags by hand makes each check see only an arming done by the call just
        // made.
        state->playback.armedLeft = state->playback.armedRight = false;  // observe each arming once
    }
}

// blockCounter 8 makes this call the ninth, so the counter arms both channels at the start of the
// call, before any frame is played.
TEST(Retrigger, ArmedChannelJumpsAtUpwardOutputCrossingAndPlaysTargetTwoFramesLater) {
    auto state = makeState();
    state->speed = 0.5f;
    // Targets recorded before the call: left slot 1000, right slot 2000.
    state->playback.crossingLeft = 1000;
    state->playback.crossingRight = 2000;
    // Armed by the counter in this very call: the ninth call.
    state->playback.blockCounter = 8;
    // Left: slots 0, 1 negative, slot 2 the first at or above zero.
    const double left[] = {-1.0, -2.0, 0.25, 0.5, 0.75};
    // Right: slots 0 to 3 negative, slot 4 crosses.
    const double right[] = {-1.0, -2.0, -3.0, -4.0, 0.5, 1.5};
    // Only the slots the first frames fetch are set; every other slot stays at its zero
    // construction value.
    std::copy(std::begin(left), std::end(left), state->ringLeft.get());
    std::copy(std::begin(right), std::end(right), state->ringRight.get());
    for (int j = 0; j < 8; ++j) {
        // Distinct values in the target regions show exactly which target slot each frame after
        // the jump plays.
        state->ringLeft[1000 + j] = 10.0 + j;
        state->ringRight[2000 + j] = 20.0 + j;
    }
    // Input: positive throughout, so no input crossing, and the last input
    // sample (the frame-0 comparison) is not below zero.
    StereoBlock<double> input(constant(16, 0.5), constant(16, 0.5));
    // Left fetches slots 0, 0, 0, 1, 1, 2: -2 followed by 0.25 is the crossing at frame 5. Right
    // fetches up to slot 4 at frame 9, where -4 is followed by 0.5.
    const StereoBlock<double> output = process(*state, input);

    // Left crosses at frame 5 (slot 2 after slot 1): frame 6 still plays the
    // slot chosen at frame 5 (2), frame 7 on plays 1000, 1000, 1001, 1001, ...
    const double expectedLeft[] = {-1, -1, -1, -2, -2, 0.25, 0.25, 10,
                                   10, 11, 11, 12, 12, 13,   13,   14};
    // Right crosses at frame 9 (slot 4): frame 10 plays 4, frame 11 on 2000, ...
    const double expectedRight[] = {-1, -1,  -1,  -2, -2, -3, -3, -4,
                                    -4, 0.5, 0.5, 20, 20, 21, 21, 22};
    for (int i = 0; i < 16; ++i) {
        // The products are exact at gain 0.75, so EXPECT_EQ can compare doubles directly.
        EXPECT_EQ(output.left[i], expectedLeft[i] * kGainAtHalfSpeed) << "left frame " << i;
        EXPECT_EQ(output.right[i], expectedRight[i] * kGainAtHalfSpeed) << "right frame " << i;
    }
    // Each retrigger disarms its channel.
    EXPECT_FALSE(state->playback.armedLeft);
    EXPECT_FALSE(state->playback.armedRight);
    // The arming call reset the counter to 0.
    EXPECT_EQ(state->playback.blockCounter, 0);
    // After the jump at frame 5, frames 6 to 15 advance the position by 0.5 ten times, giving 1000
    // + 5.0. Right advances six times after frame 9, giving 2003.
    EXPECT_EQ(state->playback.readPositionLeft, 1000.0 + 0.5 * (15 - 5));
    EXPECT_EQ(state->playback.readPositionRight, 2000.0 + 0.5 * (15 - 9));
}

// The same ring as the jump test, but on a first call the counter only reaches 1 of 9, so the
// crossing at frame 5 causes no jump.
TEST(Retrigger, NoRetriggerWhenNotArmed) {
    auto state = makeState();
    state->speed = 0.5f;
    state->playback.crossingLeft = 1000;
    const double left[] = {-1.0, -2.0, 0.25, 0.5, 0.75};
    std::copy(std::begin(left), std::end(left), state->ringLeft.get());
    StereoBlock<double> input(constant(8, 0.5), constant(8, 0.5));
    const StereoBlock<double> output = process(*state, input);  // first call: not armed
    const double expected[] = {-1, -1, -1, -2, -2, 0.25, 0.25, 0.5};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(output.left[i], expected[i] * kGainAtHalfSpeed) << "frame " << i;
    }
    // Eight frames at speed 0.5 from 0.0 end at 4.0; the last frame fetched slot trunc(0.5 x 6) =
    // 3.
    EXPECT_EQ(state->playback.readPositionLeft, 4.0);
}

TEST(Retrigger, EachChannelRetriggersAtMostOncePerArming) {
    auto state = makeState();
    state->speed = 0.5f;
    // Armed by hand without touching the counter; a first call would not arm by itself.
    state->playback.armedLeft = true;
    state->playback.crossingLeft = 1000;
    // Crossings everywhere: at the start and in the target region.
    for (int j = 0; j < 40; ++j) {
        // Alternating -1 and +1 put an upward crossing at every odd slot, both at the start and in
        // the target region, so a second jump would have many chances.
        state->ringLeft[j] = j % 2 == 0 ? -1.0 : 1.0;
        state->ringLeft[1000 + j] = j % 2 == 0 ? -1.0 : 1.0;
    }
    StereoBlock<double> input(constant(40, 0.5), constant(40, 0.5));
    process(*state, input);
    // Slots 0, 0, 0, 1: the first crossing is at frame 3; after it the
    // position only advances, across every later crossing.
    EXPECT_FALSE(state->playback.armedLeft);
    // 1000 + 0.5 x 36 = 1018: only the jump at frame 3 moved the position; every later frame only
    // advanced it.
    EXPECT_EQ(state->playback.readPositionLeft, 1000.0 + 0.5 * (39 - 3));
}

TEST(Retrigger, CrossingRegisteredInCurrentCallBecomesTargetOnlyFromNextCall) {
    auto state = makeState();
    state->speed = 0.5f;
    state->playback.armedLeft = true;
    // Copied into jumpTargetLeft at the start of the call, before this call's input crossings are
    // registered.
    state->playback.crossingLeft = 1000;  // the crossing known before the call
    const double left[] = {-1.0, -2.0, 0.25, 0.5, 0.75};
    std::copy(std::begin(left), std::end(left), state->ringLeft.get());
    for (int j = 0; j < 8; ++j) {
        state->ringLeft[1000 + j] = 10.0 + j;
    }
    // Call 1's left input crosses upward at its frame 2, written to slot 258.
    StereoBlock<double> input1({0.5, -1.0, 1.0, 0.25, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
                               constant(10, 0.5));
    // The input writes slots 256 to 265; the -1.0 to 1.0 step lands at slot 256 + 2 = 258.
    const StereoBlock<double> output1 = process(*state, input1);
    // The jump at frame 5 goes to the old target 1000, not to slot 258.
    EXPECT_EQ(output1.left[7], 10.0 * kGainAtHalfSpeed);
    EXPECT_EQ(output1.left[9], 11.0 * kGainAtHalfSpeed);
    EXPECT_EQ(state->playback.jumpTargetLeft, 1000);
    // The crossing is stored for the next call but did not change this call's target.
    EXPECT_EQ(state->playback.crossingLeft, 258);

    // Call 2: same output fixture again, armed again; the target is now 258.
    state->playback.readPositionLeft = 0.0;
    state->playback.readIndexLeft = 0;
    state->playback.armedLeft = true;
    StereoBlock<double> input2(constant(12, 0.5), constant(12, 0.5));
    const StereoBlock<double> output2 = process(*state, input2);
    // The target copied at the start of call 2 is the crossing call 1 recorded.
    EXPECT_EQ(state->playback.jumpTargetLeft, 258);
    // Slots 258, 258, 259, 259, 260 hold call 1's inputs 1.0, 1.0, 0.25, 0.25, 0.5.
    const double expected[] = {-1, -1, -1, -2, -2, 0.25, 0.25, 1.0, 1.0, 0.25, 0.25, 0.5};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(output2.left[i], expected[i] * kGainAtHalfSpeed) << "frame " << i;
    }
}

TEST(Retrigger, FrameZeroComparesTheCallsLastInputSampleWithTheFirstFetch) {
    // Both channels are armed with separate targets so one call shows one channel jumping and the
    // other not.
    auto state = makeState();
    state->speed = 0.5f;
    state->playback.armedLeft = true;
    state->playback.armedRight = true;
    state->playback.crossingLeft = 1000;
    state->playback.crossingRight = 2000;
    for (int j = 0; j < 8; ++j) {
        // With every fetched slot at 0.5 there is no crossing between fetches; only frame 0's
        // comparison with the input can cross.
        state->ringLeft[j] = 0.5;  // at or above zero from the first fetch on
        state->ringRight[j] = 0.5;
        state->ringLeft[1000 + j] = 10.0 + j;
        state->ringRight[2000 + j] = 20.0 + j;
    }
    // Left input ends negative: frame 0 compares -0.5 with the fetched 0.5, a
    // crossing, so the left channel retriggers at frame 0. Right input ends
    // positive: no crossing, no retrigger, although armed.
    StereoBlock<double> input(constant(8, -0.5), constant(8, 0.5));
    const StereoBlock<double> output = process(*state, input);
    // A jump at frame 0 follows the same two-frame lag as later jumps: frame 1 still plays the old
    // slot and frame 2 plays slot 1000.
    const double expectedLeft[] = {0.5, 0.5, 10, 10, 11, 11, 12, 12};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(output.left[i], expectedLeft[i] * kGainAtHalfSpeed) << "frame " << i;
        EXPECT_EQ(output.right[i], 0.5 * kGainAtHalfSpeed) << "frame " << i;
    }
    EXPECT_FALSE(state->playback.armedLeft);
    // No crossing happened, so the right channel stays armed for a later call.
    EXPECT_TRUE(state->playback.armedRight);
    EXPECT_EQ(state->playback.crossingLeft, 1000);  // -0.5 throughout: no input crossing
}

// The same -1.0 then 1.0 crossing that jumps at other speeds must not jump at speed 1.0, which
// keeps the fixed delay intact.
TEST(Retrigger, NoRetriggerAtUnitySpeedEvenWhenArmed) {
    auto state = makeState();
    state->playback.armedLeft = state->playback.armedRight = true;
    state->playback.crossingLeft = state->playback.crossingRight = 1000;
    state->ringLeft[0] = -1.0;
    state->ringLeft[1] = 1.0;
    StereoBlock<double> input(constant(8, 0.5), constant(8, 0.5));
    process(*state, input);
    EXPECT_TRUE(state->playback.armedLeft);
    // Eight frames at speed 1.0 from 0.0, with no jump.
    EXPECT_EQ(state->playback.readPositionLeft, 8.0);
}

// Input frame j of a first call goes to slot 256 + j, so a crossing completed at frame j is
// recorded as slot 256 + j.
TEST(InputCrossings, UpwardCrossingWithinACallIsRegisteredAtItsSlot) {
    auto state = makeState();
    StereoBlock<double> input({0.5, -1.0, 0.0, 1.0}, {-1.0, -0.0, 2.0, -3.0});
    process(*state, input);
    // Left goes -1.0 to 0.0 at frame 2, giving 256 + 2 = 258.
    EXPECT_EQ(state->playback.crossingLeft, 258);   // -1.0 -> 0.0 (at or above zero)
    EXPECT_EQ(state->playback.crossingRight, 257);  // -1.0 -> -0.0 (-0.0 is at or above zero)
}

// The first call ends on -1.0 and the second starts on 1.0; this pair spans two calls and is not
// compared.
TEST(InputCrossings, CrossingSplitAcrossTwoCallsIsNotRegistered) {
    auto state = makeState();
    StereoBlock<double> first({0.5, -1.0}, {0.5, -1.0});
    process(*state, first);
    StereoBlock<double> second({1.0, 1.0}, {1.0, 1.0});
    process(*state, second);
    // 0 is the construction value; neither call recorded a crossing.
    EXPECT_EQ(state->playback.crossingLeft, 0);
    EXPECT_EQ(state->playback.crossingRight, 0);
    // The same samples within one call are registered (slot 256 + 2 + 1 + 1).
    StereoBlock<double> within({-1.0, 1.0}, {0.5, 0.5});
    process(*state, within);
    EXPECT_EQ(state->playback.crossingLeft, 261);
    EXPECT_EQ(state->playback.crossingRight, 0);
}

// A NaN before a non-negative sample completes a crossing; a NaN as the later sample never does.
TEST(InputCrossings, NotANumberPreviousCountsAsBelowAndNotANumberCurrentNeverCompletes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto state = makeState();
    StereoBlock<double> input({0.5, nan, 0.5}, {-1.0, nan, -1.0});
    process(*state, input);
    // Left: 0.5, NaN, 0.5; the NaN counts as below zero, so frame 2 completes a crossing at slot
    // 258.
    EXPECT_EQ(state->playback.crossingLeft, 258);  // NaN -> 0.5
    // Right: -1 to NaN does not complete, and NaN to -1 ends below zero, so nothing is recorded.
    EXPECT_EQ(state->playback.crossingRight, 0);   // -1 -> NaN never completes
}

// ---------------------------------------------------------------------------
// The arming counter: N = 1 - trunc(-64 x length)
// ---------------------------------------------------------------------------

struct LengthCase {
    // The length parameter passed to retriggerPeriod and stored in the state.
    float length;
    // The expected result of retriggerPeriod; it may be zero or negative.
    std::int32_t period;
};

// Gives each instantiated case a readable description in gtest's output instead of its raw bytes.
void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << "length " << c.length << " period " << c.period;
}

class ArmingCounter : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ArmingCounter, ArmsEveryNthCallCountingEmptyAndNegativeSizeCalls) {
    const LengthCase param = GetParam();
    // Checks the formula before the behaviour it drives.
    EXPECT_EQ(kavro::retriggerPeriod(param.length), param.period);
    auto state = makeState();
    state->speed = 0.5f;
    state->length = param.length;
    // Periods below 1, such as -31, are expected to arm on every call, like a period of 1.
    const std::int32_t every = std::max(param.period, 1);
    // Sizes cycle through empty, negative and positive calls, so every kind of call advances the
    // counter.
    const std::int32_t sizes[] = {0, -7, 3, -1, 1};
    // Three full periods plus two calls, so the arming repeats and the checks run past the last
    // arming.
    for (int call = 1; call <= 3 * every + 2; ++call) {
        const std::int32_t size = sizes[call % 5];
        if (size > 0) {
            StereoBlock<double> silence(static_cast<std::size_t>(size));
            process(*state, silence);
        } else {
            processEmpty(*state, size);
        }
        const bool armed = call % every == 0;
        ASSERT_EQ(state->playback.armedLeft, armed) << "call " << call;
        ASSERT_EQ(state->playback.armedRight, armed) << "call " << call;
        state->playback.armedLeft = state->playback.armedRight = false;
    }
}

// Examples: 0.015624999 x -64 = -0.99999994, trunc 0, period 1; 0.015625 gives trunc -1, period 2;
// -0.5 gives trunc 32, period 1 - 32 = -31; -0.001 gives trunc 0, period 1.
INSTANTIATE_TEST_SUITE_P(Lengths, ArmingCounter,
                         ::testing::Values(LengthCase{0.0f, 1}, LengthCase{0.015624999f, 1},
                                           LengthCase{0.015625f, 2}, LengthCase{0.125f, 9},
                                           LengthCase{1.0f, 65}, LengthCase{-0.5f, -31},
                                           LengthCase{-0.001f, 1}));

TEST(RetriggerPeriod, IsDefinedForEveryFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(kavro::retriggerPeriod(0.0f), 1);
    EXPECT_EQ(kavro::retriggerPeriod(-0.0f), 1);
    // -64 x 0.5 = -32, so 1 - (-32) = 33; likewise 1000 gives 64001.
    EXPECT_EQ(kavro::retriggerPeriod(0.5f), 33);
    EXPECT_EQ(kavro::retriggerPeriod(1000.0f), 64001);
    // NaN is taken as length 0.0.
    EXPECT_EQ(kavro::retriggerPeriod(std::numeric_limits<float>::quiet_NaN()), 1);
    // Saturated where trunc(-64 x length) leaves int32 (undefined in C++).
    EXPECT_EQ(kavro::retriggerPeriod(1.0e30f), INT32_MAX);
    EXPECT_EQ(kavro::retriggerPeriod(FLT_MAX), INT32_MAX);
    EXPECT_EQ(kavro::retriggerPeriod(inf), INT32_MAX);
    EXPECT_EQ(kavro::retriggerPeriod(-1.0e30f), 1 - INT32_MAX);
    EXPECT_EQ(kavro::retriggerPeriod(-FLT_MAX), 1 - INT32_MAX);
    EXPECT_EQ(kavro::retriggerPeriod(-inf), 1 - INT32_MAX);
    // The edges of the exact range: |64 x length| just inside int32.
    EXPECT_EQ(kavro::retriggerPeriod(33554430.0f), 1 + 64 * 33554430);  // 2^31 - 128
    EXPECT_EQ(kavro::retriggerPeriod(-33554430.0f), 1 - 64 * 33554430);
    // 2^25 x 64 = 2^31 is one past INT32_MAX, so this is the first float that saturates.
    EXPECT_EQ(kavro::retriggerPeriod(33554432.0f), INT32_MAX);  // 2^31
}

// Lengths whose periods saturate or are NaN, driven for 50 calls each. The counter must stay
// non-negative whatever the period.
TEST(ArmingCounterLimits, HugeAndNotANumberLengthsProcessWithoutFault) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float length :
         {std::numeric_limits<float>::quiet_NaN(), inf, -inf, FLT_MAX, -FLT_MAX, 1.0e12f}) {
        auto state = makeState();
        state->speed = 0.5f;
        state->length = length;
        for (int call = 0; call < 50; ++call) {
            // Opposite constant signs, so no input crossing is recorded and only the counter and
            // arming vary.
            StereoBlock<double> input(constant(8, 0.25), constant(8, -0.25));
            process(*state, input);
            EXPECT_GE(state->playback.blockCounter, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Channel alignment at speed 1.0, with empty calls
// ---------------------------------------------------------------------------

void checkAlignment(double left, double right, const std::vector<double>& expectedRight) {
    auto state = makeState();
    state->playback.readPositionLeft = left;
    state->playback.readPositionRight = right;
    // Arbitrary index values that alignment must leave untouched; it only moves positions.
    state->playback.readIndexLeft = 11;
    state->playback.readIndexRight = 22;
    for (std::size_t call = 0; call < expectedRight.size(); ++call) {
        processEmpty(*state);
        EXPECT_DOUBLE_EQ(state->playback.readPositionRight, expectedRight[call])
            << left << "/" << right << " call " << call + 1;
        EXPECT_EQ(state->playback.readPositionLeft, left);
    }
    // Aligned: nothing moves any more; the read indices were never touched.
    processEmpty(*state);
    EXPECT_DOUBLE_EQ(state->playback.readPositionRight, expectedRight.back());
    EXPECT_EQ(state->playback.readIndexLeft, 11);
    EXPECT_EQ(state->playback.readIndexRight, 22);
}

TEST(Alignment, StepsRightTowardsLeftByOnePerCallThenSnaps) {
    const struct {
        double left;
        double right;
        std::vector<double> expectedRight;  // after each call
    } cases[] = {
        {100.0, 97.0, {98.0, 99.0, 100.0, 100.0}},  // up by one per call
        {100.0, 99.5, {100.0}},                     // within one sample: snaps
        {100.0, 103.2, {102.2, 101.2, 100.0}},      // down, then snaps
    };
    for (const auto& c : cases) {
        checkAlignment(c.left, c.right, c.expectedRight);
    }
}

// 44099 + 1 = 44100 wraps to 0.0, which is far from 44099.5 in plain distance, so it stays at 0.0.
TEST(Alignment, StepUpWrapsAtTheRingEndWithoutSnap) {
    auto state = makeState();
    state->playback.readPositionLeft = 44099.5;
    state->playback.readPositionRight = 44099.0;
    processEmpty(*state);
    EXPECT_EQ(state->playback.readPositionRight, 0.0);
}

// 0.5 - 1 = -0.5 wraps to 44099.5, again far from 0.0 in plain distance.
TEST(Alignment, StepDownWrapsAtTheRingStartWithoutSnap) {
    auto state = makeState();
    state->playback.readPositionLeft = 0.0;
    state->playback.readPositionRight = 0.5;
    processEmpty(*state);
    EXPECT_EQ(state->playback.readPositionRight, 44099.5);
}

TEST(Alignment, RunsOnlyAtUnitySpeed) {
    // Speeds just off 1.0 and 0.0 must leave the positions apart; alignment needs exactly 1.0.
    for (float speed : {0.999f, 1.001f, 0.0f}) {
        auto state = makeState();
        state->speed = speed;
        state->playback.readPositionLeft = 100.0;
        state->playback.readPositionRight = 97.0;
        processEmpty(*state, -4);
        EXPECT_EQ(state->playback.readPositionRight, 97.0) << speed;
    }
}

// 44099.5 + 1.0 = 44100.5, minus the ring length, is 0.5. The index keeps the slot of the position
// before the advance, trunc(44099.5) = 44099.
TEST(Advance, PositionWrapsOnceAtTheRingEnd) {
    auto state = makeState();
    state->playback.readPositionLeft = state->playback.readPositionRight = 44099.5;
    StereoBlock<double> input(1);
    process(*state, input);
    EXPECT_EQ(state->playback.readPositionLeft, 0.5);
    EXPECT_EQ(state->playback.readPositionRight, 0.5);
    EXPECT_EQ(state->playback.readIndexLeft, 44099);
}

// The gain is computed from the float speed widened to double, so 0.3f must give exactly 0.5 x
// 0.3f + 0.5 in double.
TEST(Advance, GainIsHalfSpeedPlusHalf) {
    auto state = makeState();
    for (float speed : {0.0f, 0.5f, 1.0f, 0.3f, 2.0f}) {
        state->speed = speed;
        // An empty call is enough, since the gain is updated even when no frame is played.
        processEmpty(*state);
        EXPECT_EQ(state->playback.outputGain, 0.5 * static_cast<double>(speed) + 0.5);
    }
}

// Speed 0.0 gives gain 0.5 and no advance, so every frame plays slot 0: 0.25 x 0.5 = 0.125 and
// -0.25 x 0.5 = -0.125.
TEST(Advance, SpeedZeroRepeatsOneSlot) {
    auto state = makeState();
    state->speed = 0.0f;
    state->ringLeft[0] = 0.25;
    state->ringRight[0] = -0.25;
    StereoBlock<double> input(constant(100, 0.5), constant(100, 0.5));
    const StereoBlock<double> output = process(*state, input);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(output.left[i], 0.125);
        EXPECT_EQ(output.right[i], -0.125);
    }
    EXPECT_EQ(state->playback.readPositionLeft, 0.0);
}

// ---------------------------------------------------------------------------
// Construction values: zeroed rings, cleared flags and targets
// ---------------------------------------------------------------------------

TEST(ZeroFilledRings, EveryRingSlotIsZeroAtConstruction) {
    auto state = makeState();
    ASSERT_TRUE(state->ringsAllocated());
    std::int32_t nonZero = 0;
    // Checks all 44100 slots of both rings, not only the first ones a call would read.
    for (std::int32_t i = 0; i < kavro::kRingLength; ++i) {
        nonZero += state->ringLeft[i] != 0.0 || state->ringRight[i] != 0.0;
    }
    EXPECT_EQ(nonZero, 0);
}

TEST(ZeroFilledRings, FirstFramesAreSilenceAtUnitySpeed) {
    auto state = makeState();
    // 300 frames exceed the 257-frame delay, so the output shows the zero prefix followed by the
    // input's constant.
    StereoBlock<double> input(constant(300, 0.5), constant(300, -0.5));
    const StereoBlock<double> output = process(*state, input);
    for (int k = 0; k < 300; ++k) {
        EXPECT_EQ(output.left[k], k < kDelay ? 0.0 : 0.5) << k;
        EXPECT_EQ(output.right[k], k < kDelay ? 0.0 : -0.5) << k;
    }
}

// The values the 257-frame delay and the display depend on; the playback
// values are compared whole by the reset tests (state_reset_test.cpp).
TEST(ConstructionValues, PinnedValuesAndSilentRings) {
    auto state = makeState();
    EXPECT_EQ(state->speed.load(), 1.0f);
    EXPECT_EQ(state->length.load(), 0.125f);
    // Write index 256 and read position 0.0 together produce the 257-frame delay at speed 1.0.
    EXPECT_EQ(state->playback.writeIndex, 256);
    EXPECT_EQ(state->playback.ringLength, 44100);
    EXPECT_EQ(state->playback.ringLengthReal, 44100.0);
    EXPECT_EQ(std::count(state->ringLeft.get(), state->ringLeft.get() + 44100, 0.0), 44100);
    EXPECT_EQ(std::count(state->ringRight.get(), state->ringRight.get() + 44100, 0.0), 44100);
}

TEST(ConstructionValues, NoRetriggerBeforeTheFirstArming) {
    auto state = makeState();
    state->speed = 0.5f;
    // The same crossing a retrigger test uses; without arming it must play straight through.
    state->ringLeft[0] = -1.0;
    state->ringLeft[1] = 1.0;
    StereoBlock<double> input(constant(8, 0.5), constant(8, 0.5));
    process(*state, input);  // call 1 of 9: nothing is armed yet
    // Eight frames at 0.5 from 0.0, with no jump.
    EXPECT_EQ(state->playback.readPositionLeft, 4.0);
}

// ---------------------------------------------------------------------------
// Float processing is the double processing narrowed
// ---------------------------------------------------------------------------

TEST(SinglePrecisionState, FloatCallEqualsDoubleCallNarrowedBitForBit) {
    // Includes a negative speed and speed 0.0, so the float path must match on every kind of
    // advance.
    for (float speed : {1.0f, 0.5f, 0.37f, 1.6f, -0.75f, 0.0f}) {
        auto viaDouble = makeState();
        auto viaFloat = makeState();
        viaDouble->speed = viaFloat->speed = speed;
        viaDouble->length = viaFloat->length = 0.02f;  // arms every second call
        std::mt19937 random(5u);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        // Sizes from -2 to 3000 mix negative, empty and real calls.
        std::uniform_int_distribution<std::int32_t> blockSize(-2, 3000);
        for (int call = 0; call < 60; ++call) {
            const std::int32_t size = blockSize(random);
            const std::size_t frames = static_cast<std::size_t>(std::max(size, 0));
            StereoBlock<float> inFloat(frames), outFloat(frames);
            StereoBlock<double> inDouble(frames), outDouble(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                // Inputs are drawn as floats and widened, so both paths see exactly the same
                // sample values.
                inFloat.left[i] = sample(random);
                inFloat.right[i] = sample(random);
                inDouble.left[i] = inFloat.left[i];
                inDouble.right[i] = inFloat.right[i];
            }
            kavro::processVarispeedBlock<double>(*viaDouble, inDouble.channels, outDouble.channels,
                                                 size);
            kavro::processVarispeedBlock<float>(*viaFloat, inFloat.channels, outFloat.channels,
                                                size);
            for (std::size_t i = 0; i < frames; ++i) {
                const float left = static_cast<float>(outDouble.left[i]);
                const float right = static_cast<float>(outDouble.right[i]);
                // memcmp compares bit patterns, so a sign difference in zero or a differently
                // encoded value would fail where == might not.
                ASSERT_EQ(std::memcmp(&left, &outFloat.left[i], sizeof(float)), 0)
                    << "speed " << speed << " call " << call << " frame " << i;
                ASSERT_EQ(std::memcmp(&right, &outFloat.right[i], sizeof(float)), 0)
                    << "speed " << speed << " call " << call << " frame " << i;
            }
            // The whole state after each call must match too, so the float path keeps its rings
            // and playback fields in double like the double path.
            ASSERT_TRUE(*viaDouble == *viaFloat) << "speed " << speed << " call " << call;
        }
    }
}

// ---------------------------------------------------------------------------
// Speeds outside 0 up to 44100
// ---------------------------------------------------------------------------

void expectInsideRing(const VarispeedState& state, const std::string& where) {
    ASSERT_GE(state.playback.readIndexLeft, 0) << where;
    ASSERT_LT(state.playback.readIndexLeft, kavro::kRingLength) << where;
    ASSERT_GE(state.playback.readIndexRight, 0) << where;
    ASSERT_LT(state.playback.readIndexRight, kavro::kRingLength) << where;
    ASSERT_TRUE(state.playback.readPositionLeft >= 0.0 && state.playback.readPositionLeft < kRing)
        << where;
    ASSERT_TRUE(state.playback.readPositionRight >= 0.0 && state.playback.readPositionRight < kRing)
        << where;
    ASSERT_GE(state.playback.writeIndex, 0) << where;
    ASSERT_LT(state.playback.writeIndex, kavro::kRingLength) << where;
}

template <typename Sample>
void runSpeedForManyBlocks(float speed) {
    auto state = makeState();
    state->speed = speed;
    // Length 0.0 gives period 1, so both channels are armed on every call.
    state->length = 0.0f;  // armed on every call: as many retriggers as possible
    std::mt19937 random(31u);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    const std::string where = "speed " + std::to_string(speed);
    // One-frame calls: after each, the read indices are the next fetch's
    // slots, so every fetched slot is checked.
    for (int call = 0; call < 3000; ++call) {
        StereoBlock<Sample> input(1);
        input.left[0] = static_cast<Sample>(sample(random));
        input.right[0] = static_cast<Sample>(sample(random));
        const StereoBlock<Sample> output = process(*state, input);
        // Besides staying inside the ring, each output must be finite even at speeds like FLT_MAX,
        // whose gain is huge.
        ASSERT_TRUE(std::isfinite(output.left[0]) && std::isfinite(output.right[0])) << where;
        expectInsideRing(*state, where);
    }
    // Larger calls (the sanitizer build checks every fetch inside them).
    std::uniform_int_distribution<std::int32_t> blockSize(0, 4096);
    for (int call = 0; call < 150; ++call) {
        StereoBlock<Sample> input(static_cast<std::size_t>(blockSize(random)));
        for (std::size_t i = 0; i < input.left.size(); ++i) {
            input.left[i] = static_cast<Sample>(sample(random));
            input.right[i] = static_cast<Sample>(sample(random));
        }
        const StereoBlock<Sample> output = process(*state, input);
        for (std::size_t i = 0; i < output.left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(output.left[i]) && std::isfinite(output.right[i])) << where;
        }
        expectInsideRing(*state, where);
    }
}

// Speeds around and beyond the ring length, including exactly 44100, the float just above,
// denormals, NaN and both infinities.
const float kOutsideSpeeds[] = {-0.5f,
                                -1.0f,
                                -44100.0f,
                                -44099.9f,
                                -1.0e9f,
                                44100.0f,
                                44100.004f,
                                88200.0f,
                                1.0e9f,
                                FLT_MAX,
                                -FLT_MAX,
                                std::numeric_limits<float>::denorm_min(),
                                -std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};

TEST(SpeedsOutsideTheRing, EveryFetchInsideAndEveryOutputFiniteDouble) {
    for (float speed : kOutsideSpeeds) {
        runSpeedForManyBlocks<double>(speed);
    }
}

TEST(SpeedsOutsideTheRing, EveryFetchInsideAndEveryOutputFiniteFloat) {
    for (float speed : kOutsideSpeeds) {
        runSpeedForManyBlocks<float>(speed);
    }
}

// Runs one single-frame call from a given position and returns the left position after exactly one
// advance.
double advancedOnce(float speed, double from) {
    auto state = makeState();
    state->speed = speed;
    state->playback.readPositionLeft = state->playback.readPositionRight = from;
    StereoBlock<double> input(1);
    process(*state, input);
    return state->playback.readPositionLeft;
}

TEST(SpeedsOutsideTheRing, NegativeSpeedPlaysBackwardsAndWraps) {
    EXPECT_EQ(advancedOnce(-0.5f, 10.0), 9.5);
    // 0.25 - 0.5 = -0.25, plus 44100, is 44099.75.
    EXPECT_EQ(advancedOnce(-0.5f, 0.25), 44099.75);
    EXPECT_EQ(advancedOnce(-1.0f, 0.0), 44099.0);
    // 7 - 44100 = -44093, plus 44100, is 7 again.
    EXPECT_EQ(advancedOnce(-44100.0f, 7.0), 7.0);
    // A tiny negative step from 0.0 rounds to the ring end: wrapped to 0.0.
    EXPECT_EQ(advancedOnce(-std::numeric_limits<float>::denorm_min(), 0.0), 0.0);

    // Played backwards: at speed -2.0 the positions before each advance are
    // 0, 44098, 44096, ..., and each is fetched one frame later. The gain
    // 0.5 x -2.0 + 0.5 is -0.5.
    auto state = makeState();
    state->speed = -2.0f;
    for (int j = 0; j < 10; ++j) {
        state->ringLeft[44090 + j] = 1.0 + j;
    }
    // Slot 0 is what frames 0 and 1 play before the backward steps reach slot 44098.
    state->ringLeft[0] = 0.5;
    StereoBlock<double> input(6);
    const StereoBlock<double> output = process(*state, input);
    const double expected[] = {0.5, 0.5, 9.0, 7.0, 5.0, 3.0};  // slots 0, 0, 44098, ..., 44092
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(output.left[i], expected[i] * -0.5) << "frame " << i;
    }
    // The last frame fetched the slot of position 44090, which then advanced by -2 to 44088.
    EXPECT_EQ(state->playback.readIndexLeft, 44090);
    EXPECT_EQ(state->playback.readPositionLeft, 44088.0);
}

TEST(SpeedsOutsideTheRing, HugeSpeedsWrapLikeAModulo) {
    // 1e9 is exact as a float; 22675 x 44100 = 999967500, leaving 32500.
    EXPECT_EQ(advancedOnce(1.0e9f, 0.0), 32500.0);  // 1e9 - 22675 x 44100
    EXPECT_EQ(advancedOnce(44100.0f, 12.5), 12.5);
    EXPECT_EQ(advancedOnce(88200.0f, 12.5), 12.5);
    // The ring position after one advance equals the remainder of FLT_MAX modulo 44100, computed
    // in double.
    EXPECT_EQ(advancedOnce(FLT_MAX, 0.0), std::fmod(static_cast<double>(FLT_MAX), kRing));
    const double minus = advancedOnce(-FLT_MAX, 0.0);
    // A negative huge step lands at the ring length minus that remainder.
    EXPECT_EQ(minus, kRing - std::fmod(static_cast<double>(FLT_MAX), kRing));
}

TEST(SpeedsOutsideTheRing, NonFiniteSpeedIsUsedAsZeroEverywhere) {
    for (float speed :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        auto state = makeState();
        state->speed = speed;
        state->playback.readPositionLeft = 100.0;
        state->playback.readPositionRight = 97.0;
        state->playback.readIndexLeft = 100;
        state->playback.readIndexRight = 97;
        state->ringLeft[100] = 0.5;
        state->ringRight[97] = -0.5;
        StereoBlock<double> input(constant(4, 0.5), constant(4, 0.5));
        const StereoBlock<double> output = process(*state, input);
        // NaN and the infinities give the gain of speed 0.0, 0.5 x 0 + 0.5.
        EXPECT_EQ(state->playback.outputGain, 0.5);          // gain of speed 0.0
        EXPECT_EQ(state->playback.readPositionLeft, 100.0);  // no advance
        // Positions 100 and 97 stay apart because speed 0.0 is not the 1.0 that alignment needs.
        EXPECT_EQ(state->playback.readPositionRight, 97.0);  // no alignment (0.0 != 1.0)
        for (int i = 0; i < 4; ++i) {
            // Every frame repeats slot 100 or 97: 0.5 x 0.5 and -0.5 x 0.5.
            EXPECT_EQ(output.left[i], 0.25);
            EXPECT_EQ(output.right[i], -0.25);
        }
        // Retriggers stay possible (0.0 differs from 1.0).
        state->playback.armedLeft = true;
        state->playback.crossingLeft = 5;
        // The input ends on -0.5 and the next fetch is 1.0, so frame 0 crosses and the channel
        // jumps to 5; at speed 0 it stays there.
        state->ringLeft[100] = 1.0;
        StereoBlock<double> negative(constant(2, -0.5), constant(2, 0.5));
        process(*state, negative);
        EXPECT_EQ(state->playback.readPositionLeft, 5.0);
    }
}

// ---------------------------------------------------------------------------
// Null channel array or null channel pointer
// ---------------------------------------------------------------------------

TEST(NullChannels, NoAudioIsTouchedAndOnlyTheEmptyBlockStepsRun) {
    // Variants 0 and 1 null whole arrays; 2 to 5 null one input or output channel each.
    for (int variant = 0; variant < 6; ++variant) {
        auto state = makeState();
        state->playback.crossingLeft = 77;
        state->playback.crossingRight = 88;
        state->playback.readPositionLeft = 100.0;
        state->playback.readPositionRight = 97.0;
        // Every buffer starts at 3.0, so any write into an output shows up.
        std::vector<double> sentinel(64, 3.0);
        std::vector<double> l(sentinel), r(sentinel), ol(sentinel), orr(sentinel);
        double* inputs[2] = {l.data(), r.data()};
        double* outputs[2] = {ol.data(), orr.data()};
        double** in = inputs;
        double** out = outputs;
        switch (variant) {
            case 0:
                in = nullptr;
                break;
            case 1:
                out = nullptr;
                break;
            case 2:
                inputs[0] = nullptr;
                break;
            case 3:
                inputs[1] = nullptr;
                break;
            case 4:
                outputs[0] = nullptr;
                break;
            case 5:
                outputs[1] = nullptr;
                break;
        }
        // A real size of 64 is passed, so only the null checks keep the frames from being
        // processed.
        kavro::processVarispeedBlock<double>(*state, in, out, 64);
        EXPECT_EQ(ol, sentinel) << "variant " << variant;
        EXPECT_EQ(orr, sentinel) << "variant " << variant;
        // 256 is the construction value, so no input frame was recorded.
        EXPECT_EQ(state->playback.writeIndex, 256) << "no sample recorded";
        EXPECT_EQ(state->playback.readPositionLeft, 100.0) << "no frame played";
        EXPECT_EQ(state->playback.readIndexLeft, 0);
        // The empty-block steps: targets, gain, counter, alignment.
        EXPECT_EQ(state->playback.jumpTargetLeft, 77);
        EXPECT_EQ(state->playback.jumpTargetRight, 88);
        EXPECT_EQ(state->playback.outputGain, 1.0);
        // The counter went from 0 to 1, so a null-channel call counts like any other call.
        EXPECT_EQ(state->playback.blockCounter, 1);
        // Alignment stepped right from 97 towards 100 by one.
        EXPECT_EQ(state->playback.readPositionRight, 98.0);
        std::int32_t nonZero = 0;
        for (std::int32_t i = 0; i < kavro::kRingLength; ++i) {
            nonZero += state->ringLeft[i] != 0.0 || state->ringRight[i] != 0.0;
        }
        EXPECT_EQ(nonZero, 0);
    }
}

// ---------------------------------------------------------------------------
// Relaxed atomic parameters
// ---------------------------------------------------------------------------

static_assert(std::derived_from<decltype(VarispeedState::speed), std::atomic<float>>);
// Parameters must be std::atomic<float> or derived from it, so relaxed loads and stores are
// available on them.
static_assert(std::derived_from<decltype(VarispeedState::length), std::atomic<float>>);
// Lock-free atomics mean the stores from another thread never take a lock shared with processing.
static_assert(std::atomic<float>::is_always_lock_free);

// A writer thread keeps storing speeds and lengths, including negative, huge and zero ones, while
// the main thread processes 400 blocks; after each block every index must be in range.
TEST(AtomicParameters, ParameterWritesDuringProcessingKeepEveryFetchInside) {
    auto state = makeState();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const float speeds[] = {0.5f, 1.0f, -3.0f, 1.0e9f, 0.0f, 2.5f};
        const float lengths[] = {0.0f, 0.125f, 1.0f, -1.0f};
        // Speeds and lengths cycle with different periods, so their combinations vary; it runs
        // until stop is set.
        for (unsigned n = 0; !stop.load(); ++n) {
            state->speed.store(speeds[n % 6], std::memory_order_relaxed);
            state->length.store(lengths[n % 4], std::memory_order_relaxed);
        }
    });
    std::mt19937 random(3u);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    for (int call = 0; call < 400; ++call) {
        StereoBlock<double> input(256);
        for (std::size_t i = 0; i < 256; ++i) {
            input.left[i] = sample(random);
            input.right[i] = sample(random);
        }
        // Each block may see different parameter values, even between the counter step and the
        // frames.
        process(*state, input);
        expectInsideRing(*state, "concurrent call " + std::to_string(call));
    }
    // Stopping and joining before the test returns keeps the writer from touching state after it
    // is destroyed.
    stop = true;
    writer.join();
}

}  // namespace
