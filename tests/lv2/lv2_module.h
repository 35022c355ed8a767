// The built LV2 module loaded the way a host loads it, and the descriptor of
// its one plug-in, for the tests that drive the module directly. The test
// target defines KAVRO_LV2_MODULE as the module's file.
#pragma once

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include "loaded_module.h"

namespace kavro_test {

// The fixture: each test gets the module loaded afresh; a module that fails
// to load or to describe its plug-in fails the test at SetUp. `Base` is the
// gtest fixture to extend (a parameterized one, for example).
template <class Base = ::testing::Test>
class Lv2ModuleTest : public Base {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module.loaded()) << module.loadError();
        const auto entry =
            reinterpret_cast<LV2_Descriptor_Function>(module.symbol("lv2_descriptor"));
        ASSERT_NE(entry, nullptr) << "lv2_descriptor is not exported";
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
    }

    LoadedModule module{KAVRO_LV2_MODULE};
    const LV2_Descriptor* descriptor = nullptr;
};

}  // namespace kavro_test
