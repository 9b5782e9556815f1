#pragma once
// Diagnostics that must reach standard error whole: warnings are one write(2) per line so lines
// from several threads never interleave, and fatal() ends the process without running static
// destructors that a detached thread might still be using.

#include <string_view>

#include <fmt/core.h>

namespace tovik {

// Writes `line` and a line feed to standard error in a single write.
void warn(std::string_view line) noexcept;

template <typename... Args>
void warnf(fmt::format_string<Args...> format, Args&&... args) {
    warn(fmt::format(format, std::forward<Args>(args)...));
}

// Writes `message` and a line feed to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace tovik
