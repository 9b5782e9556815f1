/*
 * Checks which pixels a clip lets through on the software canvas, and which calls obey it. The
 * tests set rectangles, draw, and read back a count of painted pixels, their bounding box or
 * single pixels. The clip is state of the canvas that lasts until it is replaced, cleared or left
 * with nothing by a resize, so the order of clipping, clearing and drawing decides each result.
 * Fills, strokes, lines and clear obey it; clear_rects does not.
 */
#include "render/clip.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "../support/canvas_pixels.hpp"
#include "render/software_canvas.hpp"

namespace tovik {
namespace {

using namespace test_support;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(SoftwareCanvasClip, ClipsToTheUnionClampedToTheCanvas) {
    SoftwareCanvas canvas(100, 100);
    const Rect rects[] = {{-10, -10, 20, 20}};
    canvas.set_clip_rects(rects);
    // The rectangle is reported as it was given, reaching past the canvas; only the pixels are
    // clamped.
    EXPECT_EQ(canvas.clip_rects(), (std::vector<Rect>{{-10, -10, 20, 20}}));
    canvas.clear(OPAQUE_RED);
    EXPECT_EQ(painted_box(canvas), (Box{0, 0, 10, 10}));

    SoftwareCanvas two(100, 100);
    // Overlap counts once: the first two cover 100 pixels each and share the 5 × 5 square from 15
    // to 20, hence 100 + 75.
    const Rect pair[] = {{10, 10, 10, 10}, {15, 15, 20, 5}, {NaN, 90, 5, 5}};
    two.set_clip_rects(pair);
    two.fill_rounded_rect({0, 0, 100, 100}, OPAQUE_RED, {});
    EXPECT_EQ(painted(two), 100u + 75);  // a NaN edge counts as 0: its rectangle has no area

    // Pixels count as inside when their centre is.
    SoftwareCanvas half(100, 100);
    // Across, 10.4 to 15.6 holds the centres 10.5 to 15.5, so columns 10 to 15; down, 10.6 misses
    // the centre 10.5, so rows start at 11.
    const Rect fractional[] = {{10.4f, 10.6f, 5.2f, 5.0f}};
    half.set_clip_rects(fractional);
    half.clear(OPAQUE_RED);
    EXPECT_EQ(painted_box(half), (Box{10, 11, 16, 16}));
}

TEST(SoftwareCanvasClip, ANewClipReplacesTheOldOneWhateverTheSize) {
    SoftwareCanvas canvas(100, 50);
    const Rect first[] = {{0, 0, 60, 40}};
    const Rect second[] = {{70, 10, 20, 20}};
    canvas.set_clip_rects(first);
    canvas.set_clip_rects(second);
    canvas.clear(OPAQUE_RED);
    EXPECT_EQ(painted_box(canvas), (Box{70, 10, 90, 30}));

    // The mask is rebuilt for the new size, even one with the same number of pixels; a
    // rectangle that now misses the canvas removes the clip as set_clip_rects would.
    canvas.resize(50, 100);
    // The second rectangle starts at column 70, past the new width of 50.
    EXPECT_TRUE(canvas.clip_rects().empty());
    canvas.set_clip_rects(first);
    canvas.resize(20, 250);
    canvas.clear(OPAQUE_RED);
    EXPECT_EQ(painted_box(canvas), (Box{0, 0, 20, 40}));
}

TEST(SoftwareCanvasClip, NothingThatReachesTheCanvasRemovesTheClip) {
    const std::vector<std::vector<Rect>> cases = {
        {},
        {{120, 0, 10, 10}, {0, -30, 10, 10}},
        {{10, 10, 0, 10}, {10, 10, -5, -5}},
    };
    for (const std::vector<Rect>& rects : cases) {
        SoftwareCanvas canvas(100, 100);
        // Without an earlier clip the test could not tell removing from ignoring: a clip left in
        // place would give 25 painted pixels, not 10000.
        const Rect earlier[] = {{0, 0, 5, 5}};
        canvas.set_clip_rects(earlier);
        canvas.set_clip_rects(rects);
        EXPECT_TRUE(canvas.clip_rects().empty());
        canvas.fill_rounded_rect({0, 0, 100, 100}, OPAQUE_RED, {});
        EXPECT_EQ(painted(canvas), 100u * 100) << rects.size();
    }
    SoftwareCanvas cleared(10, 10);
    const Rect rects[] = {{0, 0, 5, 5}};
    cleared.set_clip_rects(rects);
    cleared.clear_clip();
    EXPECT_TRUE(cleared.clip_rects().empty());
    cleared.clear(OPAQUE_RED);
    EXPECT_EQ(painted(cleared), 100u);
}

TEST(SoftwareCanvasClip, ClippedDrawingLeavesThePixelsAnUnclippedOneWouldInsideTheClip) {
    // Translucent edges that leave partly covered pixels, most along rows of one cover.
    const Color ink{0, 0, 0, 0.1f};
    const std::pair<const char*, std::function<void(SoftwareCanvas&)>> drawings[] = {
        {"stroke", [&](SoftwareCanvas& c) { c.stroke_rounded_rect({8, 6, 44, 24}, ink, CornerRadii::all(100), 1.5f); }},
        {"fill", [&](SoftwareCanvas& c) { c.fill_rounded_rect({6.5f, 5.25f, 47, 20.5f}, ink, CornerRadii::all(4)); }},
        {"line", [&](SoftwareCanvas& c) { c.draw_line(ink, 3, 20.3f, 57, 20.3f, 2.5f); }},
    };
    // Rectangles that touch at column 30, or overlap in columns 40 to 59 of rows 3 to 6, must not
    // blend a pixel twice: with this translucent ink a second pass would come out darker.
    const std::vector<Rect> clips[] = {
        {{0, 0, 60, 40}},
        {{0, 0, 30, 40}, {30, 0, 30, 40}},
        {{5, 4, 30, 25}},
        {{0, 3, 60, 4}, {40, 0, 20, 40}},
    };
    for (const auto& [name, draw] : drawings) {
        SoftwareCanvas unclipped(60, 40);
        unclipped.clear({1, 1, 1, 1});
        draw(unclipped);
        for (const std::vector<Rect>& clip : clips) {
            SoftwareCanvas clipped(60, 40);
            // Cleared before the clip is set, so that the pixels outside it are white too.
            clipped.clear({1, 1, 1, 1});
            clipped.set_clip_rects(clip);
            draw(clipped);
            for (uint32_t y = 0; y < 40; ++y) {
                for (uint32_t x = 0; x < 60; ++x) {
                    // These clips have whole-number edges, so testing a pixel's corner gives the
                    // same answer as testing its centre.
                    const bool inside = std::ranges::any_of(clip, [&](Rect r) {
                        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                    });
                    ASSERT_EQ(pixel_at(clipped, x, y), inside ? pixel_at(unclipped, x, y) : (Pixel{255, 255, 255, 255}))
                        << name << " clipped to " << clip.size() << " rectangles, at " << x << "," << y;
                }
            }
        }
    }
}

TEST(SoftwareCanvasClip, ClearRectsTruncatesTheStartAndRoundsTheEndUp) {
    struct Case {
        Rect rect;
        Box cleared;
    };
    // 10.5 to 15.5 clears from 10 up to 16, partly covered pixels included, where a clip would go
    // by pixel centres.
    const Case cases[] = {
        {{10.5f, 10.5f, 5, 5}, {10, 10, 16, 16}},
        {{-5, -5, 10, 10}, {0, 0, 5, 5}},
        {{15, 15, 100, 100}, {15, 15, 20, 20}},
        {{-3e9f, 2, 6e9f, 1}, {0, 2, 20, 3}},  // saturates instead of wrapping
        {{NaN, 0, 5, 5}, {0, 0, 0, 0}},        // a NaN end is 0: nothing
    };
    for (const Case& c : cases) {
        SoftwareCanvas canvas(20, 20);
        canvas.clear(OPAQUE_RED);
        const Rect rects[] = {c.rect};
        canvas.clear_rects(rects);
        SoftwareCanvas cleared(20, 20);
        for (uint32_t y = 0; y < 20; ++y) {
            for (uint32_t x = 0; x < 20; ++x) {
                const bool inside = x >= c.cleared[0] && x < c.cleared[2] && y >= c.cleared[1] && y < c.cleared[3];
                ASSERT_EQ(pixel_at(canvas, x, y)[3], inside ? 0 : 255) << c.rect.x << " at " << x << "," << y;
            }
        }
    }
    // The clip does not apply.
    SoftwareCanvas clipped(20, 20);
    // Painted before the clip is set; otherwise the 375 pixels outside it would be empty from the
    // start and prove nothing.
    clipped.clear(OPAQUE_RED);
    const Rect clip[] = {{0, 0, 5, 5}};
    clipped.set_clip_rects(clip);
    const Rect all[] = {{0, 0, 20, 20}};
    clipped.clear_rects(all);
    EXPECT_EQ(painted(clipped), 0u);
}

TEST(SoftwareCanvasClip, ClearReplacesWithoutAClipAndBlendsWithin) {
    SoftwareCanvas canvas(20, 20);
    canvas.set_opacity(0.25f);  // clear ignores it
    canvas.clear({0, 0, 1, 1});
    canvas.clear({1, 0, 0, 0.5f});
    EXPECT_EQ(pixel_at(canvas, 3, 3), (Pixel{128, 0, 0, 128}));
    // An alpha of 2 turns the whole colour into opaque black; it is not clamped to opaque red.
    canvas.clear({1, 0, 0, 2});
    EXPECT_EQ(pixel_at(canvas, 3, 3), (Pixel{0, 0, 0, 255}));

    canvas.clear({0, 0, 1, 1});
    const Rect clip[] = {{0, 0, 10, 20}};
    canvas.set_clip_rects(clip);
    // Within the clip the red, premultiplied to 128, goes over the blue: 255 × (255 − 128) / 255
    // leaves 127 of it, and alpha adds up to 255.
    canvas.clear({1, 0, 0, 0.5f});
    EXPECT_EQ(pixel_at(canvas, 3, 3), (Pixel{128, 0, 127, 255}));
    EXPECT_EQ(pixel_at(canvas, 15, 3), (Pixel{0, 0, 255, 255}));
}

}  // namespace
}  // namespace tovik
