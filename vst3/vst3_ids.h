// What the VST3 edition tells hosts about itself: the class ids (fixed
// forever: hosts store them in sessions), the parameter ids and the texts
// of the factory. One place, so the factory, the objects and the tests agree.
#pragma once

#include <travesty/audio_processor.h>
#include <travesty/base.h>

#include <cstdint>

#include "varispeed_params.h"

namespace kavro::vst3 {

// The processor (component) and its edit controller. Our own numbers, never
// to change: a host finds the plug-in of a saved session by them.
inline constexpr v3_tuid kComponentClassId = V3_ID(0x4B61B7E1, 0x51A04E2C, 0x9D3F7A10, 0x2C58E631);
inline constexpr v3_tuid kControllerClassId = V3_ID(0x4B61B7E1, 0x51A04E2C, 0x9D3F7A10, 0x2C58E632);

// Parameter ids: SPEED and LENGTH keep the core's indices; the bypass sits
// apart so the core may grow without moving it.
inline constexpr v3_param_id kSpeedId = kParamSpeed;
inline constexpr v3_param_id kLengthId = kParamLength;
inline constexpr v3_param_id kBypassId = 1000;
inline constexpr std::int32_t kParameterCount = 3;

inline constexpr const char* kVendor = "Quorla";
inline constexpr const char* kName = "Kavro";
inline constexpr const char* kVersion = "1.0.1";
inline constexpr const char* kSubCategories = "Fx|Delay";
// The interface revision the objects follow, as the class info states it.
inline constexpr const char* kInterfaceVersion = "VST 3.7.0";
inline constexpr const char* kComponentCategory = "Audio Module Class";
inline constexpr const char* kControllerCategory = "Component Controller Class";

// Both buses: left and right.
inline constexpr std::uint64_t kStereo = V3_SPEAKER_L | V3_SPEAKER_R;

}  // namespace kavro::vst3
