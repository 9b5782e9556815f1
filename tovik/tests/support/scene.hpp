#pragma once
// A small scene that exercises every drawing operation of a canvas: rounded and stroked
// rectangles, lines, clipped text in Latin and Arabic script, a picture scaled up and another
// scaled down, and a translucent layer blitted through a clip. It is laid out on a 240 × 320
// grid scaled to the canvas, so the golden-image test and the benchmark draw the same scene.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "canvas.hpp"

namespace tovik::test_support {

// Straight-alpha RGBA: a colour ramp under a checker of translucent squares.
inline std::vector<uint8_t> checker_picture(uint32_t width, uint32_t height, uint32_t cell) {
    std::vector<uint8_t> pixels(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (size_t{y} * width + x) * 4;
            const bool dark = (x / cell + y / cell) % 2 == 1;
            p[0] = static_cast<uint8_t>(255 * x / std::max(1u, width - 1));
            p[1] = static_cast<uint8_t>(dark ? 40 : 200);
            p[2] = static_cast<uint8_t>(255 * y / std::max(1u, height - 1));
            p[3] = dark ? 160 : 255;
        }
    }
    return pixels;
}

// Opaque concentric rings, which show how a picture is filtered when it is scaled down.
inline std::vector<uint8_t> ring_picture(uint32_t size) {
    std::vector<uint8_t> pixels(size_t{size} * size * 4);
    const float centre = static_cast<float>(size) / 2.0f;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            const float r = std::hypot(static_cast<float>(x) + 0.5f - centre, static_cast<float>(y) + 0.5f - centre);
            const float wave = 0.5f + 0.5f * std::cos(r * 0.35f);
            uint8_t* p = pixels.data() + (size_t{y} * size + x) * 4;
            p[0] = static_cast<uint8_t>(30 + 200 * wave);
            p[1] = static_cast<uint8_t>(90 + 100 * (1.0f - wave));
            p[2] = 160;
            p[3] = 255;
        }
    }
    return pixels;
}

inline void draw_scene(Canvas& canvas) {
    const float u = std::min(static_cast<float>(canvas.width()) / 240.0f, static_cast<float>(canvas.height()) / 320.0f);
    auto box = [u](float x, float y, float w, float h) { return Rect{x * u, y * u, w * u, h * u}; };
    const Color ink{0.12f, 0.14f, 0.2f, 1.0f};
    const Color accent{0.15f, 0.45f, 0.9f, 1.0f};

    canvas.clear({0.93f, 0.945f, 0.965f, 1.0f});
    canvas.fill_rounded_rect(box(12, 12, 216, 120), {1, 1, 1, 1}, CornerRadii::all(16 * u));
    canvas.stroke_rounded_rect(box(12, 12, 216, 120), {0.7f, 0.74f, 0.8f, 1.0f}, CornerRadii::all(16 * u), 1.5f * u);
    canvas.fill_rounded_rect(box(24, 26, 96, 28), accent, CornerRadii::all(99 * u));  // a stadium
    canvas.fill_rounded_rect(box(132, 24, 84, 40), {0.95f, 0.55f, 0.1f, 0.7f}, {0, 20 * u, 4 * u, 12 * u});
    canvas.draw_line(ink, 24 * u, 66 * u, 216 * u, 76 * u, 2 * u);
    canvas.draw_line(accent, 24 * u, 80 * u, 216 * u, 80 * u, 1 * u);

    // Two clip rectangles cut through both lines of text.
    const Rect clip[] = {box(20, 84, 110, 38), box(130, 106, 34, 22)};
    canvas.set_clip_rects(clip);
    canvas.draw_text("Beamlet status 42", ink, 24 * u, 100 * u, 15 * u);
    canvas.draw_text("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", accent, 96 * u,
                     121 * u, 17 * u);  // مرحبا بالعالم
    canvas.clear_clip();

    static const std::vector<uint8_t> checker = checker_picture(12, 12, 3);
    static const std::vector<uint8_t> rings = ring_picture(192);
    canvas.draw_image_data(checker, 12, 12, box(16, 142, 96, 96), 1.0f);         // scaled up 8×
    canvas.draw_image_data(rings, 192, 192, box(132, 150, 48, 48), 0.85f);       // scaled down 4×
    canvas.draw_image_data(rings, 192, 192, box(186.4f, 150.6f, 40, 40), 1.0f);  // rounded to whole pixels

    Canvas layer = Canvas::new_offscreen(canvas, static_cast<uint32_t>(120 * u), static_cast<uint32_t>(60 * u));
    layer.fill_rounded_rect({0, 0, 120 * u, 60 * u}, {0.08f, 0.12f, 0.24f, 0.6f}, CornerRadii::all(12 * u));
    layer.draw_text("Layer", {1, 1, 1, 1}, 14 * u, 38 * u, 20 * u);
    const Rect layer_clip[] = {box(0, 250, 170, 70)};
    canvas.set_clip_rects(layer_clip);
    canvas.blit(layer, static_cast<int32_t>(90 * u), static_cast<int32_t>(244 * u), 0.0f);
    canvas.clear_clip();
}

}  // namespace tovik::test_support
