// The interface's result codes as v3_result values. On Windows they are COM's
// HRESULTs, which the header's enum holds as unsigned numbers past INT32_MAX:
// converted here once, explicitly, so every return compiles cleanly there.
#pragma once

#include <travesty/base.h>

namespace kavro::vst3 {

inline constexpr v3_result kResultOk = V3_OK;
inline constexpr v3_result kResultFalse = V3_FALSE;
inline constexpr v3_result kInvalidArgument = static_cast<v3_result>(V3_INVALID_ARG);
inline constexpr v3_result kNotImplemented = static_cast<v3_result>(V3_NOT_IMPLEMENTED);
inline constexpr v3_result kNoInterface = static_cast<v3_result>(V3_NO_INTERFACE);
inline constexpr v3_result kOutOfMemory = static_cast<v3_result>(V3_NOMEM);

}  // namespace kavro::vst3
