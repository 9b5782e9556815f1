#include "render/render.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "render/setup.hpp"
#include "../support/canvas_pixels.hpp"

namespace tovik {
namespace {

using enum LengthUnit;

CanvasFields canvas(uint32_t width, uint32_t height, float scale = 1.0f) {
    CanvasFields fields = CanvasFields::make(width, height);
    fields.scale = scale;
    return fields;
}

Length length(LengthUnit unit, float value, std::optional<float> min = {}, std::optional<float> max = {},
              float landscape = 0.0f) {
    return Length{.min = min, .max = max, .unit = unit, .value = value, .landscape_value = landscape};
}

// Restores the process-wide text-scale factor after a test that changes it.
class TextScaleTest : public testing::Test {
protected:
    ~TextScaleTest() override { store_text_scale(1.0f); }
};

TEST(Length, ResolvesEveryUnitAgainstTheViewport) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint32_t width, height;
        Length length;
        float pixels;
    };
    const Case cases[] = {
        {412, 800, length(Px, 17.5f), 17.5f},
        {412, 800, length(Rem, 1.5f), 24.0f},
        {412, 800, length(Vmin, 10), 41.2f},
        {412, 800, length(Vw, 10), 41.2f},
        {412, 800, length(Vmax, 10), 80.0f},
        {412, 800, length(Vh, 10), 80.0f},
        {400, 800, length(Orientation, 50, {}, {}, 25), 200.0f},
        {800, 400, length(Orientation, 50, {}, {}, 25), 100.0f},
        {500, 500, length(Orientation, 50, {}, {}, 25), 250.0f},  // square counts as portrait
        {412, 800, length(Px, 20, 10, 5), 10.0f},                   // bounds the wrong way round
        {412, 800, length(Px, 2, 10, 5), 5.0f},
        {412, 800, length(Px, 7, 10, 5), 7.0f},
        {412, 800, length(Px, 50, {}, 30), 30.0f},
        {412, 800, length(Px, 10, 30), 30.0f},
        {412, 800, length(Px, 10, nan, 8), 8.0f},  // a NaN bound is ignored
        {412, 800, length(Px, nan, 4, 8), 4.0f},    // a NaN value takes the bound
        {412, 800, length(Scaled, 3), 3.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(canvas(c.width, c.height).resolve_length(c.length), c.pixels)
            << c.width << "x" << c.height << " unit " << int(c.length.unit) << " value " << c.length.value;
    }
    CanvasFields scaled = canvas(100, 100);
    scaled.ui_factor = 2.5f;
    EXPECT_FLOAT_EQ(scaled.resolve_length(length(Scaled, 3)), 7.5f);
}

TEST(Length, FluidDefaultsFollowTheSmallerSideWithinBounds) {
    EXPECT_FLOAT_EQ(canvas(412, 800).responsive_px(24), 24.0f);
    EXPECT_FLOAT_EQ(canvas(1000, 2000).responsive_px(24), 36.0f);  // 58.25 held at 1.5 × 24
    EXPECT_FLOAT_EQ(canvas(200, 300).responsive_px(24), 16.8f);    // 11.65 raised to 0.7 × 24
    const CanvasFields hidpi = canvas(824, 1600, 2.0f);
    EXPECT_FLOAT_EQ(hidpi.responsive_px(24), 36.0f);       // physical viewport
    EXPECT_FLOAT_EQ(hidpi.responsive_text_px(24), 24.0f);  // logical 412 × 800
}

TEST(Length, FixedDefaultSizesArePlainScaledLengths) {
    CanvasFields fields = canvas(1000, 2000);
    fields.ui_factor = 2.0f;
    set_fixed_default_sizes(true);
    const float fixed = fields.responsive_px(24), fixed_text = fields.responsive_text_px(24);
    set_fixed_default_sizes(false);
    EXPECT_FLOAT_EQ(fixed, 48.0f);
    EXPECT_FLOAT_EQ(fixed_text, 48.0f);
    EXPECT_FLOAT_EQ(fields.responsive_px(24), 36.0f);
}

TEST_F(TextScaleTest, TextLengthsFollowTheTextScaleAfterTheirBounds) {
    const CanvasFields fields = canvas(824, 1600, 2.0f);
    EXPECT_FLOAT_EQ(fields.resolve_text_length(length(Vw, 10)), 41.2f);
    ASSERT_TRUE(store_text_scale(1.5f));
    EXPECT_FLOAT_EQ(fields.resolve_text_length(length(Px, 14, {}, 16)), 21.0f);
    EXPECT_FLOAT_EQ(fields.responsive_text_px(24), 36.0f);
    EXPECT_FLOAT_EQ(fields.resolve_length(length(Px, 14, {}, 16)), 14.0f);  // geometry does not follow
    EXPECT_FLOAT_EQ(canvas(824, 1600, 0.0f).resolve_text_length(length(Vw, 10)), 1.5f * 82.4f);  // no scale
}

TEST_F(TextScaleTest, StoresClampedFactorsAndIgnoresTinyChanges) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        float value;
        bool changed;
        float stored;
    };
    const Step steps[] = {
        {1.0f, false, 1.0f},  {0.6f, true, 0.6f},  {std::nextafter(0.6f, 1.0f), false, 0.6f},  // under the epsilon
        {1.25f, true, 1.25f}, {4.0f, true, 3.0f},
        {0.2f, true, 0.5f},          {nan, true, 1.0f},         {-2.0f, false, 1.0f}, {inf, false, 1.0f},
        {0.0f, false, 1.0f},         {2.0f, true, 2.0f},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(store_text_scale(step.value), step.changed) << step.value;
        EXPECT_FLOAT_EQ(text_scale(), step.stored) << step.value;
    }
}

TEST(CanvasFields, LayersResolveAgainstTheirParentsViewport) {
    CanvasFields parent = canvas(412, 800, 2.0f);
    parent.opacity = 0.5f;
    parent.ui_factor = 1.25f;
    const CanvasFields layer = parent.offscreen(100, 50);
    EXPECT_EQ(layer.width, 100u);
    EXPECT_EQ(layer.height, 50u);
    EXPECT_FLOAT_EQ(layer.resolve_length(length(Vw, 50)), 206.0f);
    EXPECT_EQ(layer.scale, 2.0f);
    EXPECT_EQ(layer.opacity, 0.5f);
    EXPECT_EQ(layer.ui_factor, 1.25f);
    EXPECT_EQ(layer.primary_font, parent.primary_font);
    // A layer of a layer keeps the surface's viewport.
    EXPECT_EQ(layer.offscreen(10, 10).viewport(), (ViewportSize{412.0f, 800.0f}));

    const CanvasFields fresh = CanvasFields::make(30, 20);
    EXPECT_EQ(fresh.scale, 1.0f);
    EXPECT_EQ(fresh.opacity, 1.0f);
    EXPECT_FALSE(fresh.ui_factor);
    EXPECT_FALSE(fresh.viewport_override);
    EXPECT_EQ(fresh.primary_font, primary_font());
    EXPECT_EQ(fresh.theme_fonts, nullptr);
}

TEST(Canvas, DispatchesToItsSoftwareBackEnd) {
    Canvas canvas = Canvas::make_software(40, 30);
    ASSERT_EQ(canvas.kind(), Canvas::Kind::Software);
    ASSERT_NE(canvas.software(), nullptr);
    canvas.set_scale(2.0f);
    canvas.resize(60, 40);
    EXPECT_EQ(canvas.software()->width(), 60u);
    EXPECT_EQ(canvas.scale(), 2.0f);
    EXPECT_FLOAT_EQ(canvas.responsive_text_px(24), 16.8f);  // logical 30 × 20

    canvas.fill_rounded_rect({0, 0, 10, 10}, test_support::OPAQUE_RED, {});
    EXPECT_EQ(test_support::painted(*canvas.software()), 100u);
    EXPECT_EQ(canvas.measure_text("Status", 12), measure_text(canvas.fields(), "Status", 12));
    EXPECT_EQ(canvas.font_for_family("missing", 400, FontStyle::Normal), canvas.primary_font());

    // The nested-clip pattern: save, narrow, restore.
    const Rect outer[] = {{0, 0, 30, 30}};
    canvas.set_clip_rects(outer);
    const std::vector<Rect> saved = canvas.clip_rects();
    const Rect inner[] = {{5, 5, 5, 5}};
    canvas.set_clip_rects(inner);
    canvas.set_clip_rects(saved);
    EXPECT_EQ(canvas.clip_rects(), saved);
    canvas.clear_clip();
    EXPECT_TRUE(canvas.clip_rects().empty());
}

TEST(Canvas, TraceRecordsCallsWithTheOpacityInForce) {
    Canvas canvas = Canvas::make_software(100, 80);
    const auto trace = std::make_shared<CanvasTrace>();
    canvas.set_trace(trace);
    const Color ink{0.1f, 0.2f, 0.3f, 1.0f};
    canvas.clear(ink);
    canvas.set_opacity(0.5f);
    canvas.fill_rounded_rect({1, 2, 30, 40}, ink, CornerRadii::all(4));
    canvas.stroke_rounded_rect({1, 2, 30, 40}, ink, {}, 2);
    canvas.draw_line(ink, 0, 0, 10, 10, 1);
    canvas.draw_text("Hi", ink, 5, 20, 14);
    const std::vector<uint8_t> pixel{1, 2, 3, 4};
    canvas.draw_image_data(pixel, 1, 1, {0, 0, 4, 4}, 0.75f);
    canvas.set_opacity(1.0f);

    Canvas layer = Canvas::new_offscreen(canvas, 20, 10);
    EXPECT_EQ(layer.trace(), trace);
    EXPECT_FLOAT_EQ(layer.resolve_length(Length{.min = {}, .max = {}, .unit = LengthUnit::Vw, .value = 50}), 50.0f);
    layer.clear_rects(std::vector<Rect>{{0, 0, 2, 2}});
    const Rect clip[] = {{0, 0, 50, 50}};
    canvas.set_clip_rects(clip);
    canvas.blit(layer, 7, -3, 12.0f);
    canvas.clear_clip();

    ASSERT_EQ(trace->entries.size(), 11u);
    EXPECT_EQ(trace->entries[0].opacity, 1.0f);
    EXPECT_EQ(trace->entries[1].opacity, 0.5f);
    const auto fills = trace->calls<CanvasTrace::FillRoundedRect>();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, (Rect{1, 2, 30, 40}));
    EXPECT_EQ(fills[0].color, ink);
    EXPECT_EQ(fills[0].radii, CornerRadii::all(4));
    EXPECT_EQ(trace->calls<CanvasTrace::StrokeRoundedRect>().at(0).line_width, 2.0f);
    EXPECT_EQ(trace->calls<CanvasTrace::Line>().at(0).x1, 10.0f);
    const auto texts = trace->calls<CanvasTrace::Text>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Hi");
    EXPECT_EQ(texts[0].size, 14.0f);
    EXPECT_EQ(texts[0].font, nullptr);
    EXPECT_EQ(trace->calls<CanvasTrace::Image>().at(0).pixels, pixel.data());
    EXPECT_EQ(trace->calls<CanvasTrace::Image>().at(0).opacity, 0.75f);
    EXPECT_EQ(trace->calls<CanvasTrace::Layer>().at(0).width, 20u);
    EXPECT_EQ(trace->calls<CanvasTrace::ClearRects>().at(0).rects, (std::vector<Rect>{{0, 0, 2, 2}}));
    EXPECT_EQ(trace->calls<CanvasTrace::SetClipRects>().at(0).rects, (std::vector<Rect>{{0, 0, 50, 50}}));
    const auto blit = trace->calls<CanvasTrace::Blit>().at(0);
    EXPECT_EQ(std::tie(blit.x, blit.y, blit.fade, blit.width, blit.height), std::make_tuple(7, -3, 12.0f, 20u, 10u));
    EXPECT_TRUE(std::holds_alternative<CanvasTrace::ClearClip>(trace->entries.back().call));

    canvas.set_trace(nullptr);
    canvas.clear(ink);
    EXPECT_EQ(trace->entries.size(), 11u);
}

}  // namespace
}  // namespace tovik
