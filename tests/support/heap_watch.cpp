// The replaced allocation and locking functions behind heap_watch.h. Each
// allocation is counted once: operator new and delete reach glibc directly,
// not through the counted malloc.
#include "heap_watch.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// Default visibility puts these C-linkage replacements in the dynamic symbol table, so a module
// loaded later with dlopen binds its malloc, lock and guard calls to these definitions too.
#define KAVRO_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace {

// Gates every counter and every refusal; while it is false, the test framework's own allocations
// and locks pass through uncounted and are never refused.
std::atomic<bool> watching{false};
// Totals for the current watch, zeroed by startWatch and read by stopWatch; relaxed increments
// suffice because only the sums are read, after the watch ends.
std::atomic<long> allocations{0};
std::atomic<long> releases{0};
std::atomic<long> locks{0};

// Each allocating entry point calls this before refuse(), so a refused allocation still counts as
// an allocation.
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
// Numbers only the allocations refuse() applies to: nothing is numbered while refuseAt is 0, nor
// while watching is false, and under operatorNewOnly the malloc-family calls are skipped before
// the increment.
std::atomic<long> seen{0};
// Set by startWatch from Refusing::OperatorNewOnly; malloc-family callers pass false to refuse()
// and are then never numbered or failed.
std::atomic<bool> operatorNewOnly{false};
// With refuseAt 3, successive applicable calls get fetch_add results 0, 1 and 2, so the sums are
// 1, 2 and 3. The third call and every later one return true, because seen only grows until the
// next startWatch.
bool refuse(bool throughOperatorNew) {
    if (!watching.load(std::memory_order_relaxed) || refuseAt.load() == 0 ||
        (operatorNewOnly.load() && !throughOperatorNew)) {
        return false;
    }
    return seen.fetch_add(1) + 1 >= refuseAt.load();
}

// The heap under the counted entry points: operator new and delete reach
// glibc directly, so one allocation is counted once, not again as a malloc.
#ifdef KAVRO_SANITIZER_OWNS_MALLOC
void* rawAllocate(std::size_t size) {
    // Under a sanitizer, the malloc family is not replaced, so std::malloc reaches the sanitizer's
    // heap without being counted a second time.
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
// These are declared at file scope in extern "C", outside the anonymous namespace, so the names
// link to glibc's exported entry points.
void* __libc_malloc(std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}
namespace {
// This bypasses the replaced malloc below, so one operator new is counted and refused once, not
// again as a malloc.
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

// A size of zero becomes 1 so the heap returns a usable distinct pointer. A null result, whether
// from a refusal or from the heap, becomes bad_alloc.
void* allocateOrThrow(std::size_t size) {
    void* p = refuse(true) ? nullptr : rawAllocate(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    const auto align = static_cast<std::size_t>(alignment);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc requires: size 100
    // with alignment 64 gives 163 / 64 * 64 = 128. A size of zero is served as one alignment unit.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (refuse(true)) {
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
// The nothrow forms answer null on refusal or heap failure instead of throwing.
KAVRO_NEW_VISIBLE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return refuse(true) ? nullptr : rawAllocate(size == 0 ? 1 : size);
}
KAVRO_NEW_VISIBLE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return refuse(true) ? nullptr : rawAllocate(size == 0 ? 1 : size);
}
KAVRO_NEW_VISIBLE void* operator new(std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    void* p = allocateAligned(size, alignment);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
// This delegates to the scalar aligned form, which does the counting, so the array form is counted
// once.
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
// A release is noted even when p is null, so releases counts delete calls, not freed blocks.
KAVRO_NEW_VISIBLE void operator delete(void* p) noexcept {
    noteRelease();
    rawFree(p);
}
KAVRO_NEW_VISIBLE void operator delete[](void* p) noexcept {
    noteRelease();
    rawFree(p);
}
// Every sized, nothrow and aligned delete forwards to one of the two plain forms, so each release
// is counted exactly once.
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

// Passing false lets Refusing::OperatorNewOnly exempt this whole family from numbering and
// refusal.
KAVRO_INTERPOSE void* malloc(std::size_t size) {
    noteAllocation();
    return refuse(false) ? nullptr : __libc_malloc(size);
}
KAVRO_INTERPOSE void* calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return refuse(false) ? nullptr : __libc_calloc(count, size);
}
// Each realloc call counts as one allocation, whatever p is.
KAVRO_INTERPOSE void* realloc(void* p, std::size_t size) {
    noteAllocation();
    return refuse(false) ? nullptr : __libc_realloc(p, size);
}
KAVRO_INTERPOSE void* memalign(std::size_t alignment, std::size_t size) {
    noteAllocation();
    return refuse(false) ? nullptr : __libc_memalign(alignment, size);
}
// This is served by __libc_memalign because aligned_alloc itself is replaced here.
KAVRO_INTERPOSE void* aligned_alloc(std::size_t alignment, std::size_t size) {
    noteAllocation();
    return refuse(false) ? nullptr : __libc_memalign(alignment, size);
}
// An alignment below pointer size or not a power of two returns EINVAL before refuse(), so it is
// counted but never numbered. For example, 24 & 23 = 16, which is non-zero. On any failure, *out
// is left untouched.
KAVRO_INTERPOSE int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    noteAllocation();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* p = refuse(false) ? nullptr : __libc_memalign(alignment, size);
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
// RTLD_NEXT looks up the next definition after this object in lookup order, so the replacements
// below reach libc's and never themselves.
template <class Fn>
Fn nextDefinition(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

KAVRO_INTERPOSE int pthread_mutex_lock(pthread_mutex_t* m) {
    // The function-local static is looked up on the first call only, and its initialisation passes
    // through __cxa_guard_acquire, which is counted as a lock.
    static const auto next = nextDefinition<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    // Counted before forwarding, so a trylock that fails, or a lock that returns an error, still
    // counts.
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

// The first pass through a function-local static with a dynamic initialiser
// takes the C++ runtime's guard, which blocks any other thread that reaches
// it meanwhile: a lock. The forward is found without a guarded static of its
// own (this function would call itself).
namespace {
// A plain atomic rather than a guarded static. Threads racing the first lookup may each call
// dlsym, but they store the same pointer.
std::atomic<void*> nextGuardAcquire{nullptr};
}  // namespace

// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's own name, replaced
KAVRO_INTERPOSE int __cxa_guard_acquire(long long* guard) {
    void* next = nextGuardAcquire.load(std::memory_order_relaxed);
    if (next == nullptr) {
        next = dlsym(RTLD_NEXT, "__cxa_guard_acquire");
        nextGuardAcquire.store(next, std::memory_order_relaxed);
    }
    noteLock();
    // Every guard acquisition is counted, including on statics that are already initialised, if
    // the runtime calls here for them.
    return reinterpret_cast<int (*)(long long*)>(next)(guard);
}

namespace kavro::test {

// Counters, numbering and the refusal point are all set before watching is raised, so the first
// watched allocation already sees the new settings.
void startWatch(long refuseFrom, Refusing which) noexcept {
    operatorNewOnly.store(which == Refusing::OperatorNewOnly);
    allocations.store(0);
    releases.store(0);
    locks.store(0);
    seen.store(0);
    refuseAt.store(refuseFrom);
    watching.store(true);
}

// Watching is cleared first so the counts stop before they are read. refuseAt returns to 0, so
// nothing is refused until the next startWatch.
Tally stopWatch() noexcept {
    watching.store(false);
    refuseAt.store(0);
    return {allocations.load(), releases.load(), locks.load()};
}

}  // namespace kavro::test
