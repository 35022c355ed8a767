// The URID map and unmap an LV2 host gives its plug-ins: each URI gets a
// number of its own from 1 on, the same one every time it is asked for.
#pragma once

#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavro::host {

// Pinned: the plug-in keeps pointers to map() and unmap(), whose handles are
// this object; create it on the heap and never move it.
class Lv2UridMap {
  public:
    Lv2UridMap();
    Lv2UridMap(const Lv2UridMap&) = delete;
    Lv2UridMap& operator=(const Lv2UridMap&) = delete;

    // The URI's number, assigned on first use. May throw std::bad_alloc.
    std::uint32_t urid(std::string_view uri);
    // The URI of a number given out, or null.
    const char* uri(std::uint32_t urid) const noexcept;

    LV2_URID_Map* map() noexcept { return &mapFeature; }
    LV2_URID_Unmap* unmap() noexcept { return &unmapFeature; }

  private:
    // [any thread the plug-in maps from, one at a time] 0 when memory runs out.
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) noexcept;
    static const char* unmapUrid(LV2_URID_Unmap_Handle handle, LV2_URID urid) noexcept;

    // A deque keeps each text where it is as more are added, so the views
    // the index is keyed by and the pointers unmap hands out stay valid.
    std::deque<std::string> uris;  // uris[n - 1] is the URI of number n
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;
};

}  // namespace kavro::host
