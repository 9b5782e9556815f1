/*
 * Checks how lengths and default sizes become pixels for a given canvas size, and what layers take
 * over from the canvas they are made from. Most expected numbers come from a 412 × 800 viewport,
 * whose unequal sides make a swapped axis show up. The text scale and the fixed-size switch live
 * outside the canvas, so a test that changes one must put it back, or later tests in the process
 * would resolve to other numbers.
 */
#include "render/render.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tovik {
namespace {

using enum LengthUnit;

CanvasFields canvas(uint32_t width, uint32_t height, float scale = 1.0f) {
    CanvasFields fields = CanvasFields::make(width, height);
    fields.scale = scale;
    return fields;
}

// An empty bound leaves that side unlimited. The initialisers must keep the member order of
// Length, which differs from the parameter order here.
Length length(LengthUnit unit, float value, LengthBound min = {}, LengthBound max = {}, float landscape = 0.0f) {
    return Length{.min = min, .max = max, .unit = unit, .value = value, .landscape_value = landscape};
}

// Restores the process-wide text-scale factor after a test that changes it.
class TextScaleTest : public testing::Test {
protected:
    // Being in the destructor, this also runs when a failed ASSERT has left the test body early.
    ~TextScaleTest() override { store_text_scale(1.0f); }
};

TEST(Length, ResolvesEveryUnitAgainstTheViewport) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint32_t width, height;
        Length length;
        float pixels;
    };
    // Orientation reads value in portrait and landscape_value in landscape: 50% of 400 is 200, and
    // 25% of 400 is 100. Bounds given as 10 and 5 act as the range 5 to 10, so 20 becomes 10, 2
    // becomes 5 and 7 passes unchanged.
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
    // The physical side gives 24 × 824 / 412 = 48, held at 36. Text divides by the scale first, so
    // 412 gives 24.
    const CanvasFields hidpi = canvas(824, 1600, 2.0f);
    EXPECT_FLOAT_EQ(hidpi.responsive_px(24), 36.0f);       // physical viewport
    EXPECT_FLOAT_EQ(hidpi.responsive_text_px(24), 24.0f);  // logical 412 × 800
}

TEST(Length, FixedDefaultSizesArePlainScaledLengths) {
    CanvasFields fields = canvas(1000, 2000);
    fields.ui_factor = 2.0f;
    set_fixed_default_sizes(true);
    // Both results are taken while the switch is on and checked after it is off again, so it never
    // outlasts these two calls.
    const float fixed = fields.responsive_px(24), fixed_text = fields.responsive_text_px(24);
    set_fixed_default_sizes(false);
    EXPECT_FLOAT_EQ(fixed, 48.0f);
    EXPECT_FLOAT_EQ(fixed_text, 48.0f);
    EXPECT_FLOAT_EQ(fields.responsive_px(24), 36.0f);
}

TEST_F(TextScaleTest, TextLengthsFollowTheTextScaleAfterTheirBounds) {
    CanvasFields fields = canvas(824, 1600, 2.0f);
    EXPECT_FLOAT_EQ(fields.resolve_text_length(length(Vw, 10)), 41.2f);
    ASSERT_TRUE(store_text_scale(1.5f));
    fields.text_scale = text_scale();  // as the frame step hands it over
    // The limit of 16 applies to the unscaled 14, which then becomes 14 × 1.5 = 21. Scaling first
    // would cut the 21 back to 16.
    EXPECT_FLOAT_EQ(fields.resolve_text_length(length(Px, 14, {}, 16)), 21.0f);
    EXPECT_FLOAT_EQ(fields.responsive_text_px(24), 36.0f);
    EXPECT_FLOAT_EQ(fields.resolve_length(length(Px, 14, {}, 16)), 14.0f);  // geometry does not follow
    // A scale of 0 cannot divide the 82.4 physical pixels, so they are used as they are. This
    // canvas is made after the store and already carries the 1.5.
    EXPECT_FLOAT_EQ(canvas(824, 1600, 0.0f).resolve_text_length(length(Vw, 10)), 1.5f * 82.4f);  // no scale
}

TEST_F(TextScaleTest, CanvasesReadTheFactorWhenMadeAndLayersTakeTheirParents) {
    ASSERT_TRUE(store_text_scale(2.0f));
    const CanvasFields fields = canvas(100, 100);
    // Changing the stored factor before anything is resolved shows that the canvas keeps the 2 it
    // was made with, and that its layer copies that instead of reading the store.
    ASSERT_TRUE(store_text_scale(1.0f));
    EXPECT_FLOAT_EQ(fields.resolve_text_length(length(Px, 10)), 20.0f);
    EXPECT_FLOAT_EQ(fields.offscreen(10, 10).resolve_text_length(length(Px, 10)), 20.0f);
    EXPECT_FLOAT_EQ(canvas(100, 100).resolve_text_length(length(Px, 10)), 10.0f);
}

TEST_F(TextScaleTest, StoresClampedFactorsAndIgnoresTinyChanges) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        float value;
        bool changed;
        float stored;
    };
    // Order matters, because each step is compared with the factor the one before it left.
    // Positive finite values are clamped to 0.5 to 3, while NaN, infinity, zero and negatives
    // become 1. So −2 reports no change: NaN has already stored 1.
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
    // Half of the surface's 412 is 206; the layer's own width of 100 would give 50.
    EXPECT_FLOAT_EQ(layer.resolve_length(length(Vw, 50)), 206.0f);
    EXPECT_EQ(layer.scale, 2.0f);
    EXPECT_EQ(layer.opacity, 0.5f);
    EXPECT_EQ(layer.ui_factor, 1.25f);
    EXPECT_EQ(layer.fonts.primary_font, parent.fonts.primary_font);
    // A layer of a layer keeps the surface's viewport.
    EXPECT_EQ(layer.offscreen(10, 10).viewport(), (ViewportSize{412.0f, 800.0f}));

    const CanvasFields fresh = CanvasFields::make(30, 20);
    EXPECT_EQ(fresh.scale, 1.0f);
    EXPECT_EQ(fresh.opacity, 1.0f);
    EXPECT_FALSE(fresh.ui_factor);
    EXPECT_FALSE(fresh.viewport_override);
    EXPECT_EQ(fresh.fonts.primary_font, primary_font());
    EXPECT_EQ(fresh.fonts.theme_fonts, nullptr);
}

}  // namespace
}  // namespace tovik
