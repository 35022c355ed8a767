// The module's one plug-in factory: the vendor, the two classes (the
// processor and its edit controller) and their creation.
#pragma once

#include <travesty/factory.h>

namespace kavro::vst3 {

// The factory, one for the module's lifetime, with a reference added for
// the caller. Its count never frees it: it is not on the heap.
v3_plugin_factory** pluginFactory() noexcept;

}  // namespace kavro::vst3
