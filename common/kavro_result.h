// A small value-or-error type (std::expected is not available in C++20).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <variant>

namespace kavro {

namespace result_detail {

// Reading the alternative a result does not hold is a programming error. It
// stops the program in every build type, where an unchecked read would be
// undefined behaviour.
[[noreturn]] inline void wrongAccess(const char* what) noexcept {
    std::fprintf(stderr, "kavro::Result: %s\n", what);
    std::abort();
}

}  // namespace result_detail

// Holds either a value of T or an error of E. Never throws on its own; reading
// the wrong alternative aborts (see wrongAccess).
template <class T, class E>
class Result {
  public:
    Result(T value) : state(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return *valuePointer(); }
    const T& value() const& { return *valuePointer(); }
    T&& value() && { return std::move(*valuePointer()); }
    T* operator->() { return valuePointer(); }
    const T* operator->() const { return valuePointer(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(value()); }

    const E& error() const& {
        const E* held = std::get_if<1>(&state);
        if (held == nullptr) {
            result_detail::wrongAccess("error() on a result that holds a value");
        }
        return *held;
    }

  private:
    T* valuePointer() {
        T* held = std::get_if<0>(&state);
        if (held == nullptr) {
            result_detail::wrongAccess("value() on a result that holds an error");
        }
        return held;
    }
    const T* valuePointer() const {
        const T* held = std::get_if<0>(&state);
        if (held == nullptr) {
            result_detail::wrongAccess("value() on a result that holds an error");
        }
        return held;
    }

    std::variant<T, E> state;
};

// Success with nothing to carry, or an error of E. A default-constructed
// result is a success.
template <class E>
class Result<void, E> {
  public:
    Result() = default;
    Result(E error) : failure(std::in_place, std::move(error)) {}

    bool ok() const noexcept { return !failure.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    const E& error() const& {
        if (!failure.has_value()) {
            result_detail::wrongAccess("error() on a result that holds success");
        }
        return *failure;
    }

  private:
    std::optional<E> failure;
};

}  // namespace kavro
