// The gtest side of the VST3 tests: the built module loaded as a host loads
// it, with its factory, for each test (the host objects and the instance set
// up as a host does are in vst3_host_objects.h).
#pragma once

#include <gtest/gtest.h>
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/message.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "loaded_module.h"
#include "vst3_host_objects.h"

namespace kavro_test {

using FactoryEntry = v3_plugin_factory** (*)();
using ModuleEntryProc = bool (*)(void*);

// The built module, loaded afresh for each test, its ModuleEntry called
// and its factory taken.
class Vst3ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    LoadedModule module{KAVRO_VST3_MODULE};
    v3_plugin_factory** factory = nullptr;
};

// The reference count of any interface pointer: add one, release it.
std::uint32_t refCount(void* object);

}  // namespace kavro_test
