#include "unexpected_failure.h"

#include <cstdio>

#include "render_error.h"

namespace kavro::render {

namespace {

// What the exception says; a fixed text for one that is no std::exception.
// No allocation: this may run because memory ran out.
const char* whatOf(const std::exception_ptr& failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unexpected failure";
    }
}

}  // namespace

int reportUnexpected(const std::exception_ptr& failure) noexcept {
    const char* what = failure ? whatOf(failure) : "";
    if (what == nullptr || *what == '\0') {
        what = "an unexpected failure";
    }
    std::fputs("error: ", stderr);
    // One line whatever the text holds.
    for (const char* c = what; *c != '\0'; ++c) {
        std::fputc(*c == '\n' || *c == '\r' ? ' ' : *c, stderr);
    }
    std::fputc('\n', stderr);
    return static_cast<int>(Failure::Unexpected);
}

}  // namespace kavro::render
