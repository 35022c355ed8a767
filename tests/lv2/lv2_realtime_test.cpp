// Real-time safety of the built LV2 module: run (and connect_port, which
// hosts may call on the audio thread) allocates nothing and takes no lock, for
// every control value a host may send; and instantiate answers null, leaking
// nothing, whenever an allocation fails. Like the VST module's real-time test,
// it counts what the module does through the heap watch (heap_watch.h).
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "heap_watch.h"
#include "lv2_module.h"

namespace {

using kavro::test::Tally;
using kavro::test::watch;

constexpr std::uint32_t kSpeedPort = 4;
constexpr std::uint32_t kLengthPort = 5;
constexpr std::uint32_t kLatencyPort = 6;

class Lv2RealtimeSafety : public kavro_test::Lv2ModuleTest<> {
  protected:
    LV2_Handle instantiate() const {
        const LV2_Feature* const features[] = {nullptr};
        return descriptor->instantiate(descriptor, 44100.0, KAVRO_LV2_BUNDLE "/", features);
    }
};

// The counters must see what the module does: instantiating allocates the
// instance and its rings inside the module, cleanup releases them. If this
// fails, the zero counts below would prove nothing.
TEST_F(Lv2RealtimeSafety, CountersSeeTheModulesOwnAllocationsAndLocks) {
    LV2_Handle instance = nullptr;
    const Tally made = watch([&] { instance = instantiate(); });
    ASSERT_NE(instance, nullptr);
    EXPECT_GT(made.allocations, 0) << "creation inside the module was not counted";
    const Tally freed = watch([&] { descriptor->cleanup(instance); });
    EXPECT_GT(freed.releases, 0) << "release inside the module was not counted";

    std::mutex mutex;
    const Tally locked = watch([&] { std::lock_guard<std::mutex> guard(mutex); });
    EXPECT_GT(locked.locks, 0) << "a mutex lock was not counted";
}

TEST_F(Lv2RealtimeSafety, RunNeitherAllocatesNorLocksForAnyControlValue) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float speeds[] = {0.0f, 0.5f, 1.0f, 2.0f, -0.5f, nan, inf, -inf, 1e30f, 44100.0f};
    const float lengths[] = {0.0f, 0.125f, 1.0f, nan, -1.0f, inf};
    const std::uint32_t blocks[] = {1, 64, 512, 0, 4096, 37};
    constexpr int kRounds = 4;

    std::vector<float> left(4096), right(4096), outLeft(4096), outRight(4096);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        right[i] = static_cast<float>(std::cos(0.031 * static_cast<double>(i)));
    }
    for (float speed : speeds) {
        for (float length : lengths) {
            LV2_Handle instance = instantiate();
            ASSERT_NE(instance, nullptr);
            float speedValue = speed;
            float lengthValue = length;
            float latency = 0.0f;
            descriptor->connect_port(instance, kSpeedPort, &speedValue);
            descriptor->connect_port(instance, kLengthPort, &lengthValue);
            descriptor->connect_port(instance, kLatencyPort, &latency);
            descriptor->activate(instance);
            // From the very first run: a lazily allocating plug-in would show.
            const Tally tally = watch([&] {
                for (int round = 0; round < kRounds; ++round) {
                    for (std::uint32_t frames : blocks) {
                        descriptor->connect_port(instance, 0, left.data());
                        descriptor->connect_port(instance, 1, right.data());
                        descriptor->connect_port(instance, 2, outLeft.data());
                        descriptor->connect_port(instance, 3, outRight.data());
                        descriptor->run(instance, frames);
                        // In place, as hosts may.
                        descriptor->connect_port(instance, 2, left.data());
                        descriptor->connect_port(instance, 3, right.data());
                        descriptor->run(instance, frames);
                    }
                }
            });
            descriptor->deactivate(instance);
            descriptor->cleanup(instance);
            EXPECT_EQ(tally.allocations, 0) << "speed " << speed << " length " << length;
            EXPECT_EQ(tally.releases, 0) << "speed " << speed << " length " << length;
            EXPECT_EQ(tally.locks, 0) << "speed " << speed << " length " << length;
            EXPECT_EQ(latency, 257.0f);
        }
    }
}

// Every allocation instantiate makes, refused in turn (and all after it):
// each time instantiate answers null and frees what it had got.
TEST_F(Lv2RealtimeSafety, InstantiateAnswersNullWhenMemoryRunsOut) {
    Tally normal{};
    LV2_Handle instance = nullptr;
    normal = watch([&] { instance = instantiate(); });
    ASSERT_NE(instance, nullptr);
    descriptor->cleanup(instance);
    ASSERT_GT(normal.allocations, 0);

    for (long refused = 1; refused <= normal.allocations; ++refused) {
        LV2_Handle partial = nullptr;
        const Tally tally = watch([&] { partial = instantiate(); }, refused);
        EXPECT_EQ(partial, nullptr) << "allocation " << refused << " refused";
        if (partial != nullptr) {
            descriptor->cleanup(partial);
        }
        // Everything that was had is given back (a refused allocation needs no release).
        EXPECT_EQ(tally.releases, refused - 1) << "allocation " << refused << " refused";
    }
}

}  // namespace
