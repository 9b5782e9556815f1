#pragma once
// Themes and pictures for the asset tests: the full fixture theme or a bare directory as the
// "active" theme in a chosen mode, and single pixels of a picture.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "theme/active.hpp"
#include "theme/search.hpp"

namespace tovik::test_support {

inline std::filesystem::path full_theme_dir() {
    return std::filesystem::path(TOVIK_SOURCE_DIR) / "tovik/tests/fixtures/themes/full";
}

inline ActiveTheme full_theme(ThemeMode mode) {
    auto theme = theme::load_theme_file(full_theme_dir());
    if (!theme) throw std::runtime_error(theme.error().to_string());
    return ActiveTheme{std::make_shared<const Theme>(std::move(*theme)), mode, false};
}

// A theme whose only content is its directory: no slots, so the palette is all defaults.
inline ActiveTheme bare_theme(const std::filesystem::path& dir, ThemeMode mode) {
    Theme theme;
    theme.dir = dir;
    return ActiveTheme{std::make_shared<const Theme>(std::move(theme)), mode, false};
}

inline ActiveTheme builtin_fallback(ThemeMode mode) {
    return ActiveTheme{std::make_shared<const Theme>(theme::fallback_theme()), mode, true};
}

inline std::array<uint8_t, 4> pixel(const ImageData& image, uint32_t x, uint32_t y) {
    const auto p = image.pixels().subspan((size_t{y} * image.width() + x) * 4, 4);
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace tovik::test_support
