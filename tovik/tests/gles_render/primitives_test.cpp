// The GLES canvas's clips, clears, rounded rectangles, strokes, lines, blits and presenting,
// off-screen on Mesa's surfaceless platform, read back pixel by pixel and compared with the
// software canvas where both draw the same shape.

#include "gles_render/primitives.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "gles_render/gles_canvas.hpp"
#include "gles_render/helpers.hpp"
#include "render/software_canvas.hpp"
#include "../support/gles.hpp"

namespace tovik {
namespace {

using gles_render::ScissorBox;
using test_support::gles_context;
using test_support::gles_pixel;
using test_support::gles_pixels;
using test_support::GlRecorder;
using Pixel = std::array<uint8_t, 4>;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr Color RED{1, 0, 0, 1};

// The value starts at 0, so a query that OpenGL rejects reads as 0 instead of an uninitialised
// number.
GLint integer(const Gl& gl, GLenum name) {
    GLint value = 0;
    gl.glGetIntegerv(name, &value);
    return value;
}

// Reads x, y, width and height as OpenGL holds them, with y counted up from the bottom row, unlike
// the canvas's own rectangles.
std::array<GLint, 4> scissor_state(const Gl& gl) {
    std::array<GLint, 4> box{};
    gl.glGetIntegerv(GL_SCISSOR_BOX, box.data());
    return box;
}

// Counts pixels with any alpha at all, so the faintest anti-aliased edge counts as much as a solid
// pixel.
size_t painted(const std::vector<uint8_t>& pixels) {
    size_t count = 0;
    for (size_t at = 3; at < pixels.size(); at += 4) count += pixels[at] != 0;
    return count;
}

GlesCanvas make_canvas(uint32_t width, uint32_t height) { return GlesCanvas(gles_context().gl(), true, width, height); }

TEST(ScissorBox, WholePixelsFromTheBottomLeftCorner) {
    struct Case {
        Rect rect;
        uint32_t canvas_height;
        ScissorBox box;
    };
    // The origin is floored, the size rounded up, and y turned over. In the first case x is 10 and
    // y is 100 − 20 − 40 = 40. In the fourth, height 0.2 becomes 1, so y is 100 − 5 − 1 = 94.
    const Case cases[] = {
        {{10.5f, 20.25f, 30, 40}, 100, {10, 40, 30, 40}},
        {{0, 0, 0, 0}, 100, {0, 100, 0, 0}},          // the clip that discards everything
        {{-3.5f, 90, 10, 20}, 100, {-4, 0, 10, 10}},   // half below the canvas: that half cut off
        {{5, 5, -4, 0.2f}, 100, {5, 94, 0, 1}},        // negative width held at 0
        {{NaN, NaN, NaN, NaN}, 50, {0, 50, 0, 0}},
        {{0, 1e30f, 10, 10}, 10, {0, 0, 10, 0}},       // far below: nothing left, and no overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(gles_render::scissor_box(c.rect, c.canvas_height), c.box) << c.rect.x << " " << c.rect.y;
}

TEST(GlesClip, IsTheBoundingBoxOfTheRectanglesOnTheCanvas) {
    struct Case {
        std::vector<Rect> rects;
        std::vector<Rect> clip;     // as read back
        std::array<GLint, 4> box;   // the scissor box in force
    };
    // In the NaN case the first rectangle still gives rows 20 to 30 and the second columns 30 to
    // 40, hence {30, 20, 10, 10} and a scissor y of 100 − 20 − 10 = 70. A clip that leaves nothing
    // reads back as one zero rectangle, not as an empty list, because an empty list means no clip.
    const Case cases[] = {
        {{{10.5f, 20.25f, 30, 40}}, {{10.5f, 20.25f, 30, 40}}, {10, 40, 30, 40}},
        {{{0, 0, 10, 10}, {90, 90, 10, 10}}, {{0, 0, 100, 100}}, {0, 0, 100, 100}},
        {{{150, 0, 10, 10}}, {{0, 0, 0, 0}}, {0, 100, 0, 0}},            // off the canvas: everything clipped
        {{{-10, -10, 20, 20}}, {{0, 0, 10, 10}}, {0, 90, 10, 10}},
        {{{NaN, 20, 10, 10}, {30, NaN, 10, 10}}, {{30, 20, 10, 10}}, {30, 70, 10, 10}},  // NaN edges ignored
        {{{20, 20, 0, 30}}, {{0, 0, 0, 0}}, {0, 100, 0, 0}},              // no area
    };
    GlesCanvas canvas = make_canvas(100, 100);
    const Gl& gl = *canvas.gl();
    for (const Case& c : cases) {
        canvas.set_clip_rects(c.rects);
        EXPECT_EQ(canvas.clip_rects(), c.clip);
        // The test stays enabled even for a box without area. Switching it off there would let
        // everything through instead of nothing.
        EXPECT_TRUE(gl.glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_EQ(scissor_state(gl), c.box);
    }
    canvas.set_clip_rects({});
    EXPECT_TRUE(canvas.clip_rects().empty());
    EXPECT_FALSE(gl.glIsEnabled(GL_SCISSOR_TEST));
}

TEST(GlesClip, DiscardsWhatFallsOutsideAndComesOffAgain) {
    GlesCanvas canvas = make_canvas(100, 100);
    const Rect off_canvas[] = {{150, 0, 10, 10}};
    canvas.set_clip_rects(off_canvas);
    // Reaches past all four sides of the canvas, so a clip that failed to discard would paint
    // every pixel.
    canvas.fill_rounded_rect({-5, -5, 110, 110}, RED, {});
    EXPECT_EQ(painted(gles_pixels(canvas)), 0u);

    const Rect apart[] = {{0, 0, 10, 10}, {90, 90, 10, 10}};
    canvas.set_clip_rects(apart);
    canvas.fill_rounded_rect({40, 40, 20, 20}, RED, {});  // between the two: inside their box
    EXPECT_EQ(gles_pixel(canvas, 50, 50), (Pixel{255, 0, 0, 255}));

    const Rect band[] = {{0, 10, 100, 10}};
    canvas.set_clip_rects(band);
    canvas.clear({0, 0, 1, 1});  // the scissor limits the clear
    EXPECT_EQ(gles_pixel(canvas, 50, 15), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(gles_pixel(canvas, 50, 50), (Pixel{255, 0, 0, 255}));

    canvas.clear_clip();
    EXPECT_TRUE(canvas.clip_rects().empty());
    EXPECT_FALSE(canvas.gl()->glIsEnabled(GL_SCISSOR_TEST));
    // Covers the canvas exactly, so the pixels along its border are only partly covered. They
    // still have some alpha, and the count comes to all 10000.
    canvas.fill_rounded_rect({0, 0, 100, 100}, {0, 1, 0, 1}, {});
    EXPECT_EQ(painted(gles_pixels(canvas)), 100u * 100u);
}

TEST(GlesClip, ShapesWhoseQuadMissesTheClipMakeNoOpenGlCall) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 100, 100);
    const Rect clip[] = {{11, 0, 50, 50}};
    canvas.set_clip_rects(clip);
    // Setting the clip makes OpenGL calls of its own, so they are forgotten before the shapes are
    // drawn.
    recorder.calls.clear();
    canvas.fill_rounded_rect({0, 0, 10, 10}, RED, {});  // its quad ends at 11: touching is outside
    // A stroke's quad reaches half its width plus 1 beyond the rectangle, here 3, so it starts at
    // 67 while the clip ends at 61. The shapes after it miss the clip from below, since it ends at
    // row 50.
    canvas.stroke_rounded_rect({70, 0, 10, 10}, RED, {}, 4);
    canvas.draw_line(RED, 0, 60, 40, 99, 2);
    canvas.fill_linear_gradient({0, 60, 30, 30}, {.stops = {{0, RED}, {1, RED}}}, {});
    canvas.fill_radial_gradient({0, 60, 30, 30}, {.stops = {{0, RED}}, .center = {0.5f, 0.5f}, .radius = 0.5f}, {});
    canvas.draw_outer_shadow({0, 70, 20, 20}, {.blur = 4, .color = RED}, {});
    for (BlendMode mode : {BlendMode::Normal, BlendMode::Overlay, BlendMode::Multiply})
        canvas.draw_inset_shadow({0, 70, 20, 20}, {.blur = 4, .color = RED, .blend = mode}, {});
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list. The snapshot check adds that an inset shadow is rejected, in all three blend
    // modes, before a snapshot is made.
    EXPECT_TRUE(recorder.calls.empty()) << recorder.calls.front().name;
    EXPECT_FALSE(canvas.has_snapshot());

    // At 10.5 the quad overlaps, but the scissor starts at pixel 10: only the faint outer part of
    // the right edge's band is left.
    const Rect overlapping[] = {{10.5f, 0, 50, 50}};
    canvas.set_clip_rects(overlapping);
    canvas.fill_rounded_rect({0, 0, 10, 10}, RED, {});
    const std::vector<uint8_t> pixels = gles_pixels(canvas);
    EXPECT_EQ(painted(pixels), 11u) << "rows 0 to 10 of column 10";
    EXPECT_NE(gles_pixel(canvas, 10, 5)[3], 0);
    // The centre of column 10 lies at 10.5, half a pixel outside the edge at 10, where coverage is
    // about 0.16. That gives an alpha near 40: visible, but below 64.
    EXPECT_LT(gles_pixel(canvas, 10, 5)[3], 64);
}

TEST(GlesClear, PremultipliesTheColourAndLeavesTheCanvasOpacityAside) {
    GlesCanvas canvas = make_canvas(8, 8);
    canvas.set_opacity(0.5f);
    // Red is 1 × 0.5 × 255 ≈ 128 and green 0.5 × 0.5 × 255 ≈ 64. If the canvas opacity counted as
    // well, alpha would be 64 and not 128.
    canvas.clear({1, 0.5f, 0, 0.5f});
    EXPECT_EQ(gles_pixel(canvas, 3, 3), (Pixel{128, 64, 0, 128}));
    canvas.clear({1, 0, 0, 2});  // not a colour: opaque black, as on the software canvas
    EXPECT_EQ(gles_pixel(canvas, 3, 3), (Pixel{0, 0, 0, 255}));
}

TEST(GlesClearRects, ClearsWholePixelsWhateverTheClipAndKeepsIt) {
    GlesCanvas canvas = make_canvas(20, 20);
    const Rect clip[] = {{0, 0, 4, 4}};
    // Putting the clip on and taking it off again checks that the blue clear below reaches all 400
    // pixels. The blue is opaque, so an alpha of 0 afterwards marks exactly the pixels that
    // clear_rects emptied.
    canvas.set_clip_rects(clip);
    canvas.clear_clip();
    canvas.clear({0, 0, 1, 1});
    canvas.set_clip_rects(clip);
    const Rect rects[] = {{5, 5, 0.2f, 3}, {10, 10, 0, 5}, {12, 12, 3, -1}, {-5, 15, 7.5f, 10}};
    canvas.clear_rects(rects);
    std::vector<uint8_t> pixels = gles_pixels(canvas);
    size_t cleared = 0;
    for (size_t at = 3; at < pixels.size(); at += 4) cleared += pixels[at] == 0;
    // Column 5, rows 5 to 7 (⌈0.2⌉ = 1); the two without area skipped; columns 0 to 2 of rows 15 to 19.
    EXPECT_EQ(cleared, 3u + 3u * 5u);
    EXPECT_EQ(gles_pixel(canvas, 5, 7), (Pixel{}));
    EXPECT_EQ(gles_pixel(canvas, 5, 8), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(gles_pixel(canvas, 2, 19), (Pixel{}));
    EXPECT_EQ(canvas.clip_rects(), (std::vector<Rect>{{0, 0, 4, 4}}));
    // Clearing needs scissor boxes of its own, so the clip's box has to be put back in OpenGL and
    // not just in the canvas's list. For rows 0 to 3 of a canvas 20 high, y is 20 − 0 − 4 = 16.
    EXPECT_EQ(scissor_state(*canvas.gl()), (std::array<GLint, 4>{0, 16, 4, 4}));

    canvas.clear_clip();
    // The same rectangles without a clip: the scissor test used for clearing must be off again
    // afterwards, or later drawing would be limited to the last rectangle.
    canvas.clear_rects(rects);
    EXPECT_FALSE(canvas.gl()->glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(canvas.clip_rects().empty());
}

TEST(GlesFill, AntiAliasesOverATwoPixelBandCentredOnTheEdge) {
    GlesCanvas canvas = make_canvas(40, 40);
    // The half-pixel position puts the centre of column 10, at 10.5, right on the edge, so it gets
    // half coverage, about 128. Columns 9 and 11 have their centres a whole pixel outside and
    // inside, the two ends of the band, and get nothing and full colour.
    canvas.fill_rounded_rect({10.5f, 10.5f, 20, 20}, {0, 0, 1, 1}, {});
    EXPECT_EQ(gles_pixel(canvas, 9, 20), (Pixel{}));
    EXPECT_NEAR(gles_pixel(canvas, 10, 20)[3], 128, 1);
    EXPECT_EQ(gles_pixel(canvas, 11, 20), (Pixel{0, 0, 255, 255}));
    EXPECT_NEAR(gles_pixel(canvas, 20, 10)[3], 128, 1) << "the top edge";

    canvas.set_opacity(0.5f);
    canvas.fill_rounded_rect({0, 0, 8, 8}, {1, 0, 0, 0.5f}, {});
    // Colour alpha and canvas opacity multiply to 0.25, or 64 of 255, and red is premultiplied by
    // the same factor.
    EXPECT_EQ(gles_pixel(canvas, 4, 4), (Pixel{64, 0, 0, 64}));
}

TEST(GlesStroke, IsCentredOnTheOutline) {
    GlesCanvas canvas = make_canvas(60, 60);
    canvas.stroke_rounded_rect({10, 10, 40, 40}, RED, {}, 4);
    // |d| ≤ 1 full, |d| ≥ 3 none: pixel centres at 10.5 and 9.5 lie 0.5 from the edge.
    for (uint32_t x : {9u, 10u}) EXPECT_EQ(gles_pixel(canvas, x, 30), (Pixel{255, 0, 0, 255})) << x;
    // The centres of columns 6 and 13 lie 3.5 from the edge at 10, just beyond the band on either
    // side. Column 30 shows that the inside stays empty.
    for (uint32_t x : {6u, 13u, 30u}) EXPECT_EQ(gles_pixel(canvas, x, 30), (Pixel{})) << x;

    GlRecorder recorder(gles_context().gl());
    GlesCanvas other(recorder.gl(), true, 60, 60);
    recorder.calls.clear();
    for (float width : {0.0f, -2.0f, NaN, Inf}) other.stroke_rounded_rect({10, 10, 40, 40}, RED, {}, width);
    EXPECT_TRUE(recorder.calls.empty()) << "a stroke of no width would otherwise fill the rectangle";
}

// The rectangle program drawn over the whole quad in one call, as a fill or a stroke of `rect`
// is drawn without a hole cut out of it.
void draw_whole_quad(GlesCanvas& canvas, Rect rect, Color colour, CornerRadii radii, float stroke) {
    const Gl& gl = *canvas.gl();
    // Room for the outer half of the stroke plus one pixel of the anti-aliasing band: a stroke of
    // 7 needs 4.5, a fill just 1. The matrix and u_pad must get the same value, while u_size stays
    // that of the rectangle without padding.
    const float pad = stroke > 0.0f ? stroke * 0.5f + 1.0f : 1.0f;
    const gles_render::RectProgram& program = canvas.programs().rect_program();
    // Both canvases of the comparison share one OpenGL context, so the other one's framebuffer may
    // still be bound here.
    canvas.bind_target();
    gl.glUseProgram(program.id);
    gl.glUniformMatrix4fv(program.u_mvp, 1, GL_FALSE,
                          gles_render::ortho_rect(inflated(rect, pad), canvas.width(), canvas.height()).data());
    const Color paint = render::paint_color(colour, 1.0f);
    gl.glUniform4f(program.u_color, paint.red, paint.green, paint.blue, paint.alpha);
    gl.glUniform2f(program.u_size, rect.width, rect.height);
    gl.glUniform4f(program.u_radii, radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left);
    gl.glUniform1f(program.u_stroke, stroke);
    gl.glUniform1f(program.u_pad, pad);
    gles_render::bind_vertex_array(gl, canvas.shared().quad_vao);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    gles_render::bind_vertex_array(gl, 0);
}

TEST(GlesFill, LargeShapesLeaveTheSamePixelsAsOneDrawOverTheirWholeQuad) {
    // Large enough for the program to run only around their insides: an opaque fill's is
    // cleared, a stroke's left alone.
    struct Case {
        const char* name;
        Rect rect;
        CornerRadii radii;
        float stroke;  // 0: a fill
        std::optional<Rect> clip;
        // Channels such as 26 / 255 are stored exactly. The case with 0.1 gives 25.5, between two
        // steps, where a cleared inside and a blended edge could round differently and leave a
        // visible seam.
        Color ink{26 / 255.0f, 77 / 255.0f, 179 / 255.0f, 1};  // on 8-bit steps, as a theme's colours
    };
    const Case cases[] = {
        {"a fill at whole pixels", {10, 10, 100, 60}, CornerRadii::all(12), 0, std::nullopt},
        {"a fill between pixels", {10.5f, 9.25f, 99.3f, 60.6f}, {4, 20, 0, 9}, 0, std::nullopt},
        {"a fill through a clip between pixels", {10, 10, 100, 60}, CornerRadii::all(8), 0, Rect{30.4f, 5, 50.2f, 30.7f}},
        {"a fill halfway between 8-bit steps", {10, 10, 100, 60}, CornerRadii::all(12), 0, std::nullopt,
         {0.1f, 0.3f, 0.7f, 1}},
        {"a translucent fill", {10, 10, 100, 60}, CornerRadii::all(12), 0, std::nullopt, {0.2f, 0.4f, 0.6f, 0.5f}},
        {"a stroke", {10.5f, 10.5f, 100, 60}, CornerRadii::all(12), 2, std::nullopt},
        {"a thick stroke through a clip", {12, 8, 96, 64}, {0, 30, 6, 6}, 7, Rect{0, 20.5f, 70.3f, 40}},
        {"radii larger than the shape", {10, 10, 100, 60}, CornerRadii::all(500), 3, std::nullopt},
        {"a pill, round ends apart", {10, 20.5f, 100, 40}, CornerRadii::all(20), 0, std::nullopt},
        {"a standing pill's stroke", {40.25f, 4, 40, 72}, CornerRadii::all(100), 2, std::nullopt},
    };
    // An opaque page in a colour unlike the inks makes gaps between the pieces visible. Under the
    // translucent fill it also shows pieces that overlap, since those pixels would be blended
    // twice.
    const Color page{0.9f, 0.85f, 0.8f, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlesCanvas split(gles_context().gl(), true, 120, 80), whole(gles_context().gl(), true, 120, 80);
        for (GlesCanvas* canvas : {&split, &whole}) {
            canvas->clear(page);
            // Views the optional's value as a list of one rectangle without copying it. Both
            // canvases get the same page and clip, so only the way of drawing differs.
            if (c.clip) canvas->set_clip_rects(std::span(&*c.clip, 1));
        }
        if (c.stroke > 0)
            split.stroke_rounded_rect(c.rect, c.ink, c.radii, c.stroke);
        else
            split.fill_rounded_rect(c.rect, c.ink, c.radii);
        draw_whole_quad(whole, c.rect, c.ink, c.radii, c.stroke);
        // Compared byte for byte with no tolerance, because splitting a shape must not be visible
        // at all.
        EXPECT_EQ(gles_pixels(split), gles_pixels(whole));
    }
}

TEST(GlesLine, IsOneQuadHoweverLong) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 100, 100);
    struct Case {
        float x0, y0, x1, y1, width;
        size_t draws;
    };
    // The first line is about 0.07 long, under the limit of 0.1. The last spans 6e38, above the
    // largest float of about 3.4e38, so its length overflows to infinity. The one 4.5e7 pixels
    // long still has to be a single draw, so cost must not grow with length.
    const Case cases[] = {
        {0, 0, 0.05f, 0.05f, 2, 0},  // shorter than 0.1
        {0, 10, 100, 10.05f, 2, 1},  // horizontal
        {5, 0, 5, 50, 3, 1},         // vertical
        {0, 0, 3, 4, 2, 1},
        {-1e7f, -1e7f, 1e7f, 3e7f, 1, 1},  // millions of pixels long
        {0, 0, NaN, 10, 2, 0},
        {Inf, 0, 10, 10, 2, 0},
        {0, 0, 50, 60, 0, 0},
        {0, 0, 50, 60, NaN, 0},
        {-3e38f, 0, 3e38f, 10, 2, 0},  // its length is not a float
    };
    for (const Case& c : cases) {
        recorder.calls.clear();
        canvas.draw_line(RED, c.x0, c.y0, c.x1, c.y1, c.width);
        EXPECT_EQ(recorder.named("glDrawArrays").size(), c.draws) << c.x0 << " " << c.y0 << " " << c.x1;
    }
    recorder.calls.clear();
    canvas.clear({0, 0, 0, 0});
    canvas.draw_line(RED, 0, 10, 100, 10.05f, 2);  // the rectangle (0, 9, 100, 2)
    // Rows 9 and 10 lie half a pixel inside its edges, rows 8 and 11 half a pixel outside.
    const uint8_t alpha_by_row[] = {0, 40, 215, 215, 40, 0};
    for (uint32_t row = 7; row <= 12; ++row) EXPECT_NEAR(gles_pixel(canvas, 50, row)[3], alpha_by_row[row - 7], 1) << row;
}

// The shapes both back ends draw, as the drawing calls that make them.
struct Shape {
    // Holds recorded calls instead of a function, so one table entry can be replayed on two canvas
    // classes. The opacity is set once, before the first call.
    const char* name;
    std::vector<CanvasTrace::Call> calls;
    float opacity = 1.0f;
};

// Replays the calls in order by trying each variant alternative in turn. A kind of call not listed
// here is passed over in silence on both canvases, so a shape that uses another kind needs a
// branch of its own.
template <typename Backend>
void draw_shape(Backend& canvas, const Shape& shape) {
    canvas.set_opacity(shape.opacity);
    for (const CanvasTrace::Call& call : shape.calls) {
        if (const auto* fill = std::get_if<CanvasTrace::FillRoundedRect>(&call))
            canvas.fill_rounded_rect(fill->rect, fill->color, fill->radii);
        else if (const auto* stroke = std::get_if<CanvasTrace::StrokeRoundedRect>(&call))
            canvas.stroke_rounded_rect(stroke->rect, stroke->color, stroke->radii, stroke->line_width);
        else if (const auto* line = std::get_if<CanvasTrace::Line>(&call))
            canvas.draw_line(line->color, line->x0, line->y0, line->x1, line->y1, line->line_width);
        else if (const auto* clip = std::get_if<CanvasTrace::SetClipRects>(&call))
            canvas.set_clip_rects(clip->rects);
        else if (std::holds_alternative<CanvasTrace::ClearClip>(call))
            canvas.clear_clip();
    }
}

// The left and right edges fall at 12.5 and 82.5, on pixel centres, while top and bottom fall on
// whole pixels, so one card tries both alignments.
CanvasTrace::FillRoundedRect card(CornerRadii radii) { return {{12.5f, 10, 70, 44}, {0.2f, 0.5f, 0.9f, 1}, radii}; }

// In the clipped fill, the clip covers columns 30 to 69 and rows 0 to 35, which cuts the card on
// its left, right and bottom while its top edge stays visible.
const Shape SHAPES[] = {
    {"square fill", {card({})}},
    {"equal radii", {card(CornerRadii::all(12))}},
    {"mixed radii", {card({0, 20, 4, 12})}},
    {"one corner", {card({0, 0, 16, 0})}},
    {"radii beyond half the side: a stadium", {card(CornerRadii::all(99))}},
    {"translucent at half opacity",
     {CanvasTrace::FillRoundedRect{{20, 14, 50, 30}, {0.9f, 0.3f, 0.1f, 0.8f}, CornerRadii::all(6)}}, 0.5f},
    {"stroke", {CanvasTrace::StrokeRoundedRect{{14, 12, 66, 40}, {0.1f, 0.1f, 0.1f, 1}, {}, 1}}},
    {"rounded stroke", {CanvasTrace::StrokeRoundedRect{{14, 12, 66, 40}, {0.1f, 0.6f, 0.1f, 1}, CornerRadii::all(10), 3}}},
    {"horizontal line", {CanvasTrace::Line{{0, 0, 0, 1}, 8, 30, 88, 30, 2}}},
    {"vertical line", {CanvasTrace::Line{{0, 0, 0, 1}, 47.5f, 4, 47.5f, 60, 3}}},
    {"diagonal line", {CanvasTrace::Line{{0, 0, 0, 1}, 8, 6, 88, 58, 2}}},
    {"steep translucent line", {CanvasTrace::Line{{0.6f, 0, 0.6f, 0.7f}, 40, 2, 52, 62, 4}}},
    {"clipped fill",
     {CanvasTrace::SetClipRects{{{30, 0, 40, 36}}}, card(CornerRadii::all(12)), CanvasTrace::ClearClip{}}},
};

// Edges differ by design: the GLES canvas spreads each edge over a 2-pixel band of its distance
// field (coverage 0.16 half a pixel outside, 0.84 half a pixel inside) where the rasterizer of
// the software canvas measures the covered area. The worst pixel is the inner corner of a square
// stroke: 0.5 from the distance field, 0.75 by area. The band is symmetric, so a shape's total
// coverage still agrees closely.
TEST(GlesAgreesWithSoftware, OnEveryShapeBothBackEndsDraw) {
    // The gap at the inner corner of a square stroke, 0.75 − 0.5 = 0.25 of 255, is just under 64,
    // so this is the smallest whole number that allows for it.
    constexpr int kEdgeTolerance = 64;
    for (const Shape& shape : SHAPES) {
        SoftwareCanvas software(96, 64);
        GlesCanvas gles = make_canvas(96, 64);
        draw_shape(software, shape);
        draw_shape(gles, shape);
        const std::span<const uint8_t> expected = software.pixels();
        const std::vector<uint8_t> actual = gles_pixels(gles);
        int worst = 0;
        double coverage_software = 0, coverage_gles = 0;
        for (size_t at = 0; at < actual.size(); ++at) {
            worst = std::max(worst, std::abs(int{actual[at]} - int{expected[at]}));
            // Every fourth byte is alpha, and summing it gives a shape's total coverage. That
            // catches a shape slightly too big or too small, which the generous tolerance per
            // pixel would let pass.
            if (at % 4 == 3) {
                coverage_software += expected[at];
                coverage_gles += actual[at];
            }
        }
        EXPECT_LE(worst, kEdgeTolerance) << shape.name;
        // The totals may differ by 1.5 percent. If neither canvas drew anything, the quotient
        // would be 0 / 0, a NaN, and the comparison would fail instead of passing on two blank
        // images.
        EXPECT_NEAR(coverage_gles / coverage_software, 1.0, 0.015) << shape.name;
    }
}

TEST(GlesBlit, DrawsTheLayerAtItsOwnSizeFadingItsBottomRows) {
    struct Case {
        float fade;
        std::array<uint8_t, 4> alpha_by_row;  // rows 0, 4, 6, 7 of an 8-row layer
    };
    // The fade is held to the layer's height, and v counts up from its bottom edge. With a fade of
    // 4 on 8 rows the factor is 8 / 4 = 2, so row 4 gets 2 × 0.4375 × 255 ≈ 223. Zero, negative
    // and NaN fades all mean no fade.
    const Case cases[] = {
        {0, {255, 255, 255, 255}},
        {-3, {255, 255, 255, 255}},
        {NaN, {255, 255, 255, 255}},
        {4, {255, 223, 96, 32}},    // 2v, held at 1: v is 0.9375, 0.4375, 0.1875, 0.0625 at these rows
        {100, {239, 112, 48, 16}},  // longer than the layer: the whole layer fades over its height
    };
    GlesCanvas canvas = make_canvas(40, 40);
    for (const Case& c : cases) {
        canvas.clear({0, 0, 0, 0});
        GlesCanvas layer = GlesCanvas::new_offscreen(canvas, 10, 8);
        layer.clear({1, 1, 1, 1});
        canvas.blit(layer, 5, 20, c.fade);
        uint32_t row_index = 0;
        for (uint32_t row : {0u, 4u, 6u, 7u})
            EXPECT_NEAR(gles_pixel(canvas, 8, 20 + row)[3], c.alpha_by_row[row_index++], 1) << c.fade << " row " << row;
        // The layer covers columns 5 to 14 and rows 20 to 27. These four reads lie one pixel
        // beyond each side and show that it is neither stretched nor smeared.
        EXPECT_EQ(gles_pixel(canvas, 4, 22), (Pixel{}));
        EXPECT_EQ(gles_pixel(canvas, 15, 22), (Pixel{}));
        EXPECT_EQ(gles_pixel(canvas, 8, 19), (Pixel{}));
        EXPECT_EQ(gles_pixel(canvas, 8, 28), (Pixel{}));
    }

    // This canvas's opacity applies, the layer's own does not.
    canvas.clear({0, 0, 0, 0});
    GlesCanvas layer = GlesCanvas::new_offscreen(canvas, 4, 4);
    layer.clear({0, 1, 0, 1});
    layer.set_opacity(0.1f);
    canvas.set_opacity(0.5f);
    canvas.blit(layer, 0, 0, 0);
    // 0.5 × 255 ≈ 128. If the layer's opacity of 0.1 counted too, the result would be about 13.
    EXPECT_EQ(gles_pixel(canvas, 1, 1), (Pixel{0, 128, 0, 128}));
}

TEST(GlesPresent, LeavesTheCanvasTargetBoundUnclippedWithBlendingOn) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 30, 20);
    const Rect clip[] = {{2, 2, 5, 5}};
    // Presenting starts with a clip in force, so the checks below show that it is really taken off
    // and not merely absent from the start.
    canvas.set_clip_rects(clip);
    recorder.calls.clear();
    canvas.present();
    // Stops the test when nothing was bound, because front() on the next line needs at least one
    // recorded call.
    ASSERT_FALSE(recorder.named("glBindFramebuffer").empty());
    // The second argument of glBindFramebuffer is the framebuffer's name, and 0 stands for the
    // default one.
    EXPECT_EQ(recorder.named("glBindFramebuffer").front().args[1], 0.0) << "the window's framebuffer first";
    EXPECT_EQ(recorder.named("glDrawArrays").size(), 1u);
    const Gl& gl = *canvas.gl();
    EXPECT_TRUE(canvas.clip_rects().empty());
    EXPECT_FALSE(gl.glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(gl.glIsEnabled(GL_BLEND));
    // Code that draws after presenting relies on this state: the canvas's own framebuffer is bound
    // again, so the next frame does not go straight to the window.
    EXPECT_EQ(integer(gl, GL_FRAMEBUFFER_BINDING), static_cast<GLint>(canvas.canvas_fbo()));
    EXPECT_EQ(integer(gl, GL_CURRENT_PROGRAM), 0);
}

}  // namespace
}  // namespace tovik
