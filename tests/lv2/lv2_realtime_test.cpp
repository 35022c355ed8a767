// Real-time safety of the built LV2 module: run (and connect_port, which
// hosts may call on the audio thread) allocates nothing and takes no lock, for
// every control value a host may send; and instantiate answers null, leaking
// nothing, whenever an allocation fails. Like the VST module's real-time test,
// this binary replaces the global allocation functions (every form of
// operator new and delete, and the malloc family when no sanitizer owns it)
// and the pthread locking calls, exports them so the dlopen'ed module binds to
// them, and counts calls made while `watching` is set.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAVRO_SANITIZER_OWNS_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KAVRO_SANITIZER_OWNS_MALLOC 1
#endif
#endif

#define KAVRO_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<bool> watching{false};
std::atomic<long> allocations{0};
std::atomic<long> releases{0};
std::atomic<long> locks{0};

void noteAllocation() {
    if (watching.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}
void noteRelease() {
    if (watching.load(std::memory_order_relaxed)) {
        releases.fetch_add(1, std::memory_order_relaxed);
    }
}
void noteLock() {
    if (watching.load(std::memory_order_relaxed)) {
        locks.fetch_add(1, std::memory_order_relaxed);
    }
}

// Out-of-memory injection: while watching, the allocation numbered
// `refuseAt` (from 1) and every one after it fail; 0 refuses none.
std::atomic<long> refuseAt{0};
std::atomic<long> seen{0};
bool refuse() {
    if (!watching.load(std::memory_order_relaxed) || refuseAt.load() == 0) {
        return false;
    }
    return seen.fetch_add(1) + 1 >= refuseAt.load();
}

// The heap under the counted entry points: operator new and delete reach
// glibc directly, so one allocation is counted once, not again as a malloc.
#ifdef KAVRO_SANITIZER_OWNS_MALLOC
void* rawAllocate(std::size_t size) {
    return std::malloc(size);
}
void* rawAligned(std::size_t alignment, std::size_t size) {
    return std::aligned_alloc(alignment, size);
}
void rawFree(void* p) {
    std::free(p);
}
#else
}  // namespace
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}
namespace {
void* rawAllocate(std::size_t size) {
    return __libc_malloc(size);
}
void* rawAligned(std::size_t alignment, std::size_t size) {
    return __libc_memalign(alignment, size);
}
void rawFree(void* p) {
    __libc_free(p);
}
#endif

void* allocateOrThrow(std::size_t size) {
    void* p = refuse() ? nullptr : rawAllocate(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    if (refuse()) {
        return nullptr;
    }
    return rawAligned(align, rounded == 0 ? align : rounded);
}

}  // namespace

// ---- operator new and delete, every replaceable form ----
#define KAVRO_NEW_VISIBLE __attribute__((visibility("default")))

KAVRO_NEW_VISIBLE void* operator new(std::size_t size) {
    noteAllocation();
    return allocateOrThrow(size);
}
KAVRO_NEW_VISIBLE void* operator new[](std::size_t size) {
    noteAllocation();
    return allocateOrThrow(size);
}
KAVRO_NEW_VISIBLE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return refuse() ? nullptr : rawAllocate(size == 0 ? 1 : size);
}
KAVRO_NEW_VISIBLE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return refuse() ? nullptr : rawAllocate(size == 0 ? 1 : size);
}
KAVRO_NEW_VISIBLE void* operator new(std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    void* p = allocateAligned(size, alignment);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
KAVRO_NEW_VISIBLE void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
KAVRO_NEW_VISIBLE void* operator new(std::size_t size, std::align_val_t alignment,
                                     const std::nothrow_t&) noexcept {
    noteAllocation();
    return allocateAligned(size, alignment);
}
KAVRO_NEW_VISIBLE void* operator new[](std::size_t size, std::align_val_t alignment,
                                       const std::nothrow_t&) noexcept {
    noteAllocation();
    return allocateAligned(size, alignment);
}
KAVRO_NEW_VISIBLE void operator delete(void* p) noexcept {
    noteRelease();
    rawFree(p);
}
KAVRO_NEW_VISIBLE void operator delete[](void* p) noexcept {
    noteRelease();
    rawFree(p);
}
KAVRO_NEW_VISIBLE void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
KAVRO_NEW_VISIBLE void operator delete[](void* p, std::size_t) noexcept {
    operator delete[](p);
}
KAVRO_NEW_VISIBLE void operator delete(void* p, const std::nothrow_t&) noexcept {
    operator delete(p);
}
KAVRO_NEW_VISIBLE void operator delete[](void* p, const std::nothrow_t&) noexcept {
    operator delete[](p);
}
KAVRO_NEW_VISIBLE void operator delete(void* p, std::align_val_t) noexcept {
    operator delete(p);
}
KAVRO_NEW_VISIBLE void operator delete[](void* p, std::align_val_t) noexcept {
    operator delete[](p);
}
KAVRO_NEW_VISIBLE void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    operator delete(p);
}
KAVRO_NEW_VISIBLE void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    operator delete[](p);
}
KAVRO_NEW_VISIBLE void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    operator delete(p);
}
KAVRO_NEW_VISIBLE void operator delete[](void* p, std::align_val_t,
                                         const std::nothrow_t&) noexcept {
    operator delete[](p);
}

// ---- the malloc family, forwarded to glibc's own entry points ----
#ifndef KAVRO_SANITIZER_OWNS_MALLOC
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

KAVRO_INTERPOSE void* malloc(std::size_t size) {
    noteAllocation();
    return refuse() ? nullptr : __libc_malloc(size);
}
KAVRO_INTERPOSE void* calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return refuse() ? nullptr : __libc_calloc(count, size);
}
KAVRO_INTERPOSE void* realloc(void* p, std::size_t size) {
    noteAllocation();
    return refuse() ? nullptr : __libc_realloc(p, size);
}
KAVRO_INTERPOSE void* memalign(std::size_t alignment, std::size_t size) {
    noteAllocation();
    return refuse() ? nullptr : __libc_memalign(alignment, size);
}
KAVRO_INTERPOSE void* aligned_alloc(std::size_t alignment, std::size_t size) {
    noteAllocation();
    return refuse() ? nullptr : __libc_memalign(alignment, size);
}
KAVRO_INTERPOSE int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    noteAllocation();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* p = refuse() ? nullptr : __libc_memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
KAVRO_INTERPOSE void free(void* p) {
    noteRelease();
    __libc_free(p);
}
#endif

// ---- locking calls, forwarded to the next definition (libc's) ----
namespace {
template <class Fn>
Fn nextDefinition(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

KAVRO_INTERPOSE int pthread_mutex_lock(pthread_mutex_t* m) {
    static const auto next = nextDefinition<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    noteLock();
    return next(m);
}
KAVRO_INTERPOSE int pthread_mutex_trylock(pthread_mutex_t* m) {
    static const auto next = nextDefinition<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    noteLock();
    return next(m);
}
KAVRO_INTERPOSE int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    static const auto next = nextDefinition<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    noteLock();
    return next(l);
}
KAVRO_INTERPOSE int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    static const auto next = nextDefinition<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    noteLock();
    return next(l);
}
KAVRO_INTERPOSE int pthread_spin_lock(pthread_spinlock_t* l) {
    static const auto next = nextDefinition<int (*)(pthread_spinlock_t*)>("pthread_spin_lock");
    noteLock();
    return next(l);
}
KAVRO_INTERPOSE int sem_wait(sem_t* s) {
    static const auto next = nextDefinition<int (*)(sem_t*)>("sem_wait");
    noteLock();
    return next(s);
}

namespace {

struct Tally {
    long allocations;
    long releases;
    long locks;
};

// Runs `work` with the counters armed and answers what it did.
template <class Work>
Tally watch(Work&& work) {
    allocations.store(0);
    releases.store(0);
    locks.store(0);
    seen.store(0);
    watching.store(true);
    work();
    watching.store(false);
    return {allocations.load(), releases.load(), locks.load()};
}

constexpr std::uint32_t kSpeedPort = 4;
constexpr std::uint32_t kLengthPort = 5;
constexpr std::uint32_t kLatencyPort = 6;

class Lv2RealtimeSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        handle = dlopen(KAVRO_LV2_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        const auto entry =
            reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
    }
    void TearDown() override {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    LV2_Handle instantiate() const {
        const LV2_Feature* const features[] = {nullptr};
        return descriptor->instantiate(descriptor, 44100.0, KAVRO_LV2_BUNDLE "/", features);
    }
    void* handle = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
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
        refuseAt.store(refused);
        LV2_Handle partial = nullptr;
        const Tally tally = watch([&] { partial = instantiate(); });
        refuseAt.store(0);
        EXPECT_EQ(partial, nullptr) << "allocation " << refused << " refused";
        if (partial != nullptr) {
            descriptor->cleanup(partial);
        }
        // Everything that was had is given back (a refused allocation needs no release).
        EXPECT_EQ(tally.releases, refused - 1) << "allocation " << refused << " refused";
    }
}

}  // namespace
