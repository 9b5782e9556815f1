// The public header alone reaches what the application and the toolkit's own parts call of the
// theme, its assets, the translations, the canvas and its text, and the element tree.

#include "tovik.hpp"

#include <gtest/gtest.h>

namespace {

// The calls of the theme, its assets and the translations, checked when this file compiles.
static_assert(requires(std::string_view name, tovik::Color color, const tovik::SlotMap& slots) {
    // The calls are only type-checked and never run, so installing or switching a theme here
    // changes nothing. Outside a template a call that does not fit is a compile error in its own
    // right, which names the offending line.
    tovik::active_theme();
    tovik::install_default_theme(tovik::ThemeMode::Light);
    tovik::set_theme_mode(tovik::ThemeMode::Dark);
    tovik::set_active_theme(tovik::Theme{});
    tovik::palette_from_slots(slots);
    tovik::active_palette();
    tovik::active_surface(name);
    tovik::surface_shadow_extent(name);
    tovik::bg_page_color();
    tovik::surface_alt_color();
    tovik::text_primary_color();
    tovik::text_primary_alpha_6();
    tovik::text_primary_alpha_12();
    tovik::text_secondary_color();
    tovik::accent_color();
    tovik::accent_translucent_color();
    tovik::divider_color();
    tovik::focus_ring_color();
    tovik::window_control_icon_color();
    tovik::active_theme_fonts();
    tovik::cached_icon(name, 24u);
    tovik::tint_icon(std::span<const uint8_t>{}, color);
    tovik::branding_logo(64u);
    tovik::branding_wallpaper(name);
    tovik::current_language();
    tovik::translate(name, name);
});
// Holds only while the enum is declared with a one-byte underlying type; a scoped enum without one
// takes the size of int.
static_assert(sizeof(tovik::ThemeMode) == 1);
static_assert(sizeof(tovik::BlendMode) == 1);

TEST(PublicHeader, OffersTheThemeAssetTypes) {
    // A const object without an initialiser compiles only if its type gives its members defaults,
    // so these two lines check that as well.
    [[maybe_unused]] const tovik::ImageData image;
    [[maybe_unused]] const tovik::SurfaceStyle style;
    const tovik::Wallpaper wallpaper{tovik::ImageData()};
    // Cropping an empty image to nothing has to give an empty image.
    EXPECT_EQ(wallpaper.cropped(0, 0).width(), 0u);
}

TEST(PublicHeader, OffersTheCanvasTextAndElementCalls) {
    // The width equals fluid_reference_width, which is why the responsive sizes below come back
    // unscaled, 24 for 24. With another width those numbers would change.
    tovik::Canvas canvas = tovik::Canvas::make_software(412, 800);
    canvas.set_theme_fonts(nullptr);
    EXPECT_EQ(canvas.scale(), 1.0f);
    EXPECT_EQ(canvas.theme_fonts(), nullptr);
    const tovik::ShapingFont& font = canvas.primary_font();
    EXPECT_TRUE(font->line_metrics(16.0f).has_value());
    EXPECT_GT(font->glyph_advance(font->glyph_index(U'a'), 16.0f), 0.0f);
    // An unknown family falls back to the primary font.
    EXPECT_EQ(canvas.font_for_family("none", 400, tovik::FontStyle::Normal), font);
    EXPECT_GT(canvas.measure_text("Status", 16.0f), 0.0f);
    // When nothing fits, the result is empty and not a lone ellipsis.
    EXPECT_EQ(canvas.truncate_to_width("Status", 16.0f, 0.0f), "");
    // Half of the canvas width: 50 percent of 412 is 206.
    EXPECT_EQ(canvas.resolve_length(tovik::Length{.unit = tovik::LengthUnit::Vw, .value = 50}), 206.0f);
    // Multiplied by the text scale at run time, so the check does not depend on that scale being
    // 1.
    EXPECT_EQ(canvas.resolve_text_length(tovik::Length{.value = 12}), 12.0f * tovik::text_scale());
    EXPECT_EQ(canvas.responsive_px(24.0f), 24.0f);
    EXPECT_EQ(canvas.responsive_text_px(24.0f), 24.0f);
    EXPECT_FALSE(tovik::fixed_default_sizes());
    EXPECT_EQ(tovik::fluid_reference_width, 412.0f);

    tovik::Canvas layer = tovik::Canvas::new_offscreen(canvas, 10, 10);
    layer.resize(20, 20);
    layer.clear(tovik::Color{0, 0, 0, 0});
    const tovik::Rect rects[] = {{0, 0, 5, 5}};
    layer.clear_rects(rects);
    layer.set_clip_rects(rects);
    EXPECT_EQ(layer.clip_rects().size(), 1u);
    layer.clear_clip();
    layer.fill_rounded_rect({0, 0, 4, 4}, tovik::Color{1, 0, 0, 1}, tovik::CornerRadii::all(1));
    layer.stroke_rounded_rect({0, 0, 4, 4}, tovik::Color{1, 0, 0, 1}, {}, 1.0f);
    layer.draw_line(tovik::Color{1, 0, 0, 1}, 0, 0, 4, 4, 1.0f);
    layer.draw_text("a", tovik::Color{1, 0, 0, 1}, 0, 10, 8.0f);
    // One pixel of four bytes, matching the 1 by 1 size passed below.
    const uint8_t pixel[] = {1, 2, 3, 4};
    layer.draw_image_data(pixel, 1, 1, {0, 0, 2, 2}, 1.0f);
    canvas.blit(layer, 0, 0, 0.0f);
    // Four bytes per pixel at scale 1, so 412 * 800 * 4 = 1,318,400 bytes.
    std::vector<uint8_t> copy(412 * 800 * 4);
    canvas.software()->copy_to_buffer(copy, true);

    const tovik::Element view = tovik::Element::Column{.children = {tovik::Element::Text{.text = "hi"}}};
    // Pins Column as the fifth alternative, counted from zero; reordering the element kinds breaks
    // this.
    EXPECT_EQ(view.index(), 4u);
    EXPECT_FALSE(tovik::Msg().has_value());
}

}  // namespace
