/*
 * Draws short texts on a software canvas and checks when a line is skipped, where its glyphs land
 * and how they blend. The number of runs in the thread's shape cache shows whether a draw got as
 * far as shaping, which pixels alone cannot tell. Glyph positions are recomputed from the shaped
 * run and the canvas's glyph cache, so the test does not depend on the shapes of a particular
 * font.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "../support/canvas_pixels.hpp"
#include "render/software_canvas.hpp"
#include "text_shaping.hpp"

namespace tovik {
namespace {

using namespace test_support;

constexpr Color WHITE{1, 1, 1, 1};

class SoftwareText : public testing::Test {
protected:
    // The cache belongs to the thread and outlives each test, so the counts are only meaningful
    // when it starts empty.
    SoftwareText() { ShapeCache::this_thread().clear(); }
    static size_t shaped() { return ShapeCache::this_thread().size(); }
};

TEST_F(SoftwareText, LinesOutsideTheBandAreRejectedBeforeShaping) {
    SoftwareCanvas canvas(100, 100);
    // Size 10 at scale 1: the band reaches 15 pixels either side of the baseline.
    canvas.draw_text("above", WHITE, 0, -16, 10);
    canvas.draw_text("below", WHITE, 0, 116, 10);
    canvas.draw_text("right", WHITE, 101, 50, 10);
    canvas.draw_text("nan", WHITE, std::numeric_limits<float>::quiet_NaN(), 50, 10);
    EXPECT_EQ(shaped(), 0u);
    // From a baseline at −14 the band reaches down to y = 1 and touches the canvas; from −16 it
    // ended at −1.
    canvas.draw_text("gjpqy", WHITE, 0, -14, 10);
    EXPECT_EQ(shaped(), 1u);
    // At scale 2 the same size covers twice the band.
    canvas.set_scale(2.0f);
    canvas.draw_text("above", WHITE, 0, -16, 10);
    EXPECT_EQ(shaped(), 2u);
}

TEST_F(SoftwareText, ClipRectanglesDecideByTheirVerticalExtent) {
    SoftwareCanvas canvas(200, 100);
    // Size 16 gives a band of 24 pixels either side of the baseline, 6 to 54 here, which ends
    // above this rectangle's top at 60.
    const Rect below[] = {{0, 60, 200, 40}};
    canvas.set_clip_rects(below);
    canvas.draw_text("Status", WHITE, 10, 30, 16);
    EXPECT_EQ(shaped(), 0u);
    EXPECT_EQ(painted(canvas), 0u);

    // A rectangle beside the text passes the test; the mask then keeps every pixel out.
    const Rect beside[] = {{150, 0, 50, 100}};
    canvas.set_clip_rects(beside);
    canvas.draw_text("Status", WHITE, 10, 30, 16);
    EXPECT_EQ(shaped(), 1u);
    EXPECT_EQ(painted(canvas), 0u);

    const Rect left[] = {{0, 0, 30, 100}};
    canvas.set_clip_rects(left);
    canvas.draw_text("Status", WHITE, 10, 30, 16);
    EXPECT_GT(painted(canvas), 0u);
    EXPECT_LE(painted_box(canvas)[2], 30u);
}

TEST_F(SoftwareText, GlyphsBlendTheirCoverageAtTheirPixelPosition) {
    SoftwareCanvas canvas(60, 60);
    canvas.set_opacity(0.5f);
    const float x = 10.4f, y = 40.0f, size = 24.0f;
    canvas.draw_text("H", {1, 1, 1, 0.5f}, x, y, size);

    const ShapedRunRef run = shape_text(canvas.fields().fonts.primary_font, size, "H");
    ASSERT_EQ(run->glyphs.size(), 1u);
    const ShapedGlyph& glyph = run->glyphs[0];
    const GlyphCache::Entry* entry = canvas.glyph_cache().find(glyph.font, size, glyph.glyph_id);
    ASSERT_NE(entry, nullptr);
    const GlyphMetrics& m = entry->metrics;
    ASSERT_GT(m.width * m.height, 0u);
    // The pen position is rounded first and the bitmap's whole-pixel offsets are added afterwards.
    // With no y offset, a ymin of 0 and a height of 18, the top is 40 − 18 + 1 = 23, so the last
    // row is 40, the baseline's own.
    const int left = static_cast<int>(std::round(x + glyph.x_offset)) + m.xmin;
    const int top = static_cast<int>(std::round(y - glyph.y_offset)) - (m.ymin + static_cast<int>(m.height)) + 1;

    size_t inside = 0;
    for (uint32_t row = 0; row < m.height; ++row) {
        for (uint32_t col = 0; col < m.width; ++col) {
            const uint8_t c = entry->coverage[row * m.width + col];
            // A quarter of the coverage: alpha 0.5 at opacity 0.5, blended over transparency.
            const float a = static_cast<float>(c) / 255.0f * 0.25f;
            // The cast truncates: full coverage gives 63.75 and so 63, and a coverage of 3 gives
            // 0.75 and so 0. Such faint pixels stay empty and must not be counted as inside.
            const auto expected = static_cast<uint8_t>(a * 255.0f);
            const auto pixel = pixel_at(canvas, left + col, top + row);
            ASSERT_EQ(pixel[0], expected) << col << "," << row;
            ASSERT_EQ(pixel[3], expected) << col << "," << row;
            inside += expected != 0;
        }
    }
    EXPECT_GT(inside, 0u);
    EXPECT_EQ(painted(canvas), inside);  // nothing outside the glyph's bitmap
}

TEST_F(SoftwareText, InvalidColoursDrawOpaqueBlack) {
    for (const Color colour : {Color{1, 1, 1, std::numeric_limits<float>::quiet_NaN()}, Color{2, 1, 1, 1}}) {
        SoftwareCanvas canvas(60, 60);
        // On white, a colour of 2 clamped to 1 would leave no trace, so a black pixel proves the
        // replacement. The whole canvas is searched because the glyph's solid pixels depend on the
        // font.
        canvas.clear({1, 1, 1, 1});
        canvas.draw_text("H", colour, 10, 40, 24);
        const std::array<uint8_t, 4> black{0, 0, 0, 255};
        bool found = false;
        for (uint32_t y = 0; y < 60 && !found; ++y)
            for (uint32_t x = 0; x < 60 && !found; ++x) found = pixel_at(canvas, x, y) == black;
        EXPECT_TRUE(found) << colour.red << " " << colour.alpha;
    }
}

}  // namespace
}  // namespace tovik
