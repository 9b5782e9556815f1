// The process-wide active theme from a fresh start: no theme on the search path first, then the
// full fixture installed as "default". One test, because the first use happens once per process.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "theme/active.hpp"
#include "theme/search.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

std::string fixture_text() {
    std::ifstream file(fs::path(TOVIK_SOURCE_DIR) / "tovik/tests/fixtures/themes/full/theme.json");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(ActiveThemeProcess, FallsBackWithoutThemeThenInstallsDefault) {
    // The whole search path is pinned, so a theme installed on the machine changes nothing.
    test_support::TempDir tmp;
    fs::create_directories(tmp.path() / "themes");
    ::setenv("TOVIK_THEMES_DIR", (tmp.path() / "themes").c_str(), 1);
    ::setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
    theme::set_system_themes_dir(tmp.path() / "system");
    ASSERT_EQ(theme::theme_search_dirs(),
              (std::vector<fs::path>{tmp.path() / "themes", tmp.path() / "tovik/themes", tmp.path() / "system"}));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(install_default_theme(ThemeMode::Dark),
              std::unexpected(std::string("theme `default` not found in any search path")));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    const ActiveTheme fallback = active_theme();
    active_theme();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fallback.is_fallback);
    EXPECT_EQ(fallback.mode, ThemeMode::Light);
    EXPECT_EQ(printed, theme::fallback_warning(ThemeError{ThemeError::NotFound{"default"}}) + "\n");

    // Every lookup answers the fallback's colours, in the mode in force.
    const Theme bw = theme::fallback_theme();
    EXPECT_EQ(active_palette(), palette_from_slots(bw.light.slots));
    EXPECT_EQ(bg_page_color(), (Color{1, 1, 1, 1}));
    EXPECT_EQ(surface_alt_color(), (Color{0.95f, 0.95f, 0.95f, 1}));
    EXPECT_EQ(accent_color(), (Color{0, 0, 0, 1}));
    EXPECT_EQ(focus_ring_color(), (Color{0, 0, 0, 1}));  // no window controls: the accent
    EXPECT_EQ(window_control_icon_color(), (Color{0, 0, 0, 1}));
    EXPECT_EQ(active_surface("surface-alt")->style.fill, (Paint{Paint::Solid{Color{0.95f, 0.95f, 0.95f, 1}}}));
    EXPECT_FALSE(active_surface("danger"));
    EXPECT_EQ(surface_shadow_extent("surface"), 0.0f);

    set_theme_mode(ThemeMode::Dark);
    EXPECT_EQ(active_palette(), palette_from_slots(bw.dark.slots));
    EXPECT_EQ(bg_page_color(), (Color{0, 0, 0, 1}));
    EXPECT_EQ(text_secondary_color(), (Color{1, 1, 1, 0.6f}));
    EXPECT_EQ(focus_ring_color(), (Color{1, 1, 1, 1}));

    // A theme turns up: installing it replaces the fallback in the mode asked for.
    tmp.write("themes/default/theme.json", fixture_text());
    ASSERT_EQ(install_default_theme(ThemeMode::Dark), (std::expected<void, std::string>{}));
    const ActiveTheme installed = active_theme();
    EXPECT_FALSE(installed.is_fallback);
    EXPECT_EQ(installed.mode, ThemeMode::Dark);
    EXPECT_EQ(installed.theme->id, "tovik.full");
    EXPECT_TRUE(fallback.is_fallback);  // the handle taken earlier still holds the fallback
    EXPECT_EQ(fallback.theme->id, "fallback");

    EXPECT_EQ(active_palette(), palette_from_slots(installed.theme->dark.slots));
    EXPECT_EQ(bg_page_color(), *parse_color("#0E1116"));
    EXPECT_EQ(focus_ring_color(), *parse_color("#04D9FE"));
    EXPECT_EQ(window_control_icon_color(), *parse_color("#C9D1DC"));
    EXPECT_EQ(surface_shadow_extent("menu"), 45.0f);
    EXPECT_EQ(active_surface("card")->resolved_shadows.front().color, *parse_color("rgba(0, 0, 0, 0.30)"));

    set_theme_mode(ThemeMode::Light);
    EXPECT_EQ(active_palette(), palette_from_slots(installed.theme->light.slots));
    EXPECT_EQ(bg_page_color(), *parse_color("#F7F8FA"));
    EXPECT_EQ(focus_ring_color(), *parse_color("#00CEB1"));
    EXPECT_EQ(active_surface("tooltip")->style.fill, (Paint{Paint::Solid{*parse_color("#14171CE6")}}));
}

}  // namespace
}  // namespace tovik
