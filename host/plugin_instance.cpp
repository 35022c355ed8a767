#include "plugin_instance.h"

namespace kavro::host {

const char* describe(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::LibraryNotFound:
            return "library not found";
        case ErrorKind::NotALibrary:
            return "not a loadable library";
        case ErrorKind::EntryPointMissing:
            return "entry point missing";
        case ErrorKind::CreationRefused:
            return "creation refused";
        case ErrorKind::BadMagic:
            return "bad magic";
        case ErrorKind::BadDescriptor:
            return "bad descriptor";
        case ErrorKind::PluginNotFound:
            return "plug-in not found";
        case ErrorKind::UnsupportedFeature:
            return "unsupported feature";
        case ErrorKind::UnsupportedPort:
            return "unsupported port";
        case ErrorKind::InstantiationFailed:
            return "instantiation failed";
        case ErrorKind::FormatNotBuilt:
            return "format not built in";
    }
    return "error";
}

}  // namespace kavro::host
