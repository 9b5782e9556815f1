// What the GLES canvas's shapes cost on a 1080 × 1920 canvas, off-screen on Mesa's surfaceless
// platform: a card-sized solid fill as the reference, the same card filled with a gradient (its
// table rebuilt on every fill, its texture cached), its outer shadow and its inset shadows with
// the default and the overlay blend (which copies the canvas under the card first); a long
// diagonal line as one quad next to the same line laid as one small square per pixel of length;
// and the whole scene table of the golden-image test. What a key costs a surface that keeps its
// frame: the copy of the whole canvas that puts every frame on the window, next to the repaint
// of one text edit's band. Each iteration waits for the driver (glFinish), so the figures
// include the work it defers.

#include <cmath>
#include <span>

#include <benchmark/benchmark.h>

#include "egl_context.hpp"
#include "gles_render/gles_canvas.hpp"
#include "../tovik/tests/support/gles.hpp"
#include "../tovik/tests/support/gles_scene.hpp"

namespace {

using tovik::Color;
using tovik::CornerRadii;
using tovik::GlesCanvas;
using tovik::Rect;

constexpr uint32_t WIDTH = 1080;
constexpr uint32_t HEIGHT = 1920;
constexpr Rect CARD{40, 300, 1000, 600};
constexpr Color INK{0.12f, 0.14f, 0.2f, 1};

tovik::EglContext& context() { return tovik::test_support::gles_context(); }

GlesCanvas surface() { return GlesCanvas(context().gl(), context().es3(), WIDTH, HEIGHT); }

template <typename Draw>
void run(benchmark::State& state, GlesCanvas& canvas, Draw draw) {
    const tovik::Gl& gl = *canvas.gl();
    draw();  // warm: programs, tables, snapshot
    gl.glFinish();
    for (auto _ : state) {
        draw();
        gl.glFinish();
    }
}

void BM_SolidCard(benchmark::State& state) {
    GlesCanvas canvas = surface();
    run(state, canvas, [&] { canvas.fill_rounded_rect(CARD, INK, CornerRadii::all(24)); });
}
BENCHMARK(BM_SolidCard)->Unit(benchmark::kMicrosecond);

void BM_LinearGradientCard(benchmark::State& state) {
    GlesCanvas canvas = surface();
    const tovik::Paint::Linear gradient{
        .stops = {{0, {0.9f, 0.1f, 0.1f, 1}}, {0.6f, {0.1f, 0.2f, 0.9f, 1}}, {1, {1, 1, 1, 1}}}, .angle_deg = 135};
    run(state, canvas, [&] { canvas.fill_linear_gradient(CARD, gradient, CornerRadii::all(24)); });
}
BENCHMARK(BM_LinearGradientCard)->Unit(benchmark::kMicrosecond);

void BM_OuterShadowCard(benchmark::State& state) {
    GlesCanvas canvas = surface();
    const tovik::Shadow shadow{.offset = {0, 8}, .blur = 24, .spread = 2, .color = {0, 0, 0, 0.3f}};
    run(state, canvas, [&] { canvas.draw_outer_shadow(CARD, shadow, CornerRadii::all(24)); });
}
BENCHMARK(BM_OuterShadowCard)->Unit(benchmark::kMicrosecond);

void BM_InsetShadowCard(benchmark::State& state) {
    GlesCanvas canvas = surface();
    const tovik::Shadow shadow{.offset = {0, 4}, .blur = 12, .color = {0.9f, 0.2f, 0.2f, 0.8f},
                               .blend = static_cast<tovik::BlendMode>(state.range(0))};
    canvas.clear({0.55f, 0.7f, 0.85f, 1});
    run(state, canvas, [&] { canvas.draw_inset_shadow(CARD, shadow, CornerRadii::all(24)); });
}
BENCHMARK(BM_InsetShadowCard)
    ->Arg(static_cast<int>(tovik::BlendMode::Normal))
    ->Arg(static_cast<int>(tovik::BlendMode::Overlay))
    ->Unit(benchmark::kMicrosecond);

// From (40, 40) to (1040, 1880): about 2094 pixels long.
constexpr float X0 = 40, Y0 = 40, X1 = 1040, Y1 = 1880;

void BM_LongLine(benchmark::State& state) {
    GlesCanvas canvas = surface();
    run(state, canvas, [&] { canvas.draw_line(INK, X0, Y0, X1, Y1, 2); });
}
BENCHMARK(BM_LongLine)->Unit(benchmark::kMicrosecond);

// The same line as one 2 × 2 square per pixel of its length.
void BM_LongLineAsSquares(benchmark::State& state) {
    GlesCanvas canvas = surface();
    const float dx = X1 - X0, dy = Y1 - Y0, length = std::hypot(dx, dy);
    run(state, canvas, [&] {
        for (float i = 0; i < length; i += 1) {
            const float t = i / length;
            canvas.fill_rounded_rect({X0 + t * dx - 1, Y0 + t * dy - 1, 2, 2}, INK, {});
        }
    });
}
BENCHMARK(BM_LongLineAsSquares)->Unit(benchmark::kMicrosecond);

void BM_SceneTable(benchmark::State& state) {
    GlesCanvas canvas(context().gl(), context().es3(), tovik::test_support::GLES_SCENE_WIDTH,
                      tovik::test_support::GLES_SCENE_HEIGHT);
    run(state, canvas, [&] { tovik::test_support::draw_gles_scene(canvas); });
}
BENCHMARK(BM_SceneTable)->Unit(benchmark::kMicrosecond);

// The window exists only on a compositor: the canvas is copied onto another of the same size
// through one textured quad, as present() copies it onto the window after every frame.
void BM_WholeSurfaceCopy(benchmark::State& state) {
    GlesCanvas frame = surface();
    frame.fill_rounded_rect(CARD, INK, CornerRadii::all(24));
    GlesCanvas window = surface();
    run(state, window, [&] { window.blit(frame, 0, 0, 0.0f); });
}
BENCHMARK(BM_WholeSurfaceCopy)->Unit(benchmark::kMicrosecond);

// A key's repaint of a full-width text edit's band: clipped to it, cleared, the page behind, the
// field with its focus ring and the typed line.
void BM_EditBandClear(benchmark::State& state) {
    GlesCanvas canvas = surface();
    const Rect band{37, 377, 1006, 86}, field{40, 380, 1000, 80};
    const Color page{0.96f, 0.96f, 0.97f, 1}, accent{0.2f, 0.4f, 0.9f, 1};
    run(state, canvas, [&] {
        canvas.set_clip_rects(std::span(&band, 1));
        canvas.clear_rects(canvas.clip_rects());
        canvas.clear(page);
        canvas.fill_rounded_rect(field, {1, 1, 1, 1}, CornerRadii::all(12));
        canvas.stroke_rounded_rect(field, accent, CornerRadii::all(12), 2);
        canvas.draw_text("abcdefghijklmnopqrstuvwxyzabcdefgh", INK, 64, 432, 28);
        canvas.clear_clip();
    });
}
BENCHMARK(BM_EditBandClear)->Unit(benchmark::kMicrosecond);

// Twenty small fills, all on one canvas (0) or turn about on it and on a layer (1): what moving
// between framebuffers costs the driver, which flushes the drawing of the one it leaves.
void BM_FramebufferSwitches(benchmark::State& state) {
    GlesCanvas canvas = surface();
    GlesCanvas layer = GlesCanvas::new_offscreen(canvas, 840, 600);
    const bool switching = state.range(0) != 0;
    run(state, canvas, [&] {
        for (int k = 0; k < 20; ++k) {
            GlesCanvas& target = switching && k % 2 == 1 ? layer : canvas;
            target.fill_rounded_rect({40.0f + 10.0f * static_cast<float>(k), 40, 60, 40}, INK, CornerRadii::all(6));
        }
    });
}
BENCHMARK(BM_FramebufferSwitches)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
