#include "lv2_features.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>

namespace kavro::host {

namespace {

// Features given with data (below) or given by what this host does: runs never
// longer than the bound in the options, and the default state loaded when the
// plug-in describes one.
constexpr std::string_view kFeatures[] = {
    LV2_URID__map,
    LV2_URID__unmap,
    LV2_OPTIONS__options,
    LV2_BUF_SIZE__boundedBlockLength,
    LV2_LOG__log,
    LV2_WORKER__schedule,
    LV2_STATE__loadDefaultState,
};

constexpr std::string_view kOptions[] = {
    LV2_PARAMETERS__sampleRate,       LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__maxBlockLength,
    LV2_BUF_SIZE__nominalBlockLength, LV2_BUF_SIZE__sequenceSize,
};

}  // namespace

Lv2Features::Lv2Features(const Lv2FeatureSettings& settings) : given(settings) {
    logSink.setLevels(uridMap.urid(LV2_LOG__Error), uridMap.urid(LV2_LOG__Warning),
                      uridMap.urid(LV2_LOG__Note), uridMap.urid(LV2_LOG__Trace));
    fillOptions();
    featureRecords = {{
        {LV2_URID__map, uridMap.map()},
        {LV2_URID__unmap, uridMap.unmap()},
        {LV2_OPTIONS__options, options.data()},
        {LV2_BUF_SIZE__boundedBlockLength, nullptr},
        {LV2_LOG__log, logSink.log()},
        {LV2_WORKER__schedule, workerHost.schedule()},
        {LV2_STATE__loadDefaultState, nullptr},
    }};
    for (std::size_t k = 0; k < featureRecords.size(); ++k) {
        features[k] = &featureRecords[k];
    }
    features.back() = nullptr;
}

// The sample rate as a float; the block lengths and the sequence size as ints.
// The shortest run is 0 frames: the latency read runs one of those.
void Lv2Features::fillOptions() {
    sampleRateValue = static_cast<float>(given.sampleRate);
    minBlockValue = 0;
    maxBlockValue = given.maxBlock;
    nominalBlockValue = given.maxBlock;
    sequenceSizeValue = given.sequenceSize;
    const std::uint32_t floatType = uridMap.urid(LV2_ATOM__Float);
    const std::uint32_t intType = uridMap.urid(LV2_ATOM__Int);
    const auto option = [&](const char* key, std::uint32_t type, const void* value,
                            std::uint32_t size) {
        return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, uridMap.urid(key), size, type, value};
    };
    options = {{
        option(LV2_PARAMETERS__sampleRate, floatType, &sampleRateValue, sizeof(float)),
        option(LV2_BUF_SIZE__minBlockLength, intType, &minBlockValue, sizeof(std::int32_t)),
        option(LV2_BUF_SIZE__maxBlockLength, intType, &maxBlockValue, sizeof(std::int32_t)),
        option(LV2_BUF_SIZE__nominalBlockLength, intType, &nominalBlockValue, sizeof(std::int32_t)),
        option(LV2_BUF_SIZE__sequenceSize, intType, &sequenceSizeValue, sizeof(std::int32_t)),
        LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    }};
}

bool Lv2Features::providesFeature(std::string_view uri) noexcept {
    return std::find(std::begin(kFeatures), std::end(kFeatures), uri) != std::end(kFeatures);
}

bool Lv2Features::providesOption(std::string_view uri) noexcept {
    return std::find(std::begin(kOptions), std::end(kOptions), uri) != std::end(kOptions);
}

}  // namespace kavro::host
