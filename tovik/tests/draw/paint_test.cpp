// Theme paints and surface tokens on both canvases: the GLES canvas draws gradients and shadows,
// the software canvas a gradient's first colour and a token's fill alone.

#include <gtest/gtest.h>

#include "../support/gles.hpp"
#include "draw/paint.hpp"
#include "gles_render/gles_canvas.hpp"
#include "render/software_canvas.hpp"

namespace tovik {
namespace {

using test_support::gles_context;
using test_support::gles_pixel;

constexpr Color BLACK{0, 0, 0, 1};
constexpr Color WHITE{1, 1, 1, 1};

Canvas gles_canvas() {
    Canvas canvas(GlesCanvas(gles_context().gl(), true, 64, 64));
    canvas.gles()->clear({0, 0, 0, 0});
    return canvas;
}

uint8_t software_red(const Canvas& canvas, uint32_t x, uint32_t y) {
    return canvas.software()->pixels()[(size_t{y} * canvas.width() + x) * 4];
}

TEST(FillRectPaint, GradientsOnTheGlesCanvasFirstColourOnTheSoftwareOne) {
    // Left to right, black to white.
    const Paint gradient{Paint::Linear{.stops = {{0, BLACK}, {1, WHITE}}, .angle_deg = 90, .space = ColorSpace::Srgb}};
    Canvas gles = gles_canvas();
    fill_rect_paint(gles, {0, 0, 64, 64}, gradient, {});
    EXPECT_LT(gles_pixel(*gles.gles(), 2, 32)[0], 40);
    EXPECT_GT(gles_pixel(*gles.gles(), 61, 32)[0], 215);

    Canvas software = Canvas::make_software(64, 64);
    software.clear({0.5f, 0.5f, 0.5f, 1});
    fill_rect_paint(software, {0, 0, 64, 64}, gradient, {});
    EXPECT_EQ(software_red(software, 2, 32), 0);
    EXPECT_EQ(software_red(software, 61, 32), 0);
    // No stops: transparent black, which leaves the canvas as it was.
    fill_rect_paint(software, {0, 0, 64, 64}, Paint{Paint::Linear{}}, {});
    EXPECT_EQ(software_red(software, 32, 32), 0);
}

TEST(PaintSurface, ShadowsShowOnlyOnTheGlesCanvas) {
    // A white card casting a black shadow downward, with a black inset shadow along its lower
    // edge.
    const ResolvedSurface card{
        .style = {.fill = Paint{Paint::Solid{WHITE}},
                  .shadows = std::nullopt,
                  .inset_shadows = {Shadow{.offset = {0, 6}, .blur = 4, .color = BLACK}}},
        .resolved_shadows = {Shadow{.offset = {0, 8}, .blur = 4, .color = BLACK}}};
    const Rect rect{16, 8, 32, 32};
    Canvas gles = gles_canvas();
    paint_surface_style(gles, card, rect, CornerRadii::all(4));
    EXPECT_GT(gles_pixel(*gles.gles(), 32, 44)[3], 100);  // under the card: its outer shadow
    EXPECT_LT(gles_pixel(*gles.gles(), 32, 38)[0], 160);  // its lower edge, darkened by the inset one
    EXPECT_EQ(gles_pixel(*gles.gles(), 32, 12), (std::array<uint8_t, 4>{255, 255, 255, 255}));

    Canvas software = Canvas::make_software(64, 64);
    paint_surface_style(software, card, rect, CornerRadii::all(4));
    EXPECT_EQ(software.software()->pixels()[(size_t{44} * 64 + 32) * 4 + 3], 0);
    EXPECT_EQ(software_red(software, 32, 38), 255);
}

}  // namespace
}  // namespace tovik
