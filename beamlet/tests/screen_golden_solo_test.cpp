// The status screen laid out and painted on the software canvas with the full fixture theme,
// compared with references reviewed by eye: a portrait full-HD surface in the light mode, and a
// 720 × 1280 surface at buffer scale 2 in the dark mode.

#include <gtest/gtest.h>

#include "../../tovik/tests/support/assets.hpp"
#include "../../tovik/tests/support/golden.hpp"
#include "support/screen.hpp"

namespace beamlet {
namespace {

using tovik::Canvas;
using tovik::ThemeMode;

struct Case {
    ThemeMode mode;
    uint32_t width, height;
    float scale;
    const char* reference;
};

TEST(ScreenGolden, MatchesTheReviewedReferences) {
    tovik::set_active_theme(tovik::Theme(*tovik::test_support::full_theme(ThemeMode::Light).theme));
    for (const Case& c : {Case{ThemeMode::Light, 1080, 1920, 1.0f, "beamlet/tests/fixtures/screen_light_1080x1920.png"},
                          Case{ThemeMode::Dark, 720, 1280, 2.0f, "beamlet/tests/fixtures/screen_dark_720x1280_s2.png"}}) {
        SCOPED_TRACE(c.reference);
        tovik::set_theme_mode(c.mode);
        BeamletApp app = test_support::screen_app();
        app.on_surface_resized(c.width, c.height);
        Canvas canvas = Canvas::make_software(c.width, c.height);
        canvas.set_scale(c.scale);
        tovik::PaintState surface;
        test_support::paint_tree(app.view(), canvas, surface,
                                 {0, 0, static_cast<float>(c.width), static_cast<float>(c.height)});
        // The wallpaper, the logo, the code and the address are the accessible items; nothing is
        // interactive.
        EXPECT_TRUE(surface.records.empty());
        EXPECT_EQ(surface.a11y_items.size(), 4u);
        tovik::test_support::expect_golden(canvas, c.reference);
    }
}

}  // namespace
}  // namespace beamlet
