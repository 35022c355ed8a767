// A plug-in module loaded the way a host loads it (dlopen, or LoadLibrary on
// Windows) and its entry point, for the tests that drive a built module.
// The test target defines KAVRO_PLUGIN_PATH as the module's file.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

#include "vst_interface.h"

namespace kavro_test {

// Owns one load of a module; unloads it when destroyed.
class LoadedModule {
  public:
    explicit LoadedModule(const char* path) {
#ifdef _WIN32
        handle = reinterpret_cast<void*>(LoadLibraryA(path));
        if (handle == nullptr) {
            error = "LoadLibrary error " + std::to_string(GetLastError());
        }
#else
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* text = dlerror();
            error = text != nullptr ? text : "dlopen failed";
        }
#endif
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule() {
        if (handle != nullptr) {
#ifdef _WIN32
            FreeLibrary(static_cast<HMODULE>(handle));
#else
            dlclose(handle);
#endif
        }
    }

    bool loaded() const {
        return handle != nullptr;
    }
    const std::string& loadError() const {
        return error;
    }

    // The exported symbol of that name, or null.
    void* symbol(const char* name) const {
        if (handle == nullptr) {
            return nullptr;
        }
#ifdef _WIN32
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
        return dlsym(handle, name);
#endif
    }

    VstPluginMainProc entry() const {
        return reinterpret_cast<VstPluginMainProc>(symbol("VSTPluginMain"));
    }

  private:
    void* handle = nullptr;
    std::string error;
};

#ifdef KAVRO_PLUGIN_PATH
// The fixture: each test gets the module loaded afresh and its entry point;
// a module that fails to load or lacks the entry fails the test at SetUp.
class LoadedModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module.loaded()) << module.loadError();
        entry = module.entry();
        ASSERT_NE(entry, nullptr) << "VSTPluginMain is not exported";
    }

    LoadedModule module{KAVRO_PLUGIN_PATH};
    VstPluginMainProc entry = nullptr;
};
#endif

}  // namespace kavro_test
