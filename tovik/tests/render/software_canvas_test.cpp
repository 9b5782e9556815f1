/*
 * Draws rectangles, strokes and lines on small software canvases and reads the pixels back, to pin
 * down sizes, clipping, edge positions and the treatment of unusable numbers. Shapes sit on whole
 * pixels, so the expected boxes and counts are exact and not blurred by antialiasing. Coordinates
 * that are invalid or miss the canvas must leave it untouched, whereas an invalid colour still
 * paints, in opaque black.
 */
#include "render/software_canvas.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "../support/canvas_pixels.hpp"

namespace tovik {
namespace {

using namespace test_support;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float LARGEST = std::numeric_limits<float>::max();

TEST(SoftwareCanvasSize, RefusesNoPixelsAndRowsTooWideForOneStride) {
    // Each pixel takes four bytes, so 536,870,911 columns need 2,147,483,644 bytes a row, which
    // still fits a signed 32-bit stride. One more column makes exactly 2^31 and does not. Height
    // has no such limit.
    EXPECT_TRUE(SoftwareCanvas::valid_size(536'870'911, 1));
    EXPECT_TRUE(SoftwareCanvas::valid_size(1, 4'000'000'000u));
    EXPECT_FALSE(SoftwareCanvas::valid_size(536'870'912, 1));
    EXPECT_FALSE(SoftwareCanvas::valid_size(0, 10));
    EXPECT_FALSE(SoftwareCanvas::valid_size(10, 0));
    // An invalid size ends the process, so each statement runs in a child process, and the pattern
    // is matched against what that child writes to stderr.
    EXPECT_EXIT(SoftwareCanvas(0, 10), testing::ExitedWithCode(101), "^pixmap\n$");
    EXPECT_EXIT(SoftwareCanvas(536'870'912, 1), testing::ExitedWithCode(101), "^pixmap\n$");
    EXPECT_EXIT(SoftwareCanvas(4, 4).resize(4, 0), testing::ExitedWithCode(101), "^pixmap\n$");
}

TEST(SoftwareCanvas, LayersTakeTheParentsFieldsButNotItsClip) {
    SoftwareCanvas parent(412, 800);
    EXPECT_EQ(painted(parent), 0u);
    parent.set_scale(2.0f);
    parent.set_opacity(0.5f);
    const Rect clip[] = {{0, 0, 10, 10}};
    parent.set_clip_rects(clip);

    SoftwareCanvas layer = SoftwareCanvas::new_offscreen(parent, 100, 50);
    EXPECT_EQ(layer.width(), 100u);
    EXPECT_EQ(layer.fields().scale, 2.0f);
    EXPECT_EQ(layer.fields().opacity, 0.5f);
    EXPECT_EQ(layer.fields().viewport(), (ViewportSize{412, 800}));
    EXPECT_TRUE(layer.clip_rects().empty());
    EXPECT_EQ(layer.glyph_cache().size(), 0u);
}

TEST(SoftwareCanvas, ResizeClearsThePixelsAndFitsTheClipToThem) {
    SoftwareCanvas canvas(100, 100);
    canvas.set_scale(2.0f);
    // The clip is larger than the next size and smaller than the one after it, so both directions
    // are tested. It is given in canvas pixels: the scale of 2 does not widen it.
    const Rect clip[] = {{0, 0, 50, 50}};
    canvas.set_clip_rects(clip);
    canvas.clear(OPAQUE_RED);

    canvas.resize(40, 30);
    EXPECT_EQ(canvas.pixels().size(), 40u * 30 * 4);
    EXPECT_EQ(painted(canvas), 0u);
    EXPECT_EQ(canvas.fields().scale, 2.0f);
    EXPECT_EQ(canvas.clip_rects(), std::vector<Rect>(std::begin(clip), std::end(clip)));
    canvas.clear(OPAQUE_RED);
    EXPECT_EQ(painted(canvas), 40u * 30);

    // Clearing obeys the clip, so only 50 × 50 of the 200 × 200 pixels turn red. Had the resize to
    // 40 × 30 cut the stored rectangle down, the box would end at 40 and 30.
    canvas.resize(200, 200);
    canvas.clear(OPAQUE_RED);
    EXPECT_EQ(painted_box(canvas), (Box{0, 0, 50, 50}));
}

TEST(SoftwareCanvas, FillsOpaqueColourExactlyWithinTheRectangle) {
    SoftwareCanvas canvas(40, 40);
    canvas.fill_rounded_rect({10, 5, 20, 10}, OPAQUE_RED, {});
    // A box holds left, top, right and bottom, the last two exclusive: 10 + 20 = 30 and 5 + 10 =
    // 15.
    EXPECT_EQ(painted_box(canvas), (Box{10, 5, 30, 15}));
    EXPECT_EQ(painted(canvas), 200u);
    EXPECT_EQ(pixel_at(canvas, 10, 5), (Pixel{255, 0, 0, 255}));
}

TEST(SoftwareCanvas, RadiiAreHeldToHalfTheShorterSide) {
    SoftwareCanvas stadium(60, 40), ten(60, 40), square(60, 40);
    stadium.fill_rounded_rect({10, 10, 40, 20}, OPAQUE_RED, CornerRadii::all(50));
    ten.fill_rounded_rect({10, 10, 40, 20}, OPAQUE_RED, CornerRadii::all(10));
    square.fill_rounded_rect({10, 10, 40, 20}, OPAQUE_RED, CornerRadii::all(-3));
    // Half the shorter side is 10, so a radius of 50 must give the same bytes as 10. A negative
    // radius becomes 0 and leaves the corner square.
    EXPECT_TRUE(std::ranges::equal(stadium.pixels(), ten.pixels()));
    EXPECT_EQ(pixel_at(stadium, 10, 10)[3], 0);
    EXPECT_EQ(pixel_at(stadium, 30, 20), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(square, 10, 10), (Pixel{255, 0, 0, 255}));

    const std::optional<Path> path = rounded_rect_path(0, 0, 40, 20, CornerRadii::all(50));
    ASSERT_TRUE(path);
    // The path starts on the top edge where the corner ends, so its first x shows the radius
    // really used.
    EXPECT_EQ(path->points()[0].x, 10.0f);
    EXPECT_FALSE(rounded_rect_path(0, 0, INF, 20, CornerRadii::all(5)));
}

TEST(SoftwareCanvas, SkipsRectanglesOutsideOrInvalid) {
    // The first two also stay clear of the stroke, which reaches one pixel beyond the rectangle:
    // from x = 41 out to 40, just past the last column, and from the bottom edge at −2 down to −1.
    const Rect cases[] = {
        {41, 0, 10, 10},             // beyond the right edge
        {0, -12, 10, 10},            // above the top
        {20, 20, -5, 5},             // negative width
        {NaN, 0, 10, 10},            // not a number
        {0, 0, INF, 10},             // not finite
        {-LARGEST, 0, LARGEST, 10},  // as wide as the largest float
    };
    for (const Rect& rect : cases) {
        SoftwareCanvas canvas(40, 40);
        canvas.fill_rounded_rect(rect, OPAQUE_RED, CornerRadii::all(4));
        canvas.stroke_rounded_rect(rect, OPAQUE_RED, {}, 2);
        EXPECT_EQ(painted(canvas), 0u) << rect.x << " " << rect.y << " " << rect.width;
    }
}

TEST(SoftwareCanvas, HugeOutlinesCostWhatTheCanvasShows) {
    SoftwareCanvas canvas(64, 64);
    // The edges lie 1e30 pixels away, so the canvas sees only the solid middle and must come out
    // fully red.
    canvas.fill_rounded_rect({-1e30f, -1e30f, 2e30f, 2e30f}, OPAQUE_RED, CornerRadii::all(1e29f));
    EXPECT_EQ(painted(canvas), 64u * 64);
    EXPECT_EQ(pixel_at(canvas, 0, 0), (Pixel{255, 0, 0, 255}));
    // Its outline lies far outside: the stroke leaves the canvas as it was.
    SoftwareCanvas outlined(64, 64);
    outlined.stroke_rounded_rect({-1e30f, -1e30f, 2e30f, 2e30f}, OPAQUE_RED, CornerRadii::all(1e29f), 10);
    EXPECT_EQ(painted(outlined), 0u);
}

TEST(SoftwareCanvas, InvalidColoursPaintOpaqueBlack) {
    struct Case {
        Color colour;
        float opacity;
        Pixel expected;
    };
    // Values out of range are not clamped: an alpha of 2 gives black, not solid red. An opacity
    // above 1 has the same effect. For the half-transparent white, 0.5 × 0.5 × 255 = 63.75, which
    // rounds to 64 in all four channels.
    const Case cases[] = {
        {{1, 0, 0, 2}, 1.0f, {0, 0, 0, 255}},
        {{NaN, 0, 0, 1}, 1.0f, {0, 0, 0, 255}},
        {{0, 0, -0.5f, 1}, 1.0f, {0, 0, 0, 255}},
        {{1, 0, 0, 1}, NaN, {0, 0, 0, 255}},
        {{1, 0, 0, 1}, 2.0f, {0, 0, 0, 255}},
        {{1, 1, 1, 0.5f}, 0.5f, {64, 64, 64, 64}},  // alpha × opacity, premultiplied
        {{1, 0, 0, -0.0f}, 1.0f, {0, 0, 0, 0}},     // −0 is a valid, invisible alpha
    };
    for (const Case& c : cases) {
        SoftwareCanvas canvas(4, 4);
        canvas.set_opacity(c.opacity);
        canvas.fill_rounded_rect({0, 0, 4, 4}, c.colour, {});
        EXPECT_EQ(pixel_at(canvas, 1, 1), c.expected) << c.colour.red << " " << c.colour.alpha << " " << c.opacity;
    }
}

TEST(SoftwareCanvas, StrokesAreCentredOnTheOutline) {
    SoftwareCanvas canvas(40, 40);
    canvas.stroke_rounded_rect({10, 10, 20, 20}, OPAQUE_RED, {}, 4);
    EXPECT_EQ(painted_box(canvas), (Box{8, 8, 32, 32}));
    EXPECT_EQ(pixel_at(canvas, 8, 8), (Pixel{255, 0, 0, 255}));  // a miter corner
    EXPECT_EQ(pixel_at(canvas, 20, 20)[3], 0);
    // Half of the width of 4 falls on each side of the edge at x = 10, so the stroke covers
    // columns 8 to 11 and column 12 is the first empty one.
    EXPECT_EQ(pixel_at(canvas, 12, 20)[3], 0);
}

TEST(SoftwareCanvas, LinesHaveButtCapsAndSkipWhatIsNotFinite) {
    SoftwareCanvas canvas(60, 40);
    canvas.draw_line(OPAQUE_RED, 10, 20, 50, 20, 2);
    // Butt caps add nothing beyond x = 10 and 50, so the line covers 40 columns by 2 rows, 80
    // pixels.
    EXPECT_EQ(painted_box(canvas), (Box{10, 19, 50, 21}));
    EXPECT_EQ(painted(canvas), 80u);

    SoftwareCanvas skipped(60, 40);
    skipped.draw_line(OPAQUE_RED, 10, 20, NaN, 20, 2);
    skipped.draw_line(OPAQUE_RED, -INF, 20, 50, 20, 2);
    skipped.draw_line(OPAQUE_RED, 10, 20, 50, 20, 0);
    skipped.draw_line(OPAQUE_RED, 10, 20, 50, 20, NaN);
    EXPECT_EQ(painted(skipped), 0u);
}

}  // namespace
}  // namespace tovik
