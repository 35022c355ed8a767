// The core's one reset, which every edition that restarts calls: after it a
// state equals a fresh one, compared whole (parameters, playback values and
// both rings) through the defaulted operator==, so a field added later is
// compared too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "processing_helpers.h"
#include "varispeed_processing.h"
#include "varispeed_state.h"

namespace {

using kavro::VarispeedState;
using kavro_test::makeState;
using kavro_test::process;
using kavro_test::StereoBlock;

// Plays a few blocks of two detuned sines with crossings on both channels, at
// half speed, so that every part of the playback moves away from its
// construction value.
void play(VarispeedState& state) {
    state.speed = 0.5f;
    for (int block = 0; block < 5; ++block) {
        StereoBlock<double> input(std::vector<double>(389), std::vector<double>(389));
        for (std::size_t i = 0; i < input.left.size(); ++i) {
            const double t = static_cast<double>(block * 389 + static_cast<int>(i));
            input.left[i] = std::sin(t * 0.05);
            input.right[i] = std::sin(t * 0.031 + 1.0);
        }
        process(state, input);
    }
}

TEST(StateReset, PlayedStateDiffersWhereAResetMustReach) {
    // Without this, a reset that skips a part would still pass the test below.
    auto played = makeState();
    auto fresh = makeState();
    ASSERT_TRUE(played->ringsAllocated() && fresh->ringsAllocated());
    play(*played);
    fresh->speed = 0.5f;
    EXPECT_FALSE(played->ringLeft == fresh->ringLeft);
    EXPECT_FALSE(played->ringRight == fresh->ringRight);
    EXPECT_NE(played->playback.readPositionLeft, fresh->playback.readPositionLeft);
    EXPECT_NE(played->playback.readPositionRight, fresh->playback.readPositionRight);
    EXPECT_NE(played->playback.writeIndex, fresh->playback.writeIndex);
    EXPECT_NE(played->playback.crossingLeft, fresh->playback.crossingLeft);
    EXPECT_NE(played->playback.crossingRight, fresh->playback.crossingRight);
    EXPECT_NE(played->playback.blockCounter, fresh->playback.blockCounter);
    EXPECT_NE(played->playback.outputGain, fresh->playback.outputGain);
}

TEST(StateReset, ResetStateEqualsFreshStateAndPlaysAsOne) {
    auto played = makeState();
    auto fresh = makeState();
    ASSERT_TRUE(played->ringsAllocated() && fresh->ringsAllocated());
    play(*played);
    kavro::resetVarispeed(*played);
    // The parameters are the host's: the reset keeps them.
    EXPECT_EQ(played->speed.load(), 0.5f);
    fresh->speed = 0.5f;
    EXPECT_TRUE(*played == *fresh);

    play(*played);
    play(*fresh);
    EXPECT_TRUE(*played == *fresh);
}

TEST(StateReset, ComparisonSeesEachPart) {
    // Each part of a state, changed alone, makes two states unequal.
    auto a = makeState();
    auto b = makeState();
    ASSERT_TRUE(a->ringsAllocated() && b->ringsAllocated());
    EXPECT_TRUE(*a == *b);
    b->ringRight[44099] = -0.0;  // the bits differ, the value does not
    EXPECT_FALSE(*a == *b);
    b->ringRight[44099] = 0.0;
    b->length = std::nanf("");
    EXPECT_FALSE(*a == *b);
    a->length = std::nanf("");
    EXPECT_TRUE(*a == *b);  // the same NaN is the same stored value
    b->playback.armedRight = true;
    EXPECT_FALSE(*a == *b);
}

}  // namespace
