#pragma once
// The one way to fail. Failures are values: std::expected<T, E>, where every error type E has
// `std::string to_string() const`, its one-line display text, which the formatter below prints.
// TOVIK_TRY carries an error up a chain of such calls. Broken internal invariants stop the
// program through `invariant` with a fixed text.
//
// An error may be a plain std::string only where no caller could tell its cases apart: the text
// is all there is to it (a file that cannot be read, a decoder's complaint). As soon as a caller
// branches on why something failed, the error is a type with a kind.

#include <algorithm>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

#include "platform/diag.hpp"

namespace tovik {

// A value with a one-line display text: a to_string member, or for a scoped enumeration a
// to_string function beside it.
template <typename T>
concept DisplayableError = requires(const T& value) {
    { value.to_string() } -> std::convertible_to<std::string_view>;
} || (std::is_scoped_enum_v<T> && requires(const T& value) {
    { to_string(value) } -> std::convertible_to<std::string_view>;
});

template <DisplayableError T>
std::string display_text(const T& value) {
    if constexpr (requires { value.to_string(); })
        return std::string(value.to_string());
    else
        return std::string(to_string(value));
}

// Stops the program with `text` when `condition` does not hold. The text is fixed, so a check
// on a hot path costs one branch.
inline void invariant(bool condition, std::string_view text) noexcept {
    if (!condition) [[unlikely]]
        fatal(text);
}

// A path that cannot be reached unless the program is broken.
[[noreturn]] inline void unreachable(std::string_view what) noexcept {
    fatal(fmt::format("internal error: entered unreachable code: {}", what));
}

}  // namespace tovik

// Prints what to_string gives, for every error type of the toolkit. The text is written as it
// is, with no format spec: fmt/core.h only declares the string formatter that could pad it.
template <tovik::DisplayableError T>
struct fmt::formatter<T> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    auto format(const T& value, fmt::format_context& ctx) const {
        const std::string text = tovik::display_text(value);
        return std::copy(text.begin(), text.end(), ctx.out());
    }
};

// TOVIK_TRY(expr): `expr` gives a std::expected. On failure the enclosing function returns its
// error; otherwise the expression yields the value (nothing for std::expected<void, E>).
// TOVIK_TRY_OR(expr, convert): the same, returning convert(error) instead, for a step whose
// error the caller reports as its own kind.
#define TOVIK_TRY(expr)                                                              \
    ({                                                                               \
        auto&& tovik_try_result_ = (expr);                                           \
        if (!tovik_try_result_) [[unlikely]]                                         \
            return std::unexpected(std::move(tovik_try_result_).error());            \
        std::move(tovik_try_result_).value();                                        \
    })

#define TOVIK_TRY_OR(expr, convert)                                                  \
    ({                                                                               \
        auto&& tovik_try_result_ = (expr);                                           \
        if (!tovik_try_result_) [[unlikely]]                                         \
            return std::unexpected((convert)(std::move(tovik_try_result_).error())); \
        std::move(tovik_try_result_).value();                                        \
    })
