// The built Kavro.clap under a host's abuse: seeded random call sequences
// through the fuzz driver's host (param events with any bits, blocks of any
// length in either sample size, flush, reset, activation, state bytes, value
// texts, new instances), on the module as a host loads it. The driver aborts
// with its reason on any broken invariant; a failing seed replays alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "clap_host_driver.h"
#include "clap_test_host.h"

namespace {

class ClapTorture : public kavro_test::ClapModuleTest<::testing::TestWithParam<std::uint32_t>> {};

TEST_P(ClapTorture, RandomHostSequencesKeepEveryInvariant) {
    std::mt19937 random(GetParam());
    // Mostly short runs of every operation, some long enough for big blocks.
    const std::size_t size = std::uniform_int_distribution<std::size_t>(64, 20000)(random);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    // The fixture initialised the entry; the driver does its own init/deinit pair.
    EXPECT_EQ(kavro::fuzz::driveClapEntry(entry, bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClapTorture, ::testing::Range(1u, 41u));

}  // namespace
