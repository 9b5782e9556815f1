// The asset calls on the process-wide active theme and icon cache, as the application and the
// draw pass make them. One process, because the active theme and the cache are process-wide.

#include <gtest/gtest.h>

#include "../support/assets.hpp"
#include "../support/temp_dir.hpp"
#include "system_fonts.hpp"
#include "tovik.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test_support::pixel;

TEST(AssetsProcess, FollowTheActiveThemeAndMode) {
    set_active_theme(*theme::load_theme_file(test_support::full_theme_dir()));

    // The application's start: both logos, then the wallpaper of the mode it had.
    set_theme_mode(ThemeMode::Light);
    const auto light_logo = branding_logo(512);
    set_theme_mode(ThemeMode::Dark);
    const auto dark_logo = branding_logo(512);
    set_theme_mode(ThemeMode::Light);
    ::testing::internal::CaptureStderr();
    const Wallpaper wallpaper = branding_wallpaper("wallpaper");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(light_logo);
    ASSERT_TRUE(dark_logo);
    EXPECT_EQ(light_logo->width(), 512u);
    EXPECT_NE(pixel(*light_logo, 64, 64), pixel(*dark_logo, 64, 64));
    EXPECT_EQ(wallpaper.image().width(), 16u);  // light's 1920x1080.jpg
    EXPECT_NEAR(pixel(wallpaper.cropped(1080, 1920), 0, 0)[0], 240, 6);

    // Icons come from the process-wide cache until another theme is made active.
    const auto close = cached_icon("window/close", 24);
    ASSERT_TRUE(close);
    EXPECT_EQ(cached_icon("window/close", 24)->pixels().data(), close->pixels().data());
    const fs::path close_path = *icon_path("window/close");
    EXPECT_TRUE(theme::icon_cache().lookup(close_path, 24));

    test_support::TempDir tmp;
    tmp.write("icons/catalogue/line/window/close.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 1"/>)");
    Theme other;
    other.dir = tmp.path();
    set_active_theme(std::move(other));
    EXPECT_FALSE(theme::icon_cache().lookup(close_path, 24));
    EXPECT_EQ(cached_icon("window/close", 24)->height(), 12u);
    EXPECT_FALSE(branding_logo(512));
    EXPECT_EQ(active_theme_fonts(), nullptr);  // the theme declares no fonts
}

TEST(AssetsProcess, HandsTheThemesFontsToNewCanvases) {
    Theme themed;
    themed.fonts["display"] = RawFontFamily{
        .name = "Sora",
        .fallbacks = {},
        .sources = {{.weight = 700, .style = FontStyle::Normal, .path = "/usr/share/fonts/opentype/sora/Sora-Bold.otf"},
                    {.weight = 400, .style = FontStyle::Normal, .path = "/nonexistent/font.otf"}},
    };
    set_active_theme(std::move(themed));
    ::testing::internal::CaptureStderr();
    const std::shared_ptr<const ThemeFonts> fonts = active_theme_fonts();
    const std::shared_ptr<const ThemeFonts> again = active_theme_fonts();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(fonts->face_count(), 1u);
    EXPECT_NE(fonts->find("display", 700, FontStyle::Normal), nullptr);
    EXPECT_TRUE(printed.starts_with("[tovik] skipping font /nonexistent/font.otf")) << printed;
    EXPECT_NE(again, fonts);  // loaded afresh for each canvas, warnings and all
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2);
}

}  // namespace
}  // namespace tovik
