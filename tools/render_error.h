// How the renderer reports a failure: its kind, as the tool's exit status,
// and one line for the user.
#pragma once

#include <string>

#include "kavro_result.h"

namespace kavro::render {

// One exit status per kind of bad input, and one for a failure nobody
// foresaw (an exception: running out of memory, say). An interruption by a
// signal exits with 128 + the signal number instead.
enum class Failure {
    Usage = 2,
    Input = 3,
    Plugin = 4,
    Output = 5,
    Unexpected = 6,
    Interrupted = 130
};

struct Error {
    Failure kind;
    std::string message;  // one line, without the "error: " prefix
};

template <class T>
using Result = kavro::Result<T, Error>;

inline Error usage(const std::string& message) {
    return Error{Failure::Usage, message};
}

}  // namespace kavro::render
