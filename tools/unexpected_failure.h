// The one answer to an exception that reaches kavro-render's main: one
// "error:" line and the status Failure::Unexpected.
#pragma once

#include <exception>

namespace kavro::render {

// Prints "error: " and what the exception says, on one line, to standard
// error; answers the exit status.
int reportUnexpected(const std::exception_ptr& failure) noexcept;

}  // namespace kavro::render
