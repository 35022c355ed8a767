/*
 * Numbers URIs by appending each new one to a deque and indexing it by view. A URI's number is its
 * position plus one, so unmap reads it straight back.
 */
#include "lv2_urid_map.h"

#include <new>

namespace kavro::host {

Lv2UridMap::Lv2UridMap() : mapFeature{this, &mapUri}, unmapFeature{this, &unmapUrid} {}

std::uint32_t Lv2UridMap::urid(std::string_view uri) {
    if (auto found = numbers.find(uri); found != numbers.end()) {
        return found->second;
    }
    const std::string& kept = uris.emplace_back(uri);
    const auto number = static_cast<std::uint32_t>(uris.size());
    try {
        numbers.emplace(kept, number);
    } catch (...) {
        uris.pop_back();
        throw;
    }
    return number;
}

const char* Lv2UridMap::uri(std::uint32_t urid) const noexcept {
    // 0, and numbers above the count given out, yield null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

LV2_URID Lv2UridMap::mapUri(LV2_URID_Map_Handle handle, const char* uri) noexcept {
    if (uri == nullptr) {
        return 0;
    }
    try {
        return static_cast<Lv2UridMap*>(handle)->urid(uri);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

const char* Lv2UridMap::unmapUrid(LV2_URID_Unmap_Handle handle, LV2_URID urid) noexcept {
    return static_cast<const Lv2UridMap*>(handle)->uri(urid);
}

}  // namespace kavro::host
