// The test host's objects and the instance set-up sequence.
#include "vst3_test_host.h"

#include <travesty/message.h>

#include <algorithm>

namespace kavro_test {

// Entry before factory: the module must load, then InitDll (Windows) or ModuleEntry must succeed
// before GetPluginFactory is looked up. Any failed ASSERT returns from SetUp, leaving factory
// null, which TearDown allows.
void Vst3ModuleTest::SetUp() {
    ASSERT_TRUE(module.loaded()) << module.loadError();
#ifdef _WIN32
    auto entry = reinterpret_cast<bool (*)()>(module.symbol("InitDll"));
    ASSERT_NE(entry, nullptr) << "InitDll is not exported";
    ASSERT_TRUE(entry());
#else
    auto entry = reinterpret_cast<ModuleEntryProc>(module.symbol("ModuleEntry"));
    ASSERT_NE(entry, nullptr) << "ModuleEntry is not exported";
    ASSERT_TRUE(entry(nullptr));
#endif
    auto getFactory = reinterpret_cast<FactoryEntry>(module.symbol("GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr) << "GetPluginFactory is not exported";
    factory = getFactory();
    ASSERT_NE(factory, nullptr);
}

// The factory is released before the exit function runs. A module exporting no exit function
// passes.
void Vst3ModuleTest::TearDown() {
    if (factory != nullptr) {
        v3_cpp_obj_unref(factory);
    }
#ifdef _WIN32
    const char* exitName = "ExitDll";
#else
    const char* exitName = "ModuleExit";
#endif
    if (auto exit = reinterpret_cast<bool (*)()>(module.symbol(exitName))) {
        EXPECT_TRUE(exit());
    }
}

// ref then unref leaves the count as it was, and unref's return is that count.
std::uint32_t refCount(void* object) {
    auto** unknown = static_cast<v3_funknown**>(object);
    (*unknown)->ref(object);
    return (*unknown)->unref(object);
}

}  // namespace kavro_test
