// The LV2 backend against a probe plug-in that shows how the host leaves its
// audio ports (lv2_probe.cpp).
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "lv2_instance.h"

namespace {

using namespace kavro::host;

// Reading the latency while inactive runs the plug-in once on scratch
// frames; no port may stay on them once the read returns, or the plug-in's
// next activate (which the probe uses to read its input) touches memory that
// is gone.
TEST(Lv2Instance, LatencyReadLeavesNoPortOnItsScratch) {
    auto made = Lv2Instance::create(KAVRO_TEST_PROBE_BUNDLE, Settings{48000.0, 64});
    ASSERT_TRUE(made) << made.error().message;
    Lv2Instance& probe = *made;
    ASSERT_TRUE(probe.latencyPort().has_value());
    EXPECT_EQ(probe.control("connected"), std::optional<float>(0.0f)) << "before the read";

    EXPECT_EQ(probe.latency(), 0);
    EXPECT_FALSE(probe.active());
    EXPECT_EQ(probe.control("connected"), std::optional<float>(0.0f))
        << "audio ports left connected by the latency read";

    probe.resume(Precision::Single);
    std::vector<float> in(64, 0.5f);
    std::vector<float> out(64, 0.0f);
    float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    ASSERT_TRUE(probe.process(inputs, outputs, 64));
    EXPECT_EQ(out[63], 0.5f);
    EXPECT_EQ(probe.control("connected"), std::optional<float>(2.0f));
}

// The instance moves with its connections: the controls keep their buffer, and
// freeing the moved-to instance deactivates it first (no leak, no double free
// under AddressSanitizer).
TEST(Lv2Instance, MovedInstanceKeepsItsControlsAndRuns) {
    auto made = Lv2Instance::create(KAVRO_TEST_PROBE_BUNDLE, Settings{48000.0, 64});
    ASSERT_TRUE(made) << made.error().message;
    Lv2Instance first = std::move(*made);
    first.resume(Precision::Single);
    Lv2Instance moved = std::move(first);
    EXPECT_TRUE(moved.active());
    std::vector<float> samples(8, 0.25f);
    float* channels[] = {samples.data()};
    ASSERT_TRUE(moved.process(channels, channels, 8));
    EXPECT_EQ(moved.control("connected"), std::optional<float>(2.0f));
}

}  // namespace
