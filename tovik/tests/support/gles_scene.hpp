#pragma once
// A table of scenes for the GLES canvas's shapes, gradients and shadows, one cell each on a grid
// of 6 columns of 80 × 72 pixels: rounded rectangles with every kind of radii, strokes and lines,
// clipped fills, each gradient kind in each interpolation space, outer shadows and inset shadows
// with each blend mode, and a layer blitted with a fade. The golden-image test and the benchmark
// draw the same table.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gles_render/gles_canvas.hpp"
#include "png.hpp"

namespace tovik::test_support {

inline constexpr uint32_t GLES_SCENE_COLUMNS = 6, GLES_SCENE_ROWS = 5;
inline constexpr uint32_t GLES_SCENE_CELL_WIDTH = 80, GLES_SCENE_CELL_HEIGHT = 72;
inline constexpr uint32_t GLES_SCENE_WIDTH = GLES_SCENE_COLUMNS * GLES_SCENE_CELL_WIDTH;
inline constexpr uint32_t GLES_SCENE_HEIGHT = GLES_SCENE_ROWS * GLES_SCENE_CELL_HEIGHT;

// Draws the table on a canvas of GLES_SCENE_WIDTH × GLES_SCENE_HEIGHT. Every pixel ends opaque
// but those of the hole that clear_rects makes, which are transparent black, so premultiplied and
// straight colour are the same bytes.
inline void draw_gles_scene(GlesCanvas& canvas) {
    const Color paper{0.95f, 0.95f, 0.93f, 1}, ink{0.12f, 0.14f, 0.2f, 1}, accent{0.15f, 0.45f, 0.9f, 1};
    const Color warm{0.95f, 0.55f, 0.1f, 1}, card_colour{0.55f, 0.7f, 0.85f, 1};
    // The card of a cell, in canvas pixels.
    auto cell = [](uint32_t column, uint32_t row, float x, float y, float w, float h) {
        return Rect{static_cast<float>(column * GLES_SCENE_CELL_WIDTH) + x,
                    static_cast<float>(row * GLES_SCENE_CELL_HEIGHT) + y, w, h};
    };
    auto card = [&](uint32_t column, uint32_t row) { return cell(column, row, 12, 12, 56, 48); };

    canvas.clear_clip();
    canvas.clear(paper);

    // Row 0: rounded rectangles.
    const CornerRadii radii[] = {{}, CornerRadii::all(10), {0, 20, 4, 12}, {0, 0, 18, 0}, CornerRadii::all(99),
                                 CornerRadii::all(0.5f)};
    for (uint32_t column = 0; column < 6; ++column) canvas.fill_rounded_rect(card(column, 0), accent, radii[column]);

    // Row 1: strokes and lines.
    canvas.stroke_rounded_rect(card(0, 1), ink, {}, 1);
    canvas.stroke_rounded_rect(card(1, 1), ink, CornerRadii::all(12), 3);
    canvas.stroke_rounded_rect(card(2, 1), {0.9f, 0.2f, 0.3f, 0.7f}, {0, 20, 4, 12}, 6);
    const Rect lines = card(3, 1);
    canvas.draw_line(ink, lines.x, lines.y, lines.x + lines.width, lines.y + lines.height, 2);
    canvas.draw_line(accent, lines.x, lines.y + lines.height, lines.x + lines.width, lines.y, 1);
    canvas.draw_line(warm, lines.x, lines.y + 24, lines.x + lines.width, lines.y + 24, 3);
    const Rect steep = card(4, 1);
    for (int i = 0; i < 5; ++i)
        canvas.draw_line(ink, steep.x + 4.0f + 12.0f * static_cast<float>(i), steep.y, steep.x + 10.0f * static_cast<float>(i),
                         steep.y + steep.height, 0.5f + static_cast<float>(i));
    const Rect fading = card(5, 1);
    GlesCanvas layer = GlesCanvas::new_offscreen(canvas, static_cast<uint32_t>(fading.width),
                                                 static_cast<uint32_t>(fading.height));
    layer.clear(warm);
    layer.fill_rounded_rect({8, 8, 40, 32}, ink, CornerRadii::all(8));
    canvas.blit(layer, static_cast<int32_t>(fading.x), static_cast<int32_t>(fading.y), 24);

    // Row 2: clips. Two rectangles clip to their bounding box; one off the canvas clips away
    // everything; a fill cut by a clip inside the shape.
    const Rect apart[] = {cell(0, 2, 8, 8, 16, 16), cell(0, 2, 56, 48, 16, 16)};
    canvas.set_clip_rects(apart);
    canvas.fill_rounded_rect(cell(0, 2, 0, 0, 80, 72), warm, {});
    const Rect off_canvas[] = {{-50, -50, 10, 10}};
    canvas.set_clip_rects(off_canvas);
    canvas.fill_rounded_rect(card(1, 2), ink, {});
    const Rect half[] = {cell(2, 2, 0, 0, 40, 72)};
    canvas.set_clip_rects(half);
    canvas.fill_rounded_rect(card(2, 2), accent, CornerRadii::all(16));
    const Rect fractional[] = {cell(3, 2, 20.5f, 20.5f, 39, 31)};
    canvas.set_clip_rects(fractional);
    canvas.fill_linear_gradient(card(3, 2), {.stops = {{0, warm}, {1, accent}}, .angle_deg = 90}, {});
    canvas.clear_clip();
    canvas.fill_rounded_rect(cell(4, 2, 12, 12, 56, 48), ink, CornerRadii::all(6));
    const Rect cleared[] = {cell(4, 2, 24, 24, 32, 24)};
    canvas.clear_rects(cleared);  // a transparent hole, the paper gone too
    canvas.set_opacity(0.5f);
    canvas.fill_rounded_rect(card(5, 2), ink, CornerRadii::all(10));
    canvas.set_opacity(1);

    // Row 3: gradients, linear then radial, in each interpolation space.
    const ColorSpace spaces[] = {ColorSpace::Srgb, ColorSpace::LinearRgb, ColorSpace::Oklab};
    const std::vector<ColorStop> stops = {{0, {0.9f, 0.1f, 0.1f, 1}}, {0.6f, {0.1f, 0.2f, 0.9f, 1}}, {1, {1, 1, 1, 1}}};
    for (uint32_t i = 0; i < 3; ++i) {
        canvas.fill_linear_gradient(card(i, 3), {.stops = stops, .angle_deg = 135, .space = spaces[i]},
                                    CornerRadii::all(8));
        canvas.fill_radial_gradient(card(3 + i, 3),
                                    {.stops = stops, .center = {0.35f, 0.7f}, .radius = 0.6f, .space = spaces[i]},
                                    CornerRadii::all(24));
    }

    // Row 4: an outer shadow, then inset shadows in each blend mode over the same card.
    const Rect lifted = cell(0, 4, 16, 12, 48, 40);
    canvas.draw_outer_shadow(lifted, {.offset = {3, 5}, .blur = 10, .spread = 1, .color = {0, 0, 0, 0.6f}},
                             CornerRadii::all(8));
    canvas.fill_rounded_rect(lifted, {1, 1, 1, 1}, CornerRadii::all(8));
    const BlendMode modes[] = {BlendMode::Normal, BlendMode::PlusLighter, BlendMode::Overlay, BlendMode::Multiply,
                               BlendMode::Screen};
    const Color shadow_colours[] = {{0, 0, 0, 0.7f}, {0.5f, 0.3f, 0.1f, 1}, {0.9f, 0.2f, 0.2f, 1},
                                    {0.2f, 0.4f, 0.2f, 1}, {0.6f, 0.2f, 0.6f, 1}};
    for (uint32_t i = 0; i < 5; ++i) {
        const Rect inset = card(1 + i, 4);
        canvas.fill_rounded_rect(inset, card_colour, CornerRadii::all(10));
        canvas.draw_inset_shadow(inset, {.offset = {4, 6}, .blur = 8, .spread = 1, .color = shadow_colours[i],
                                         .blend = modes[i]},
                                 CornerRadii::all(10));
    }
}

// The reference picture of the table, reviewed by eye.
inline const std::filesystem::path GLES_SCENE_REFERENCE =
    std::filesystem::path(TOVIK_SOURCE_DIR) / "tovik/tests/fixtures/gles_render/gles_scenes.png";

// Empty when the pixels (rows from the top) match the reference, else what differs; this run's
// picture is then written as `name`.png in the temporary directory.
inline std::string gles_scene_mismatch(const std::vector<uint8_t>& pixels, const std::string& name) {
    return golden_mismatch(pixels, GLES_SCENE_WIDTH, GLES_SCENE_HEIGHT, GLES_SCENE_REFERENCE, name);
}

}  // namespace tovik::test_support
