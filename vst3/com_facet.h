// The COM-style plumbing every VST3 object of ours shares. A host holds a
// pointer to a pointer to a table of functions; `self` in every call is that
// first pointer's address. An object answering several interfaces has one
// Facet per interface, each knowing its owner, and one reference count.
#pragma once

#include <travesty/base.h>

#include <atomic>
#include <cstdint>

#include "vst3_results.h"

namespace kavro::vst3 {

template <class Owner>
struct Facet {
    const void* table;  // first: the host calls through *self
    Owner* owner;
};

// The owner of the facet `self` points to, whichever of its facets that is.
template <class Owner>
Owner* ownerOf(void* self) noexcept {
    return static_cast<Facet<Owner>*>(self)->owner;
}

// The count of references the host holds; the owner deletes itself when
// release answers 0.
class RefCount {
  public:
    std::uint32_t add() noexcept { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count after this release; 0 means the last one went.
    std::uint32_t release() noexcept { return count.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  private:
    std::atomic<std::uint32_t> count{1};  // the creator's reference
};

// initialize and terminate of a plug-in base: a second initialize is refused.
class Initialization {
  public:
    v3_result initialize() noexcept {
        if (done) {
            return kResultFalse;
        }
        done = true;
        return kResultOk;
    }
    v3_result terminate() noexcept {
        done = false;
        return kResultOk;
    }

  private:
    bool done = false;
};

inline bool sameId(const v3_tuid a, const v3_tuid b) noexcept {
    return v3_tuid_match(a, b);
}

}  // namespace kavro::vst3
