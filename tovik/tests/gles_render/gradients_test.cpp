// The GLES canvas's gradients (through cached lookup-table textures) and its outer and inset
// shadows with their blend modes, off-screen on Mesa's surfaceless platform.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gles_render/primitives.hpp"
#include "gles_render/gles_canvas.hpp"
#include "../support/gles.hpp"

namespace tovik {
namespace {

using test_support::gles_context;
using test_support::gles_pixel;
using test_support::gles_pixels;
using test_support::GlRecorder;
using Pixel = std::array<uint8_t, 4>;

constexpr Color BLACK{0, 0, 0, 1};
constexpr Color WHITE{1, 1, 1, 1};

GlesCanvas make_canvas(uint32_t width, uint32_t height) { return GlesCanvas(gles_context().gl(), true, width, height); }

Paint::Linear black_to_white(float angle, ColorSpace space = ColorSpace::Srgb) {
    return {.stops = {{0, BLACK}, {1, WHITE}}, .angle_deg = angle, .space = space};
}

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(LutKey, IsSipHash13WithZeroKeysOverTheLengthAndTheTable) {
    // Reference values from another SipHash-1-3 implementation with keys 0.
    EXPECT_EQ(gles_render::siphash13(bytes("abc")), 0xc03bc3a0042630f2u);
    EXPECT_EQ(gles_render::siphash13(bytes("abcdefgh")), 0x3f7b849c0b8e35eau);
    std::vector<uint8_t> counting(15);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(gles_render::siphash13(counting), 0xf30eb725bb91c9eau);

    theme::GradientLut table{};
    EXPECT_EQ(gles_render::lut_key(table), 0x86191d11340e996au);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(gles_render::lut_key(table), 0x407f0298217fd7d4u);
}

TEST(GlesLinearGradient, RunsAlongItsAngleFromEdgeToEdge) {
    struct Point {
        uint32_t x, y;
        float t;  // the gradient position at the pixel's centre, a pixel or more inside the edges
    };
    struct Case {
        float angle;
        uint32_t width, height;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {0, 100, 50, {{50, 1, 0.03f}, {50, 48, 0.97f}, {1, 25, 0.51f}}},    // top to bottom
        {90, 100, 50, {{1, 25, 0.015f}, {98, 25, 0.985f}, {50, 1, 0.505f}}},  // left to right
        {180, 100, 50, {{50, 1, 0.97f}, {50, 48, 0.03f}}},
        {270, 100, 50, {{1, 25, 0.985f}, {98, 25, 0.015f}}},
        {45, 100, 100, {{1, 1, 0.015f}, {98, 98, 0.985f}, {98, 1, 0.5f}, {1, 98, 0.5f}}},  // corner to corner
    };
    for (const Case& c : cases) {
        GlesCanvas canvas = make_canvas(c.width, c.height);
        canvas.fill_linear_gradient({0, 0, static_cast<float>(c.width), static_cast<float>(c.height)},
                                    black_to_white(c.angle), {});
        for (const Point& p : c.points) {
            const Pixel pixel = gles_pixel(canvas, p.x, p.y);
            EXPECT_NEAR(pixel[0], p.t * 255.0f, 2.0f) << c.angle << "° at " << p.x << "," << p.y;
            EXPECT_EQ(pixel[3], 255);
        }
    }
}

TEST(GlesLinearGradient, InterpolatesInItsSpaceAndPremultipliesItsAlpha) {
    struct Case {
        Paint::Linear gradient;
        Pixel middle;  // at t = 0.5
    };
    const Case cases[] = {
        {black_to_white(90, ColorSpace::Srgb), {128, 128, 128, 255}},
        {black_to_white(90, ColorSpace::LinearRgb), {188, 188, 188, 255}},
        {black_to_white(90, ColorSpace::Oklab), {188, 188, 188, 255}},  // the same mixing as linear-rgb
        {{.stops = {{0, {1, 0, 0, 0}}, {1, {1, 0, 0, 1}}}, .angle_deg = 90, .space = ColorSpace::Srgb},
         {128, 0, 0, 128}},
        // Stops inside the rectangle: the colour goes on changing beyond them until it clamps.
        {{.stops = {{0.25f, {0.25f, 0.25f, 0.25f, 1}}, {0.75f, {0.75f, 0.75f, 0.75f, 1}}}, .angle_deg = 90,
          .space = ColorSpace::Srgb},
         {128, 128, 128, 255}},
    };
    for (const Case& c : cases) {
        GlesCanvas canvas = make_canvas(101, 20);  // pixel 50's centre is the middle
        canvas.fill_linear_gradient({0, 0, 101, 20}, c.gradient, {});
        const Pixel pixel = gles_pixel(canvas, 50, 10);
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(pixel[i], c.middle[i], 1) << i;
    }
    GlesCanvas canvas = make_canvas(101, 20);
    canvas.fill_linear_gradient({0, 0, 101, 20}, cases[4].gradient, {});
    EXPECT_LE(gles_pixel(canvas, 1, 10)[0], 6) << "extended below the first stop";
    EXPECT_NEAR(gles_pixel(canvas, 99, 10)[0], 251, 2);
}

TEST(GlesRadialGradient, MeasuresInFractionsOfTheSidesWithTheCentreFromTheBottom) {
    GlesCanvas canvas = make_canvas(200, 100);
    Paint::Radial gradient{.stops = {{0, BLACK}, {1, WHITE}}, .center = {0.5f, 0.5f}, .radius = 0.5f,
                           .space = ColorSpace::Srgb};
    canvas.fill_radial_gradient({0, 0, 200, 100}, gradient, {});
    EXPECT_LE(gles_pixel(canvas, 100, 50)[0], 4);
    // t reaches 1 at the middle of each edge (these pixels lie 1.5 pixels inside).
    EXPECT_NEAR(gles_pixel(canvas, 1, 50)[0], 251, 2);
    EXPECT_NEAR(gles_pixel(canvas, 100, 1)[0], 247, 2);
    EXPECT_EQ(gles_pixel(canvas, 1, 1)[0], 255) << "the corners lie beyond the radius";

    gradient.center = {0.5f, 0.2f};  // 20 pixels above the bottom edge
    canvas.fill_radial_gradient({0, 0, 200, 100}, gradient, {});
    EXPECT_LE(gles_pixel(canvas, 100, 79)[0], 4);  // centre 79.5: 20.5 above the bottom edge
    EXPECT_EQ(gles_pixel(canvas, 100, 20)[0], 255);
}

TEST(GlesGradient, FillsOnlyTheRoundedRectangleAndIgnoresTheCanvasOpacity) {
    GlesCanvas canvas = make_canvas(100, 60);
    canvas.set_opacity(0.5f);
    const Paint::Linear red{.stops = {{0, {1, 0, 0, 1}}}};
    canvas.fill_linear_gradient({10, 10, 80, 40}, red, CornerRadii::all(15));
    canvas.fill_rounded_rect({0, 0, 4, 4}, {1, 0, 0, 1}, {});
    EXPECT_EQ(gles_pixel(canvas, 50, 30), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(gles_pixel(canvas, 2, 2), (Pixel{128, 0, 0, 128})) << "a solid fill takes the opacity";
    EXPECT_EQ(gles_pixel(canvas, 11, 11), (Pixel{})) << "outside the rounded corner";
    EXPECT_EQ(gles_pixel(canvas, 50, 8), (Pixel{}));

    // A rectangle without area (line length and radius at their floors) leaves at most the faint
    // edge band around its point, in valid premultiplied colour, as a solid fill does.
    GlesCanvas empty = make_canvas(20, 20);
    empty.fill_linear_gradient({10, 10, 0, 0}, black_to_white(30), {});
    empty.fill_radial_gradient({10, 10, 0, 0}, {.stops = {{0, WHITE}}, .radius = 0}, {});
    const std::vector<uint8_t> pixels = gles_pixels(empty);
    for (size_t at = 0; at < pixels.size(); at += 4) {
        ASSERT_LE(pixels[at + 3], 32);
        for (size_t c = 0; c < 3; ++c) ASSERT_LE(pixels[at + c], pixels[at + 3]);
    }
}

TEST(GlesGradient, UploadsEachDistinctTableOncePerCanvas) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 40, 40);
    recorder.calls.clear();
    Paint::Linear gradient = black_to_white(0);
    canvas.fill_linear_gradient({0, 0, 40, 40}, gradient, {});
    const auto uploads = recorder.named("glTexImage2D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].args, (std::vector<double>{GL_TEXTURE_2D, 0, GL_RGBA, 512, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0}));

    canvas.fill_linear_gradient({5, 5, 10, 10}, gradient, {});  // the same table: no upload
    canvas.fill_radial_gradient({0, 0, 40, 40}, {.stops = gradient.stops, .radius = 1, .space = gradient.space}, {});
    EXPECT_EQ(recorder.named("glTexImage2D").size(), 1u);
    gradient.stops[1].pos = 0.9f;
    canvas.fill_linear_gradient({0, 0, 40, 40}, gradient, {});
    EXPECT_EQ(recorder.named("glTexImage2D").size(), 2u);
    EXPECT_EQ(recorder.named("glGenTextures").size(), 2u);

    // A canvas of its own has a cache of its own.
    GlesCanvas other(recorder.gl(), true, 40, 40);
    recorder.calls.clear();
    other.fill_linear_gradient({0, 0, 40, 40}, gradient, {});
    EXPECT_EQ(recorder.named("glTexImage2D").size(), 1u);
}

// Alpha at a pixel of a canvas that holds only a shadow of opaque black.
uint8_t alpha(const GlesCanvas& canvas, uint32_t x, uint32_t y) { return gles_pixel(canvas, x, y)[3]; }

TEST(GlesOuterShadow, FallsOffFromTheSpreadShapeMovedByTheOffset) {
    GlesCanvas canvas = make_canvas(200, 200);
    canvas.draw_outer_shadow({100, 100, 50, 30}, {.offset = {4, 6}, .blur = 10, .spread = 2, .color = BLACK}, {});
    // The spread shape is (102, 104)–(156, 138); the quad 13 pixels beyond the moved rectangle.
    EXPECT_EQ(alpha(canvas, 103, 120), 255);
    EXPECT_EQ(alpha(canvas, 120, 120), 255) << "not cut out under the rectangle";
    EXPECT_NEAR(alpha(canvas, 130, 142), 255 * std::exp(-4.5f * 4.5f / 50), 2) << "σ = 5";
    const std::vector<uint8_t> pixels = gles_pixels(canvas);
    uint32_t left = 200, top = 200, right = 0, bottom = 0;
    for (uint32_t y = 0; y < 200; ++y) {
        for (uint32_t x = 0; x < 200; ++x) {
            if (pixels[(size_t{y} * 200 + x) * 4 + 3] == 0) continue;
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
        }
    }
    EXPECT_EQ((std::array<uint32_t, 4>{left, top, right, bottom}), (std::array<uint32_t, 4>{91, 93, 167, 149}));
}

TEST(GlesOuterShadow, BlurSpreadOpacityAndBlendCases) {
    struct Case {
        const char* name;
        Shadow shadow;
        float opacity;
        std::vector<std::pair<uint32_t, uint8_t>> alpha_by_column;  // along row 30
    };
    // The rectangle is (20, 20)–(60, 40); pixel 60's centre lies half a pixel outside.
    const Case cases[] = {
        {"blur 0: a hard edge, a pixel of pad", {.blur = 0, .color = BLACK}, 1, {{59, 255}, {60, 155}, {61, 0}}},
        {"negative blur as 0, and no pad from it", {.blur = -8, .color = BLACK}, 1, {{60, 155}, {61, 0}}},
        {"negative spread shrinks the shape", {.blur = 0, .spread = -4, .color = BLACK}, 1,
         {{55, 255}, {56, 155}, {57, 3}, {60, 0}}},
        {"opacity applies", {.blur = 0, .color = BLACK}, 0.5f, {{40, 128}}},
        {"the blend mode plays no part", {.blur = 0, .color = BLACK, .blend = BlendMode::PlusLighter}, 1,
         {{59, 255}, {60, 155}}},
    };
    for (const Case& c : cases) {
        GlesCanvas canvas = make_canvas(80, 60);
        canvas.set_opacity(c.opacity);
        canvas.draw_outer_shadow({20, 20, 40, 20}, c.shadow, {});
        for (auto [x, expected] : c.alpha_by_column) EXPECT_NEAR(alpha(canvas, x, 30), expected, 2) << c.name << " " << x;
    }
}

// An opaque backdrop of one colour with an inset shadow over all of it: a spread beyond half the
// size leaves no inner shape, so the shadow is at full strength everywhere inside.
Pixel inset_over(Color backdrop, Color colour, BlendMode mode) {
    GlesCanvas canvas = make_canvas(40, 40);
    canvas.clear(backdrop);
    canvas.draw_inset_shadow({0, 0, 40, 40}, {.spread = 30, .color = colour, .blend = mode}, {});
    return gles_pixel(canvas, 20, 20);
}

TEST(GlesInsetShadow, BlendsByItsMode) {
    const Color backdrop{0.2f, 0.6f, 0.8f, 1};
    const Color colour{0.5f, 0.25f, 1.0f, 0.5f};
    const float a = colour.alpha;
    const float d[3] = {backdrop.red, backdrop.green, backdrop.blue};
    const float s[3] = {colour.red, colour.green, colour.blue};
    struct Case {
        BlendMode mode;
        float (*channel)(float dst, float src, float a);
    };
    const Case cases[] = {
        {BlendMode::Normal, [](float dst, float src, float a) { return src * a + dst * (1 - a); }},
        {BlendMode::PlusLighter, [](float dst, float src, float a) { return std::min(src * a + dst, 1.0f); }},
        {BlendMode::Multiply, [](float dst, float src, float a) { return src * a * dst + dst * (1 - a); }},
        {BlendMode::Screen, [](float dst, float src, float a) { return src * a * (1 - dst) + dst; }},
        {BlendMode::Overlay,
         [](float dst, float src, float a) {
             const float overlay = dst < 0.5f ? 2 * dst * src : 1 - 2 * (1 - dst) * (1 - src);
             return overlay * a + dst * (1 - a);
         }},
    };
    for (const Case& c : cases) {
        const Pixel pixel = inset_over(backdrop, colour, c.mode);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(pixel[i], c.channel(d[i], s[i], a) * 255, 2) << static_cast<int>(c.mode) << " channel " << i;
        EXPECT_EQ(pixel[3], 255) << static_cast<int>(c.mode);
    }
    // Multiply with grey on white halves it.
    EXPECT_EQ(inset_over(WHITE, {0.5f, 0.5f, 0.5f, 1}, BlendMode::Multiply), (Pixel{128, 128, 128, 255}));
}

TEST(GlesInsetShadow, LeavesTheCanvasWhereItIsAbsentAndTheBlendFactorsAsTheyWere) {
    for (BlendMode mode :
         {BlendMode::Normal, BlendMode::PlusLighter, BlendMode::Overlay, BlendMode::Multiply, BlendMode::Screen}) {
        GlesCanvas canvas = make_canvas(80, 80);
        canvas.clear({0.3f, 0.5f, 0.7f, 1});
        const Pixel before = gles_pixel(canvas, 40, 40);
        canvas.draw_inset_shadow({10, 10, 60, 60}, {.blur = 4, .color = {0.9f, 0.1f, 0.4f, 1}, .blend = mode},
                                 CornerRadii::all(8));
        EXPECT_EQ(gles_pixel(canvas, 40, 40), before) << "the middle, far from the edges";
        EXPECT_EQ(gles_pixel(canvas, 5, 40), before) << "outside the shape";
        EXPECT_EQ(gles_pixel(canvas, 11, 11), before) << "outside the rounded corner";
        EXPECT_NE(gles_pixel(canvas, 10, 40), before) << "along the edge";
        const Gl& gl = *canvas.gl();
        GLint factors[4] = {};
        gl.glGetIntegerv(GL_BLEND_SRC_RGB, &factors[0]);
        gl.glGetIntegerv(GL_BLEND_DST_RGB, &factors[1]);
        gl.glGetIntegerv(GL_BLEND_SRC_ALPHA, &factors[2]);
        gl.glGetIntegerv(GL_BLEND_DST_ALPHA, &factors[3]);
        EXPECT_EQ(factors[0], GL_ONE);
        EXPECT_EQ(factors[1], GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(factors[2], GL_ONE);
        EXPECT_EQ(factors[3], GL_ONE_MINUS_SRC_ALPHA);
    }
}

// An inset and an outer shadow with the same offset fall on the same side of the rectangle.
TEST(GlesInsetShadow, ThickensAlongTheEdgesTheOffsetPointsTo) {
    struct Case {
        std::array<float, 2> offset;
        std::array<uint32_t, 2> inside_near, inside_far;    // 3 pixels inside the edges
        std::array<uint32_t, 2> outside_near, outside_far;  // 3 pixels outside
    };
    // The rectangle is (20, 20)–(60, 60).
    const Case cases[] = {
        {{0, 4}, {40, 56}, {40, 22}, {40, 62}, {40, 17}},   // down: the bottom edge
        {{0, -4}, {40, 22}, {40, 56}, {40, 17}, {40, 62}},  // up: the top edge
        {{4, 0}, {56, 40}, {22, 40}, {62, 40}, {17, 40}},   // right
        {{-4, 0}, {22, 40}, {56, 40}, {17, 40}, {62, 40}},  // left
    };
    for (const Case& c : cases) {
        const Shadow shadow{.offset = c.offset, .blur = 6, .color = BLACK};
        GlesCanvas inset = make_canvas(80, 80);
        inset.draw_inset_shadow({20, 20, 40, 40}, shadow, {});
        EXPECT_GT(alpha(inset, c.inside_near[0], c.inside_near[1]), alpha(inset, c.inside_far[0], c.inside_far[1]) + 40)
            << c.offset[0] << "," << c.offset[1];
        GlesCanvas outer = make_canvas(80, 80);
        outer.draw_outer_shadow({20, 20, 40, 40}, shadow, {});
        EXPECT_GT(alpha(outer, c.outside_near[0], c.outside_near[1]),
                  alpha(outer, c.outside_far[0], c.outside_far[1]) + 40)
            << c.offset[0] << "," << c.offset[1];
    }
}

TEST(GlesInsetShadow, TheOverlayBlendCopiesOnlyThePixelsUnderItsQuad) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 100, 80);
    const Shadow overlay{.blur = 4, .color = {1, 1, 1, 1}, .blend = BlendMode::Overlay};
    recorder.calls.clear();
    canvas.draw_inset_shadow({10.5f, 20, 30, 20}, overlay, {});
    EXPECT_TRUE(canvas.has_snapshot());
    EXPECT_EQ(recorder.named("glGenFramebuffers").size(), 1u);
    auto copies = recorder.named("glCopyTexSubImage2D");
    ASSERT_EQ(copies.size(), 1u);
    // target, level, x offset, y offset, x, y, width, height: pixels 9 to 41 of rows 19 to 40.
    EXPECT_EQ(copies[0].args, (std::vector<double>{GL_TEXTURE_2D, 0, 9, 39, 9, 39, 33, 22}));

    // Reused; limited by the canvas and the clip.
    recorder.calls.clear();
    const Rect clip[] = {{0, 0, 30, 80}};
    canvas.set_clip_rects(clip);
    canvas.draw_inset_shadow({-5, 70, 30, 20}, overlay, {});
    EXPECT_TRUE(recorder.named("glGenFramebuffers").empty());
    copies = recorder.named("glCopyTexSubImage2D");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].args, (std::vector<double>{GL_TEXTURE_2D, 0, 0, 0, 0, 0, 26, 11}));
    canvas.clear_clip();

    // Wholly off the canvas without a clip: nothing to copy, the draw still happens.
    recorder.calls.clear();
    canvas.draw_inset_shadow({200, 10, 30, 20}, overlay, {});
    EXPECT_TRUE(recorder.named("glCopyTexSubImage2D").empty());
    EXPECT_EQ(recorder.named("glDrawArrays").size(), 1u);

    // A resize drops the snapshot; the next overlay shadow makes one of the new size.
    canvas.resize(64, 48);
    EXPECT_FALSE(canvas.has_snapshot());
    recorder.calls.clear();
    canvas.draw_inset_shadow({10, 10, 20, 20}, overlay, {});
    EXPECT_TRUE(canvas.has_snapshot());
    const auto images = recorder.named("glTexImage2D");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].args[3], 64.0);
    EXPECT_EQ(images[0].args[4], 48.0);
}

}  // namespace
}  // namespace tovik
