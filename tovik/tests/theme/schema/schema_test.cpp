/*
 * Checks how hand-built Raw* records turn into finished theme values, without reading a file.
 * convert_slot hands back a Slot directly, while build_mode_theme hands back either a mode or a
 * ThemeError, so its successes and its failures are tested separately. Most checks compare whole
 * values, so a field lost in conversion shows up as an inequality. The path rule and the wording
 * of the errors are pinned as exact text.
 */
#include "theme/schema/schema.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik::theme {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Each stop's offset is its index, so a stop shows where it stood. stops(64) equals the first 64
// entries of stops(65), which is how the test tells a cut at the end from a cut anywhere else.
// Offsets run up to 63, well past 1, and must come back unclamped.
std::vector<ColorStop> stops(size_t count) {
    std::vector<ColorStop> out;
    for (size_t i = 0; i < count; ++i) out.push_back({static_cast<float>(i), {0, 0, 0, 1}});
    return out;
}

TEST(ThemeModel, GradientsKeepAtMostSixtyFourStopsWithOneWarning) {
    struct Case {
        const char* what;
        RawSlot slot;
        size_t kept;
        // Compared with everything written to stderr during the conversion: empty means silence,
        // and a warning printed twice would fail as well.
        std::string warning;
    };
    const std::string warned_65 = "[tovik theme] gradient declares 65 stops, truncating to 64\n";
    const std::string warned_100 = "[tovik theme] gradient declares 100 stops, truncating to 64\n";
    Case cases[] = {
        {"linear, 64", {RawSlot::Linear{90, ColorSpace::Srgb, stops(64), {}}}, 64, ""},
        {"linear, 65", {RawSlot::Linear{90, ColorSpace::Srgb, stops(65), {}}}, 64, warned_65},
        {"radial, 0", {RawSlot::Radial{{0.5f, 0.5f}, 1, ColorSpace::Oklab, {}, {}}}, 0, ""},
        {"surface fill, radial 100",
         {RawSlot::Surface{{RawPaint::Radial{{0, 0}, 1, ColorSpace::LinearRgb, stops(100)}}, {}, {}, {}}},
         64,
         warned_100},
    };
    // The reference is not const because the slot is moved out; each case can therefore be
    // converted only once.
    for (auto& c : cases) {
        // The capture has to begin before the conversion and be collected right after it, since
        // googletest allows one stderr capture at a time.
        CaptureStderr();
        const Slot slot = convert_slot(std::move(c.slot));
        EXPECT_EQ(GetCapturedStderr(), c.warning) << c.what;

        // A gradient slot holds its Paint directly, a surface holds it as its fill. Either way the
        // pointer leads into `slot`, which must outlive it.
        const Paint* paint = std::get_if<Paint>(&slot.kind);
        if (const auto* surface = std::get_if<SurfaceStyle>(&slot.kind)) paint = &surface->fill;
        ASSERT_NE(paint, nullptr) << c.what;
        const std::vector<ColorStop>& kept = std::visit(
            [](const auto& p) -> const std::vector<ColorStop>& {
                // The visitor has to compile for each kind of paint, including Paint::Solid, which
                // has no stops. The fallback vector is static so that the returned reference stays
                // valid after the call.
                if constexpr (requires { p.stops; }) return p.stops;
                static const std::vector<ColorStop> none;
                return none;
            },
            paint->kind);
        EXPECT_EQ(kept, stops(c.kept)) << c.what;  // the first ones, in document order
    }
}

TEST(ThemeModel, SlotsCarryTheirValuesAndMetadata) {
    const RawMetadata meta{"brand accent", std::nullopt, "Focus.", std::nullopt};
    const Slot colour = convert_slot({RawSlot::Color{{0, 1, 0, 1}, meta}});
    EXPECT_EQ(colour, (Slot{Color{0, 1, 0, 1}, meta}));

    const RawShadow shadow{{0, 4}, 12, -2, {0, 0, 0, 0.5f}, BlendMode::Multiply};
    // The shadow reference stays a name: convert_slot does not look up "elevation-1", so no such
    // slot has to exist here.
    const Slot named = convert_slot({RawSlot::Surface{{RawPaint::Solid{{1, 1, 1, 1}}},
                                                      RawShadowsRef{RawShadowsRef::Named{"elevation-1"}},
                                                      {shadow},
                                                      meta}});
    EXPECT_EQ(named, (Slot{SurfaceStyle{{Paint::Solid{{1, 1, 1, 1}}},
                                        ShadowsRef{ShadowsRef::Named{"elevation-1"}},
                                        {shadow}},
                           meta}));

    // A typography colour stays text, valid or not.
    RawSlot::Typography raw{{"sans"}, 500, FontStyle::Italic, 16, {RawLineHeight::Multiplier{1.5f}}, 0.2f,
                            TextTransform::Uppercase, TextDecoration::Underline, "nope", {}};
    const Slot text = convert_slot({raw});
    EXPECT_EQ(std::get<Typography>(text.kind),
              (Typography{"sans", 500, FontStyle::Italic, 16, {RawLineHeight::Multiplier{1.5f}}, 0.2f,
                          TextTransform::Uppercase, TextDecoration::Underline, "nope"}));
}

TEST(ThemeModel, ThemePathRule) {
    using Dir = std::optional<std::filesystem::path>;
    struct Case {
        const char* path;
        // nullopt stands for a theme without a directory; relative paths then stay as written.
        Dir dir;
        const char* expected;
    } cases[] = {
        {"img/bg.png", "/usr/share/tovik/themes/default", "/usr/share/tovik/themes/default/img/bg.png"},
        {"img/bg.png", "/usr/share/tovik/themes/default/", "/usr/share/tovik/themes/default/img/bg.png"},
        {"/srv/bg.png", "/usr/share/tovik/themes/default", "/srv/bg.png"},
        {"../shared/bg.png", "/t/default", "/t/default/../shared/bg.png"},
        {"", "/t/default", "/t/default/"},
        {"img/bg.png", std::nullopt, "img/bg.png"},
        {"", std::nullopt, ""},
    };
    // Compares the native text because path equality works element by element and would accept a
    // doubled slash. The text also shows that `..` is not collapsed and that an empty path leaves
    // the directory with a trailing slash.
    for (const auto& c : cases) EXPECT_EQ(theme_path(c.path, c.dir).native(), c.expected) << c.path;
}

TEST(ThemeModel, ModeParts) {
    RawMode raw;
    raw.wallpaper = RawWallpaper{"img/bg.png", WallpaperFit::Tile};
    raw.lockscreen = RawWallpaper{"/srv/lock.png", WallpaperFit::Cover};
    // The last two digits are alpha: 0x80 is 128, so 128/255 or about 0.502 is expected below.
    raw.launcher = RawLauncher{"#FF000080", 24};
    auto mode = build_mode_theme(raw, std::filesystem::path("/usr/share/tovik/themes/default"));
    ASSERT_TRUE(mode) << mode.error().to_string();
    EXPECT_EQ(mode->wallpaper, (WallpaperSpec{"/usr/share/tovik/themes/default/img/bg.png", WallpaperFit::Tile}));
    EXPECT_EQ(mode->lockscreen->path, "/srv/lock.png");
    EXPECT_EQ(mode->launcher, (Launcher{{1, 0, 0, 128.0f / 255.0f}, 24}));
    EXPECT_FALSE(mode->window_controls);  // then the focus ring falls back to the accent

    // A record that is present but names no colour yields the defaults, which differs from the
    // absent record above.
    raw.window_controls = RawWindowControls{};
    EXPECT_EQ(build_mode_theme(raw, std::nullopt)->window_controls, WindowControls{});

    raw.window_controls->focus_ring = "#FF0000";
    // Starts from the defaults, so the comparison also proves that setting one colour leaves the
    // others alone.
    WindowControls red_ring;
    red_ring.focus_ring = {1, 0, 0, 1};
    EXPECT_EQ(build_mode_theme(raw, std::nullopt)->window_controls, red_ring);
}

TEST(ThemeModel, RejectedColourFailsTheMode) {
    RawMode raw;
    // The launcher and the window controls both hold a bad colour, and the launcher's is the one
    // reported.
    raw.launcher = RawLauncher{"nope", 24};
    raw.window_controls = RawWindowControls{};
    raw.window_controls->icon = "#12";
    EXPECT_EQ(build_mode_theme(raw, std::nullopt).error().to_string(),
              "invalid colour `nope` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](…)`)");

    // Of several window-control colours, the first in the record's order.
    raw.launcher.reset();
    // Now icon and focus_ring are both bad. The error names `#12`, the icon's text, although
    // focus_ring was assigned last.
    raw.window_controls->focus_ring = "bad";
    auto failed = build_mode_theme(raw, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              (ThemeError{ThemeError::InvalidColour{
                  "invalid colour `#12` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](…)`)"}}));
}

TEST(ThemeModel, ErrorDisplayTexts) {
    struct Case {
        ThemeError error;
        std::string text;
    } cases[] = {
        {{ThemeError::Io{"/t/default/theme.json", "Permission denied"}},
         "reading /t/default/theme.json: Permission denied"},
        {{ThemeError::Io{"/t/d\xE9j\xE0/theme.json", "Is a directory"}},
         "reading /t/d\uFFFDj\uFFFD/theme.json: Is a directory"},
        {{ThemeError::Parse{"/t/default", "missing field `modes` at the top level"}},
         "parsing /t/default: missing field `modes` at the top level"},
        {{ThemeError::NotFound{"default"}}, "theme `default` not found in any search path"},
        {{ThemeError::InvalidColour{"`colors` must be an object"}}, "`colors` must be an object"},
        {{ThemeError::UnknownReference{"brand"}},
         "unknown reference `@brand` (not defined in top-level `colors`, `gradients` or `inset_stacks`)"},
    };
    // Both ways to print an error must agree. In the second Io case the bytes E9 and E0 are not
    // valid UTF-8, and each becomes one U+FFFD. InvalidColour prints its text as it is, whereas
    // the other kinds wrap theirs in a sentence.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
    }
}

}  // namespace
}  // namespace tovik::theme
