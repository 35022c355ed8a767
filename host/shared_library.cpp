// dlopen on POSIX systems, LoadLibrary on Windows.
#include "shared_library.h"

#include <sys/stat.h>

#include <cstddef>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kavro::host {

#ifdef _WIN32

namespace {

HMODULE asModule(void* handle) noexcept {
    return static_cast<HMODULE>(handle);
}

// Turns the thread's last error code into the system's text. When no text is found it falls back
// to "error <code>".
std::string lastErrorText() {
    // Read before any other call, since later calls may overwrite the thread's last error.
    const DWORD code = GetLastError();
    char* text = nullptr;
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result = text ? text : "error " + std::to_string(code);
    if (text) {
        LocalFree(text);
    }
    // System messages may end in CR LF; stripping them keeps the error on one line.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) {
        result.pop_back();
    }
    return result;
}

}  // namespace

// Any failure to read the attributes counts as Missing, not only an absent file.
FileState fileState(const std::string& path) noexcept {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return FileState::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileState::Directory : FileState::File;
}

SharedLibrary SharedLibrary::open(const std::string& path, std::string& error) {
    // The path is UTF-8; the wide call reaches every file name.
    const int count = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    HMODULE handle = nullptr;
    // A count of 0 means the conversion failed, for example on bytes that are not valid UTF-8; the
    // path then goes to the ANSI call unchanged.
    if (count > 0) {
        std::wstring wide(static_cast<std::size_t>(count), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), count);
        handle = LoadLibraryW(wide.c_str());
    } else {
        handle = LoadLibraryA(path.c_str());
    }
    if (!handle) {
        error = lastErrorText();
    }
    return SharedLibrary(static_cast<void*>(handle));
}

// GetProcAddress yields a function pointer; converting it to void* gives both platforms one
// signature.
void* SharedLibrary::symbol(const char* name) const noexcept {
    return reinterpret_cast<void*>(GetProcAddress(asModule(handle.get()), name));
}

void SharedLibrary::Close::operator()(void* h) const noexcept {
    FreeLibrary(asModule(h));
}

#else

// stat follows symbolic links, so a link to a directory reports Directory. Any failure, permission
// included, reports Missing.
FileState fileState(const std::string& path) noexcept {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return FileState::Missing;
    }
    return S_ISDIR(st.st_mode) ? FileState::Directory : FileState::File;
}

SharedLibrary SharedLibrary::open(const std::string& path, std::string& error) {
    // A path without a slash would be searched for; keep it a path.
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here with dlerror's
    // text. RTLD_LOCAL keeps the plug-in's symbols out of later lookups.
    void* handle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        error = text ? text : "dlopen failed";
    }
    return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const noexcept {
    // Clears any pending error, so a later dlerror describes only this lookup.
    dlerror();
    return dlsym(handle.get(), name);
}

void SharedLibrary::Close::operator()(void* h) const noexcept {
    dlclose(h);
}

#endif

}  // namespace kavro::host
