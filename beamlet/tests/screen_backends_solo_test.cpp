// The status screen painted on the OpenGL ES canvas (off-screen on Mesa's surfaceless platform)
// and on the software canvas, with the full fixture theme in both modes: the same screen on both.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "../../tovik/tests/support/assets.hpp"
#include "../../tovik/tests/support/gles.hpp"
#include "support/screen.hpp"

namespace beamlet {
namespace {

using tovik::Canvas;
using tovik::ThemeMode;

TEST(ScreenBackends, PaintTheSameScreen) {
    tovik::set_active_theme(tovik::Theme(*tovik::test_support::full_theme(ThemeMode::Light).theme));
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        tovik::set_theme_mode(mode);
        BeamletApp app = test_support::screen_app();
        app.on_surface_resized(1080, 1920);
        const tovik::Element tree = app.view();
        tovik::EglContext& context = tovik::test_support::gles_context();
        Canvas gles = Canvas::make_gles(context.gl(), context.es3(), 1080, 1920);
        Canvas software = Canvas::make_software(1080, 1920);
        SCOPED_TRACE(mode == ThemeMode::Light ? "light" : "dark");
        for (Canvas* canvas : {&software, &gles}) {
            tovik::PaintState surface;
            test_support::paint_tree(tree, *canvas, surface, {0, 0, 1080, 1920});
        }
        const std::vector<uint8_t> drawn = tovik::test_support::gles_pixels(*gles.gles());
        const std::span<const uint8_t> reference = software.software()->pixels();
        size_t apart = 0;
        int largest = 0;
        for (size_t at = 0; at < drawn.size(); at += 4) {
            int pixel = 0;
            for (size_t c = at; c < at + 4; ++c) pixel = std::max(pixel, std::abs(int{drawn[c]} - int{reference[c]}));
            largest = std::max(largest, pixel);
            apart += pixel > 8;
        }
        // Pictures, the code and text agree within rounding; only the edges of rounded shapes,
        // anti-aliased differently by the two back ends, stand apart (well under 0.2 %).
        EXPECT_LE(largest, 64);
        EXPECT_LT(apart, 4000u);
    }
}

}  // namespace
}  // namespace beamlet
