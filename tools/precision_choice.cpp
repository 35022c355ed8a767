#include "precision_choice.h"

#include <string>

namespace kavro::render {

const char* precisionName(host::Precision precision) noexcept {
    return precision == host::Precision::Double ? "double" : "single";
}

Result<PrecisionChoice> choosePrecision(const host::PluginInstance& instance,
                                        host::Precision wanted, bool given) {
    if (instance.supports(wanted)) {
        return PrecisionChoice{wanted, false};
    }
    // Single precision is not checked here: a plug-in with neither is
    // refused by the render, which names the precision it tried.
    if (wanted == host::Precision::Double && !given) {
        return PrecisionChoice{host::Precision::Single, true};
    }
    return Error{Failure::Plugin, std::string("the plug-in cannot process in ") +
                                      precisionName(wanted) + " precision"};
}

}  // namespace kavro::render
