// The default theme that ships with the program, read from the source tree.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "theme/active.hpp"
#include "theme/assets.hpp"
#include "theme/search.hpp"
#include "wallpaper.hpp"

namespace beamlet {
namespace {

using tovik::ThemeMode;

std::shared_ptr<const tovik::Theme> default_theme() {
    auto theme = tovik::theme::load_theme_file(std::filesystem::path(TOVIK_SOURCE_DIR) / "themes/default");
    EXPECT_TRUE(theme) << theme.error().to_string();
    return theme ? std::make_shared<const tovik::Theme>(std::move(*theme)) : nullptr;
}

TEST(DefaultTheme, BothModesHaveTheFullPaletteAndTheirOwnBranding) {
    const auto theme = default_theme();
    ASSERT_TRUE(theme);
    std::array<tovik::ImageData, 2> logos;
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
        const tovik::ActiveTheme active{theme, mode, false};
        for (const char* name : {"bg-page", "surface", "surface-alt", "text-primary", "text-secondary", "accent",
                                 "divider", "icon", "danger", "danger-bg"})
            EXPECT_TRUE(tovik::color_slot(active.mode_theme().slots, name)) << name;

        // Each mode has a logo file of its own, a wordmark four times as wide as it is tall.
        EXPECT_TRUE(std::filesystem::is_regular_file(theme->dir.value() / "branding" /
                                                     (mode == ThemeMode::Dark ? "dark" : "light") /
                                                     "logo/horizontal.svg"));
        auto logo = tovik::theme::branding_logo(active, 512);
        ASSERT_TRUE(logo);
        EXPECT_EQ(logo->width(), 512u);
        EXPECT_EQ(logo->height(), 128u);
        logos[mode == ThemeMode::Dark ? 1 : 0] = *logo;

        // A portrait picture, not the solid colour that stands in for a missing one.
        const auto wallpaper = tovik::theme::branding_wallpaper(active, "wallpaper");
        EXPECT_GT(wallpaper.image().height(), wallpaper.image().width());
        EXPECT_GT(wallpaper.image().width(), 1u);
    }
    EXPECT_FALSE(std::ranges::equal(logos[0].pixels(), logos[1].pixels()));
}

}  // namespace
}  // namespace beamlet
