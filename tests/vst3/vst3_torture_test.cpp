// The VST3 edition under a host's abuse: seeded random byte strings decoded
// by the fuzz driver (fuzz/vst3_driver.cpp) into parameter queues with any
// ids, offsets and values, blocks of every length in both sample sizes, in
// place or not, activation toggles, states of any bytes and new instances.
// The driver aborts on a broken invariant: a canary overwritten, an output
// not finite, a refused state that changed something, an accepted one that
// saves differently. Replay one seed with KAVRO_TORTURE_SEED=<seed>.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "fuzz_drivers.h"

namespace {

class Vst3Torture : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(Vst3Torture, RandomHostSequencesKeepEveryInvariant) {
    const char* replay = std::getenv("KAVRO_TORTURE_SEED");
    const std::uint32_t seed = replay != nullptr
                                   ? static_cast<std::uint32_t>(std::strtoul(replay, nullptr, 10))
                                   : GetParam();
    SCOPED_TRACE(testing::Message() << "KAVRO_TORTURE_SEED=" << seed);
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(1 << 14);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    EXPECT_EQ(kavro::fuzz::driveVst3(bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Vst3Torture, ::testing::Range(1u, 21u));

}  // namespace
