// What this host gives every LV2 plug-in it instantiates: the URID map and
// unmap, the options (sample rate, block lengths, sequence size), bounded
// block lengths, the log, the worker, and loading the default state. One
// object per instance, pinned on the heap, since the plug-in keeps pointers
// into it for as long as it lives.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "lv2_log_sink.h"
#include "lv2_urid_map.h"
#include "lv2_worker.h"

namespace kavro::host {

struct Lv2FeatureSettings {
    double sampleRate = 44100.0;
    std::int32_t maxBlock = 512;       // the most frames of one run
    std::int32_t sequenceSize = 8192;  // the bytes of each atom sequence buffer
};

class Lv2Features {
  public:
    explicit Lv2Features(const Lv2FeatureSettings& settings);
    Lv2Features(const Lv2Features&) = delete;
    Lv2Features& operator=(const Lv2Features&) = delete;

    // Whether a plug-in that requires this feature (lv2:requiredFeature) or
    // option (opts:requiredOption) can have it here.
    static bool providesFeature(std::string_view uri) noexcept;
    static bool providesOption(std::string_view uri) noexcept;

    // The null-terminated list for instantiate and state restore.
    const LV2_Feature* const* list() const noexcept { return features.data(); }

    Lv2UridMap& urids() noexcept { return uridMap; }
    Lv2LogSink& log() noexcept { return logSink; }
    Lv2Worker& worker() noexcept { return workerHost; }
    const Lv2FeatureSettings& settings() const noexcept { return given; }

  private:
    void fillOptions();

    Lv2FeatureSettings given;
    Lv2UridMap uridMap;
    Lv2LogSink logSink;
    Lv2Worker workerHost;

    // The options' values, pointed to by the option records.
    float sampleRateValue = 0.0f;
    std::int32_t minBlockValue = 0, maxBlockValue = 0, nominalBlockValue = 0;
    std::int32_t sequenceSizeValue = 0;
    std::array<LV2_Options_Option, 6> options{};  // five and the terminator

    std::array<LV2_Feature, 7> featureRecords{};
    std::array<const LV2_Feature*, 8> features{};  // the records, then null
};

}  // namespace kavro::host
