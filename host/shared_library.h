// The platform's shared-library mechanism (dlopen or LoadLibrary) behind one
// small owner, so the host library proper has no platform branches.
#pragma once

#include <memory>
#include <string>

namespace kavro::host {

enum class FileState { Missing, Directory, File };

// What is at `path`: nothing, a directory or something else.
FileState fileState(const std::string& path) noexcept;

// One loaded library, unloaded when the owner goes. Move-only.
class SharedLibrary {
  public:
    // Loads the library at `path` (UTF-8). A path without a directory part is
    // taken as relative to the working directory, never searched for. On
    // failure the result is empty and `error` says why, on one line.
    static SharedLibrary open(const std::string& path, std::string& error);

    SharedLibrary() noexcept = default;

    explicit operator bool() const noexcept { return handle != nullptr; }

    // The address of an exported name, or null.
    void* symbol(const char* name) const noexcept;

  private:
    struct Close {
        void operator()(void* h) const noexcept;
    };
    explicit SharedLibrary(void* h) noexcept : handle(h) {}

    std::unique_ptr<void, Close> handle;  // dlopen handle or HMODULE
};

}  // namespace kavro::host
