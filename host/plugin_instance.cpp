// The error texts and the checks every backend shares.
#include "plugin_instance.h"

#include <algorithm>

namespace kavro::host {

// Each case returns a string literal, so the pointer stays valid for the whole program and nothing
// is allocated, which is what lets this be noexcept.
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
    // Reached only for a value outside the listed enumerators, such as one cast from an integer;
    // keeping the switch free of a default lets compilers warn when a kind has no case.
    return "error";
}

// Example: LibraryNotFound, plugin "a.so" and cause "no such file" give "library not found: a.so:
// no such file"; with an empty cause the message ends after "a.so".
Error makeError(ErrorKind kind, const std::string& plugin, const std::string& cause) {
    std::string message(describe(kind));
    message.append(": ").append(plugin);
    if (!cause.empty()) {
        message.append(": ").append(cause);
    }
    // A plug-in's own texts may hold line breaks; a message stays one line.
    std::replace(message.begin(), message.end(), '\n', ' ');
    return Error{kind, message};
}

std::string channelCountProblem(std::int64_t inputs, std::int64_t outputs) {
    // Both bounds are inclusive: 0 and kMaxChannels (256) pass, while -1 or 257 on either side
    // fails. The 64-bit parameters let a caller pass wider counts unchanged into the check.
    if (inputs >= 0 && inputs <= kMaxChannels && outputs >= 0 && outputs <= kMaxChannels) {
        return {};
    }
    // Example: 300 inputs and 2 outputs give "channel counts out of range (300 in, 2 out)".
    std::string problem("channel counts out of range (");
    problem.append(std::to_string(inputs)).append(" in, ");
    problem.append(std::to_string(outputs)).append(" out)");
    return problem;
}

}  // namespace kavro::host
