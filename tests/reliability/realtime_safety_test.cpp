// Real-time safety of the built Kavro module: processing allocates nothing
// and takes no lock, in both precisions, for every speed and length a host
// may set. The heap watch (heap_watch.h) counts what the dlopen'ed module
// allocates, releases and locks.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cxxabi.h>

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
#include "loaded_module.h"
#include "vst_interface.h"

namespace {

VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

using kavro::test::Tally;
using kavro::test::watch;

using RealtimeSafety = kavro_test::LoadedModuleTest;

// The counters must see what the module does: creating an instance allocates
// it and its rings inside Kavro.so, closing releases them. If this fails, the
// zero counts below would prove nothing.
TEST_F(RealtimeSafety, CountersSeeTheModulesOwnAllocationsAndLocks) {
    AEffect* effect = nullptr;
    const Tally made = watch([&] { effect = entry(hostCallback); });
    ASSERT_NE(effect, nullptr);
    EXPECT_GT(made.allocations, 0) << "creation inside the module was not counted";
    const Tally closed = watch([&] { effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); });
    EXPECT_GT(closed.releases, 0) << "release inside the module was not counted";

    std::mutex mutex;
    const Tally locked = watch([&] { std::lock_guard<std::mutex> guard(mutex); });
    EXPECT_GT(locked.locks, 0) << "a mutex lock was not counted";
    // A lazily chosen processor kept in a guarded static would take this on
    // the first processing call.
    const Tally guarded = watch([] {
        static const double once = std::sqrt(static_cast<double>(std::rand() % 7 + 2));
        EXPECT_GT(once, 1.0);
    });
    EXPECT_GT(guarded.locks, 0) << "a function-local static's guard was not counted";

    // Any module resolves these names to this binary's definitions.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "pthread_mutex_lock"),
              reinterpret_cast<void*>(&pthread_mutex_lock));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "__cxa_guard_acquire"),
              reinterpret_cast<void*>(&__cxxabiv1::__cxa_guard_acquire));
    // operator new(std::size_t): size_t mangles as m in 64-bit, j in 32-bit builds.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, sizeof(std::size_t) == 8 ? "_Znwm" : "_Znwj"),
              reinterpret_cast<void*>(static_cast<void* (*)(std::size_t)>(&operator new)));
#ifndef KAVRO_SANITIZER_OWNS_MALLOC
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "malloc"), reinterpret_cast<void*>(&malloc));
#endif
}

template <class Sample>
struct Buffers {
    explicit Buffers(int frames)
        : left(static_cast<std::size_t>(frames), Sample(0.25)),
          right(static_cast<std::size_t>(frames), Sample(-0.25)),
          outLeft(static_cast<std::size_t>(frames)),
          outRight(static_cast<std::size_t>(frames)) {
        // A few crossings per block so the retriggers fire.
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = static_cast<Sample>(std::sin(0.05 * static_cast<double>(i)));
            right[i] = static_cast<Sample>(std::cos(0.031 * static_cast<double>(i)));
        }
    }
    std::vector<Sample> left, right, outLeft, outRight;
    Sample* inputs[2] = {left.data(), right.data()};
    Sample* outputs[2] = {outLeft.data(), outRight.data()};
};

TEST_F(RealtimeSafety, ProcessingNeitherAllocatesNorLocksAtAnySpeed) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float speeds[] = {0.0f, 0.5f, 0.9f,  1.0f,     2.0f,     -0.5f,  nan,
                            inf,  -inf, 1e30f, 44099.0f, 44100.0f, 1e-40f, -0.0f};
    const float lengths[] = {0.0f, 0.125f, 1.0f, nan, -1.0f};
    // Block sizes a host uses, plus the ones it should not: 0 and negative.
    const int blocks[] = {1, 64, 512, 0, -1, 4096, 37};
    constexpr int kRounds = 4;

    Buffers<double> doubles(4096);
    Buffers<float> floats(4096);
    for (float speed : speeds) {
        for (float length : lengths) {
            AEffect* effect = entry(hostCallback);
            ASSERT_NE(effect, nullptr);
            effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
            // From the very first processing call of this load of the module
            // (the fixture loads it afresh for each test): a lazily allocating
            // effect, or a processor chosen under a lock or a guarded static,
            // would show on it.
            const Tally tally = watch([&] {
                effect->setParameter(effect, 0, speed);
                effect->setParameter(effect, 1, length);
                for (int round = 0; round < kRounds; ++round) {
                    for (int frames : blocks) {
                        effect->processDoubleReplacing(effect, doubles.inputs, doubles.outputs,
                                                       frames);
                        effect->processReplacing(effect, floats.inputs, floats.outputs, frames);
                        effect->process(effect, floats.inputs, floats.outputs, frames);
                        // In place, as hosts may.
                        effect->processDoubleReplacing(effect, doubles.inputs, doubles.inputs,
                                                       frames);
                        effect->processReplacing(effect, floats.inputs, floats.inputs, frames);
                    }
                }
            });
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
            EXPECT_EQ(tally.allocations, 0) << "speed " << speed << " length " << length;
            EXPECT_EQ(tally.releases, 0) << "speed " << speed << " length " << length;
            EXPECT_EQ(tally.locks, 0) << "speed " << speed << " length " << length;
        }
    }
}

}  // namespace
