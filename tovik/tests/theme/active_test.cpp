/*
 * Exercises the record that holds the active theme, on private instances instead of the
 * process-wide one, so each test sees a genuine first use. A loader that is handed in stands for
 * finding the default theme and counts its calls, which shows when a load happens and when it does
 * not. The first read or mode change loads the default or falls back with one warning; setting a
 * theme beforehand skips that load. Readers receive handles that keep their own theme and mode
 * while the record moves on. The last test checks the contents of the fallback theme itself.
 */
#include "theme/active.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tovik::theme {
namespace {

const ThemeError NOT_FOUND{ThemeError::NotFound{"default"}};

// Compared in full, trailing newline included, so any change to the wording of the warning has to
// be made here too.
const char* const NOT_FOUND_WARNING =
    "[tovik] default theme not found (theme `default` not found in any search path); using embedded B/W "
    "fallback. Install the `tovik-theme-default` Debian package (Provides: tovik-theme) or set "
    "`TOVIK_THEMES_DIR` to a directory containing `default/theme.json` to get the real theme back.\n";

// Only the light mode gets a slot; the id is what the tests use to tell themes apart.
Theme named_theme(std::string id) {
    Theme theme;
    theme.id = std::move(id);
    theme.light.slots.emplace("accent", Slot{Color{1.0f, 0.0f, 0.0f, 1.0f}, {}});
    return theme;
}

// An active-theme record whose "default" is `result`, counting the loads.
struct Fixture {
    // The loader keeps its own copy of the result, so repeated loads give the same answer. It also
    // holds this, so a fixture has to stay where it was built.
    explicit Fixture(std::expected<Theme, ThemeError> result)
        : state([this, result] {
              ++loads;
              return result;
          },
                icons) {}

    // Atomic because the loader may run on a reader's thread. The state comes last of the three
    // members, so the counter and the icon cache exist before it and outlive it.
    std::atomic<int> loads = 0;
    IconCache icons;
    ActiveThemeState state;
};

TEST(ActiveTheme, FirstUseWithoutThemeFallsBackOnceWithItsWarning) {
    Fixture f{std::unexpected(NOT_FOUND)};
    ::testing::internal::CaptureStderr();
    const ActiveTheme first = f.state.current();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), NOT_FOUND_WARNING);
    EXPECT_TRUE(first.is_fallback);
    EXPECT_EQ(first.mode, ThemeMode::Light);
    EXPECT_EQ(first.theme->id, "fallback");

    // Neither retried nor repeated.
    ::testing::internal::CaptureStderr();
    const ActiveTheme second = f.state.current();
    f.state.set_mode(ThemeMode::Dark);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The same theme object, not an equal copy.
    EXPECT_EQ(second.theme, first.theme);
    EXPECT_EQ(f.loads, 1);
}

TEST(ActiveTheme, WarningCarriesAnyErrorText) {
    // A parse failure goes into the brackets of the same sentence, so the user sees the real cause
    // rather than "not found".
    const ThemeError parse{ThemeError::Parse{"/t/default", "expected value at line 1 column 1"}};
    EXPECT_TRUE(fallback_warning(parse).starts_with(
        "[tovik] default theme not found (parsing /t/default: expected value at line 1 column 1); using"))
        << fallback_warning(parse);
}

TEST(ActiveTheme, FirstUseLoadsDefaultInLightMode) {
    Fixture f{named_theme("default")};
    ::testing::internal::CaptureStderr();
    const ActiveTheme active = f.state.current();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(active.theme->id, "default");
    EXPECT_FALSE(active.is_fallback);
    EXPECT_EQ(active.mode, ThemeMode::Light);
}

TEST(ActiveTheme, SetModeFirstLoadsThenSwitches) {
    Fixture f{named_theme("default")};
    // Changing the mode counts as a first use: it loads the theme in light mode and then switches,
    // and current() does not load again.
    f.state.set_mode(ThemeMode::Dark);
    EXPECT_EQ(f.loads, 1);
    const ActiveTheme active = f.state.current();
    EXPECT_EQ(active.mode, ThemeMode::Dark);
    EXPECT_EQ(active.theme->id, "default");
    // Compares addresses: mode_theme() refers into the shared theme and does not copy the mode.
    EXPECT_EQ(&active.mode_theme(), &active.theme->dark);
}

TEST(ActiveTheme, SetThemeBeforeFirstUseNeverLoadsDefault) {
    Fixture f{named_theme("default")};
    f.state.set_theme(named_theme("mine"));
    const ActiveTheme active = f.state.current();
    EXPECT_EQ(active.theme->id, "mine");
    EXPECT_EQ(active.mode, ThemeMode::Light);
    EXPECT_FALSE(active.is_fallback);
    // The theme set by hand already counts as the first one, so the default is never asked for.
    EXPECT_EQ(f.loads, 0);
}

TEST(ActiveTheme, SetThemeAfterFallbackKeepsModeAndEmptiesIconCache) {
    Fixture f{std::unexpected(NOT_FOUND)};
    ::testing::internal::CaptureStderr();
    // This is the first use, so it prints the fallback warning, which is captured only to keep it
    // out of the test's output.
    f.state.set_mode(ThemeMode::Dark);
    ::testing::internal::GetCapturedStderr();
    // A 1 × 1 image is enough, as the test asks only whether the entry for this path and size
    // survives.
    f.icons.store("/t/icons/catalogue/filled/window/close.svg", 16, ImageData({0, 0, 0, 255}, 1, 1));
    const ActiveTheme before = f.state.current();

    f.state.set_theme(named_theme("mine"));
    const ActiveTheme after = f.state.current();
    EXPECT_FALSE(after.is_fallback);
    EXPECT_EQ(after.mode, ThemeMode::Dark);
    // Cached icons belong to the previous theme, so a change of theme has to drop them.
    EXPECT_FALSE(f.icons.lookup("/t/icons/catalogue/filled/window/close.svg", 16));
    // A handle taken earlier still reads the theme it was taken from.
    EXPECT_EQ(before.theme->id, "fallback");
    EXPECT_TRUE(color_slot(before.mode_theme().slots, "surface-alt"));
}

TEST(ActiveTheme, InstallDefault) {
    // Failing after a fallback: the fallback stays, nothing is printed, the error's text returns.
    Fixture failing{std::unexpected(NOT_FOUND)};
    ::testing::internal::CaptureStderr();
    failing.state.current();
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    auto failed = failing.state.install_default(ThemeMode::Dark);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failed, std::unexpected(std::string("theme `default` not found in any search path")));
    EXPECT_TRUE(failing.state.current().is_fallback);
    // A failed install changes the mode no more than the theme: Dark was asked for, Light stays.
    EXPECT_EQ(failing.state.current().mode, ThemeMode::Light);

    // Failing before any use leaves nothing loaded: the next reader still loads (and falls back).
    Fixture untouched{std::unexpected(NOT_FOUND)};
    EXPECT_FALSE(untouched.state.install_default(ThemeMode::Dark));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(untouched.state.current().is_fallback);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), NOT_FOUND_WARNING);
    // One load from the failed install and one from the reader after it. The failure is not
    // remembered, unlike a fallback, which is.
    EXPECT_EQ(untouched.loads, 2);

    Fixture found{named_theme("default")};
    EXPECT_TRUE(found.state.install_default(ThemeMode::Dark));
    const ActiveTheme active = found.state.current();
    EXPECT_EQ(active.theme->id, "default");
    EXPECT_EQ(active.mode, ThemeMode::Dark);
    EXPECT_FALSE(active.is_fallback);
    // The install's own load serves the reader as well.
    EXPECT_EQ(found.loads, 1);
}

TEST(ActiveTheme, ConcurrentFirstReadersShareOneLoad) {
    Fixture f{named_theme("default")};
    // Sized up front, so the reference each thread holds to its element stays valid.
    std::vector<const Theme*> seen(8);
    {
        // Leaving this block joins the threads, so all eight results are written before they are
        // compared.
        std::vector<std::jthread> readers;
        for (auto& slot : seen) readers.emplace_back([&f, &slot] { slot = f.state.current().theme.get(); });
    }
    EXPECT_EQ(f.loads, 1);
    // Equal pointers show that the readers share one theme, not eight equal ones.
    for (const Theme* theme : seen) EXPECT_EQ(theme, seen.front());
}

TEST(FallbackTheme, IsBlackAndWhiteWithEightColourSlots) {
    const Theme theme = fallback_theme();
    EXPECT_EQ(theme.id, "fallback");
    EXPECT_EQ(theme.name, "Fallback (B/W)");
    EXPECT_FALSE(theme.dir);
    EXPECT_TRUE(theme.fonts.empty());
    for (const ModeTheme* mode : {&theme.light, &theme.dark}) {
        EXPECT_EQ(mode->slots.size(), 8u);
        // None of the optional parts is present, so code that reads them has to cope with their
        // absence.
        EXPECT_FALSE(mode->wallpaper || mode->lockscreen || mode->launcher || mode->window_controls);
        for (const auto& [name, slot] : mode->slots) {
            EXPECT_TRUE(std::holds_alternative<Color>(slot.kind)) << name;
            EXPECT_EQ(slot.meta, SlotMetadata{}) << name;
        }
    }

    // "danger" and "danger-bg" are missing, so the palette gives their defaults.
    const Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
    const Palette defaults;
    // Eight slots fill eight of the ten palette fields; the last two come from a default Palette,
    // so this holds even if those defaults change.
    EXPECT_EQ(palette_from_slots(theme.light.slots),
              (Palette{white, white, {0.95f, 0.95f, 0.95f, 1}, black, {0, 0, 0, 0.6f}, black, {0, 0, 0, 0.1f}, black,
                       defaults.danger, defaults.danger_bg}));
    EXPECT_EQ(palette_from_slots(theme.dark.slots),
              (Palette{black, black, {0.1f, 0.1f, 0.1f, 1}, white, {1, 1, 1, 0.6f}, white, {1, 1, 1, 0.1f}, white,
                       defaults.danger, defaults.danger_bg}));
}

}  // namespace
}  // namespace tovik::theme
