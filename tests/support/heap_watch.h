// Watching the heap and the locks of a whole test binary: heap_watch.cpp
// replaces the global allocation functions (every form of operator new and
// delete, and the malloc family when no sanitizer owns it), the pthread
// locking calls and the guard of function-local statics, exports them so a
// dlopen'ed module binds to them too, and counts the calls made while a watch
// runs. A watch can also make the allocations from a given one on fail, to
// drive out-of-memory paths.
// Link the kavro_heap_watch object library and set ENABLE_EXPORTS.
#pragma once

// Under a sanitizer the malloc family is the sanitizer's: only operator new
// and delete and the locks are replaced then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAVRO_SANITIZER_OWNS_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KAVRO_SANITIZER_OWNS_MALLOC 1
#endif
#endif

namespace kavro::test {

struct Tally {
    long allocations;
    long releases;
    long locks;
};

// Which allocations a watch numbers and refuses: all of them, or only those
// through operator new, for code that hands C libraries which cannot survive
// a null malloc (lilv, serd) their own.
enum class Refusing { All, OperatorNewOnly };

// Arms the counters (zeroed); from the allocation numbered `refuseFrom`
// (counted from 1, among those `which` names) on, every such allocation
// fails; 0 refuses none.
void startWatch(long refuseFrom = 0, Refusing which = Refusing::All) noexcept;
// Disarms the counters and answers what they saw.
Tally stopWatch() noexcept;

// Runs `work` with the counters armed and answers what it did.
template <class Work>
Tally watch(Work&& work, long refuseFrom = 0, Refusing which = Refusing::All) {
    startWatch(refuseFrom, which);
    work();
    return stopWatch();
}

}  // namespace kavro::test
