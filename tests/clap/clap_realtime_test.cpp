// Real-time safety of the built Kavro.clap: process (with param events, in
// both sample sizes, in place or not), flush and reset allocate nothing and
// take no lock, for every param value a host may send; and create_plugin
// answers null, leaking nothing, whenever an allocation fails. The counters
// are the heap watch's (heap_watch.h), which the module binds to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "clap_test_host.h"
#include "heap_watch.h"

using kavro::test::Tally;
using kavro::test::watch;
using kavro_test::ClapInstance;
using kavro_test::EventList;

namespace {

class ClapRealtimeSafety : public kavro_test::ClapModuleTest<> {};

// The counters must see what the module does: creating allocates the
// instance and its rings inside the module, destroying releases them. If this
// fails, the zero counts below would prove nothing.
TEST_F(ClapRealtimeSafety, CountersSeeTheModulesOwnAllocationsAndLocks) {
    const clap_plugin_t* plugin = nullptr;
    const Tally made = watch([&] {
        plugin = factory->create_plugin(factory, &kavro_test::kTestHost, "com.quorla.kavro");
    });
    ASSERT_NE(plugin, nullptr);
    EXPECT_GT(made.allocations, 0) << "creation inside the module was not counted";
    const Tally freed = watch([&] { plugin->destroy(plugin); });
    EXPECT_GT(freed.releases, 0) << "release inside the module was not counted";

    std::mutex mutex;
    const Tally locked = watch([&] { std::lock_guard<std::mutex> guard(mutex); });
    EXPECT_GT(locked.locks, 0) << "a mutex lock was not counted";
}

template <class Sample>
Tally processRounds(ClapInstance& kavro, const EventList& events) {
    std::vector<Sample> left(4096), right(4096), outLeft(4096), outRight(4096);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<Sample>(std::sin(0.05 * static_cast<double>(i)));
        right[i] = static_cast<Sample>(std::cos(0.031 * static_cast<double>(i)));
    }
    Sample* in[2] = {left.data(), right.data()};
    Sample* out[2] = {outLeft.data(), outRight.data()};
    const std::uint32_t blocks[] = {1, 64, 512, 0, 4096, 37};
    return watch([&] {
        for (int round = 0; round < 3; ++round) {
            for (std::uint32_t frames : blocks) {
                kavro.process(in, out, frames, events);
                kavro.process(in, in, frames, events);  // in place, as hosts may
            }
        }
        kavro.params->flush(kavro.plugin, events.list(), &kavro_test::kOutputEvents);
        kavro.plugin->reset(kavro.plugin);
    });
}

TEST_F(ClapRealtimeSafety, ProcessFlushAndResetNeitherAllocateNorLock) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, 0.5, 1.0, 2.0, -0.5, nan, inf, -inf, 1e300, 44100.0};
    for (double speed : values) {
        for (double length : {0.0, 0.125, 1.0, nan, -1.0}) {
            ClapInstance kavro(factory);
            ASSERT_TRUE(kavro.valid());
            kavro.activate();
            EventList events;
            events.add(0, speed, 0);
            events.add(1, length, 0);
            events.add(7, 0.5, 0);  // no such param
            // From the very first block: a lazily allocating plug-in would show.
            const Tally single = processRounds<float>(kavro, events);
            const Tally dual = processRounds<double>(kavro, events);
            for (const Tally& tally : {single, dual}) {
                EXPECT_EQ(tally.allocations, 0) << "speed " << speed << " length " << length;
                EXPECT_EQ(tally.releases, 0) << "speed " << speed << " length " << length;
                EXPECT_EQ(tally.locks, 0) << "speed " << speed << " length " << length;
            }
        }
    }
}

// Every allocation creation makes, refused in turn (and all after it): each
// time create_plugin answers null and frees what it had got.
TEST_F(ClapRealtimeSafety, CreateAnswersNullWhenMemoryRunsOut) {
    const clap_plugin_t* plugin = nullptr;
    auto create = [&] {
        plugin = factory->create_plugin(factory, &kavro_test::kTestHost, "com.quorla.kavro");
    };
    const Tally normal = watch(create);
    ASSERT_NE(plugin, nullptr);
    plugin->destroy(plugin);
    ASSERT_GT(normal.allocations, 0);

    for (long refused = 1; refused <= normal.allocations; ++refused) {
        const Tally tally = watch(create, refused);
        EXPECT_EQ(plugin, nullptr) << "allocation " << refused << " refused";
        if (plugin != nullptr) {
            plugin->destroy(plugin);
        }
        EXPECT_EQ(tally.releases, refused - 1) << "allocation " << refused << " refused";
    }
}

}  // namespace
