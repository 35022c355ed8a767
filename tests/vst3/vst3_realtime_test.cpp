// Real-time safety of the built VST3 module: process, with parameter queues,
// in both sample sizes, bypassed or not, allocates nothing and takes no lock;
// and creating an instance answers an error, leaking nothing, whenever an
// allocation fails. Counted through the heap watch (heap_watch.h), like the
// other editions' real-time tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "heap_watch.h"
#include "vst3_ids.h"
#include "vst3_results.h"
#include "vst3_test_host.h"

namespace {

using kavro::test::Tally;
using kavro::test::watch;
using namespace kavro::vst3;
using namespace kavro_test;

class Vst3RealtimeSafety : public Vst3ModuleTest {};

// The counters must see what the module does: creating a component
// allocates it and its rings inside the module, the last release frees them.
TEST_F(Vst3RealtimeSafety, CountersSeeTheModulesOwnAllocationsAndLocks) {
    void* component = nullptr;
    const Tally made = watch([&] {
        v3_cpp_obj(factory)->create_instance(factory, kComponentClassId, v3_component_iid,
                                             &component);
    });
    ASSERT_NE(component, nullptr);
    EXPECT_GT(made.allocations, 0) << "creation inside the module was not counted";
    const Tally freed = watch([&] { v3_cpp_obj_unref(static_cast<v3_component**>(component)); });
    EXPECT_GT(freed.releases, 0) << "release inside the module was not counted";
    std::mutex mutex;
    const Tally locked = watch([&] { std::lock_guard<std::mutex> guard(mutex); });
    EXPECT_GT(locked.locks, 0) << "a mutex lock was not counted";
}

template <class Sample>
Tally processRounds(Vst3Plugin& plugin, std::vector<ParamChanges>& changes) {
    std::vector<Sample> left(4096), right(4096), outLeft(4096), outRight(4096);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<Sample>(std::sin(0.05 * static_cast<double>(i)));
        right[i] = static_cast<Sample>(std::cos(0.031 * static_cast<double>(i)));
    }
    const std::int32_t blocks[] = {1, 64, 512, 0, 4096, 37};
    Sample* in[2] = {left.data(), right.data()};
    Sample* out[2] = {outLeft.data(), outRight.data()};
    // From the very first call: a lazily allocating plug-in would show.
    return watch([&] {
        for (ParamChanges& change : changes) {
            for (const std::int32_t frames : blocks) {
                plugin.process(in, out, frames, &change);
                plugin.process(in, in, frames, &change);  // in place, as hosts may
            }
        }
    });
}

TEST_F(Vst3RealtimeSafety, ProcessNeitherAllocatesNorLocks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, 0.5, 1.0, 0.125, 2.0, -1.0, nan};
    for (const std::int32_t size : {V3_SAMPLE_32, V3_SAMPLE_64}) {
        Vst3Plugin plugin(factory, size);
        ASSERT_TRUE(plugin.ready());
        std::vector<ParamChanges> changes(std::size(values) + 2);
        for (std::size_t i = 0; i < std::size(values); ++i) {
            changes[i].add(kSpeedId, {{0, values[i]}, {10, values[(i + 1) % std::size(values)]}});
            changes[i].add(kLengthId, {{3, values[(i + 2) % std::size(values)]}});
        }
        changes[std::size(values)].add(kBypassId, {{0, 1.0}});
        changes[std::size(values) + 1].add(kBypassId, {{0, 0.0}});
        const Tally tally = size == V3_SAMPLE_64 ? processRounds<double>(plugin, changes)
                                                 : processRounds<float>(plugin, changes);
        EXPECT_EQ(tally.allocations, 0) << "sample size " << size;
        EXPECT_EQ(tally.releases, 0) << "sample size " << size;
        EXPECT_EQ(tally.locks, 0) << "sample size " << size;
    }
}

// Every allocation creation makes, refused in turn (and all after it): each
// time the factory answers an error and a null object, and frees what it had.
TEST_F(Vst3RealtimeSafety, CreationFailsCleanlyWhenMemoryRunsOut) {
    for (const v3_tuid* classId : {&kComponentClassId, &kControllerClassId}) {
        void* object = nullptr;
        const Tally normal = watch([&] {
            v3_cpp_obj(factory)->create_instance(factory, *classId, v3_funknown_iid, &object);
        });
        ASSERT_NE(object, nullptr);
        v3_cpp_obj_unref(static_cast<v3_funknown**>(object));
        ASSERT_GT(normal.allocations, 0);
        for (long refused = 1; refused <= normal.allocations; ++refused) {
            void* partial = &object;
            v3_result result = kResultOk;
            const Tally tally = watch(
                [&] {
                    result = v3_cpp_obj(factory)->create_instance(factory, *classId,
                                                                  v3_funknown_iid, &partial);
                },
                refused);
            EXPECT_NE(result, kResultOk) << "allocation " << refused << " refused";
            EXPECT_EQ(partial, nullptr) << "allocation " << refused << " refused";
            EXPECT_EQ(tally.releases, refused - 1) << "allocation " << refused << " refused";
        }
    }
}

}  // namespace
