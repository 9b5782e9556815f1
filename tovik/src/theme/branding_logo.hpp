#pragma once
// The active theme's horizontal logo with the reason when it cannot be had, for a start-up that
// must tell a theme without a logo from one whose logo cannot be read.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "theme/assets.hpp"

namespace tovik {

// Why there is no logo: the theme has no file under any of the logo's names, or the file the
// lookup found cannot be read or rendered, or, with no regular file at all, the first of the
// names holds something else (a FIFO, a link to a device).
struct LogoError {
    std::optional<std::filesystem::path> path;  // none: nothing under any of the logo's names
    std::string reason;                          // the file error, "not a regular file", the refusal
    // "{path}: {reason}", or "no logo" without a path.
    std::string to_string() const;
};

// branding_logo, with the reason when it gives none.
std::expected<ImageData, LogoError> load_branding_logo(uint32_t size);

namespace theme {

std::expected<ImageData, LogoError> load_branding_logo(const ActiveTheme& active, uint32_t size);

}  // namespace theme

}  // namespace tovik
