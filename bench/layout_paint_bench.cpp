// The layout-and-paint walk over the status screen's tree (the application's view, with the full
// fixture theme) on a portrait full-HD software canvas.
//  - BM_LayoutOnly: the same walk onto a 1 × 1 canvas whose viewport is 1080 × 1920, so every
//    length, measurement, text shaping and canvas call happens and next to no pixel is written.
//  - BM_LayoutAndPaint: the walk as a frame runs it.
//  - BM_ScreenFrame: a full frame, cleared to the page colour and then walked, on the software
//    canvas (gles:0) and on the OpenGL ES one (gles:1), off-screen on Mesa's surfaceless platform
//    (llvmpipe, this machine's driver); each OpenGL ES frame waits for the driver (glFinish), so
//    its figure includes the work the driver defers. Presenting and buffer copies are not counted.
//  - The floor: the finished frame's pixels put on the canvas in one call, as a layer (blit) and
//    as a straight-alpha picture at its own size (draw_image_data).

#include <benchmark/benchmark.h>

#include "../beamlet/tests/support/screen.hpp"
#include "../tovik/tests/support/gles.hpp"
#include "fixture_theme.hpp"
#include "render/software_canvas.hpp"
#include "theme/active.hpp"

namespace {

constexpr uint32_t WIDTH = 1080;
constexpr uint32_t HEIGHT = 1920;
constexpr tovik::Rect SURFACE{0, 0, WIDTH, HEIGHT};
constexpr int64_t BYTES = int64_t{WIDTH} * HEIGHT * 4;

// The screen's tree for the surface, built once: the walk is what is measured.
const tovik::Element& screen_tree() {
    static const tovik::Element tree = [] {
        bench_support::install_fixture();
        beamlet::BeamletApp app = beamlet::test_support::screen_app();
        app.on_surface_resized(WIDTH, HEIGHT);
        return app.view();
    }();
    return tree;
}

void walk(const tovik::Element& tree, tovik::Canvas& canvas, tovik::PaintState& surface) {
    beamlet::test_support::paint_tree(tree, canvas, surface, SURFACE);
}

void BM_LayoutOnly(benchmark::State& state) {
    const tovik::Element& tree = screen_tree();
    tovik::Canvas canvas = tovik::Canvas::make_software(1, 1);
    canvas.set_viewport_override(tovik::ViewportSize{WIDTH, HEIGHT});
    tovik::PaintState surface;
    for (auto _ : state) {
        walk(tree, canvas, surface);
        benchmark::DoNotOptimize(surface.a11y_items.data());
    }
}
BENCHMARK(BM_LayoutOnly)->Unit(benchmark::kMicrosecond);

void BM_LayoutAndPaint(benchmark::State& state) {
    const tovik::Element& tree = screen_tree();
    tovik::Canvas canvas = tovik::Canvas::make_software(WIDTH, HEIGHT);
    tovik::PaintState surface;
    for (auto _ : state) {
        walk(tree, canvas, surface);
        benchmark::DoNotOptimize(canvas.software()->pixels().data());
    }
    state.SetBytesProcessed(state.iterations() * BYTES);
}
BENCHMARK(BM_LayoutAndPaint)->Unit(benchmark::kMillisecond);

void BM_ScreenFrame(benchmark::State& state) {
    const tovik::Element& tree = screen_tree();
    const bool gles = state.range(0) != 0;
    tovik::EglContext* context = gles ? &tovik::test_support::gles_context() : nullptr;
    tovik::Canvas canvas = gles ? tovik::Canvas::make_gles(context->gl(), context->es3(), WIDTH, HEIGHT)
                                : tovik::Canvas::make_software(WIDTH, HEIGHT);
    tovik::PaintState surface;
    const tovik::Color page = tovik::bg_page_color();
    auto frame = [&] {
        canvas.clear(page);
        walk(tree, canvas, surface);
        if (gles) canvas.gles()->gl()->glFinish();
    };
    frame();  // warm: glyphs, uploaded pictures, shaped runs
    for (auto _ : state) frame();
    state.SetBytesProcessed(state.iterations() * BYTES);
}
BENCHMARK(BM_ScreenFrame)->ArgName("gles")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The frame the walk paints, as a layer of the target canvas.
tovik::Canvas painted_frame(const tovik::Canvas& target) {
    tovik::Canvas frame = tovik::Canvas::new_offscreen(target, WIDTH, HEIGHT);
    tovik::PaintState surface;
    walk(screen_tree(), frame, surface);
    return frame;
}

void BM_FloorBlit(benchmark::State& state) {
    tovik::Canvas canvas = tovik::Canvas::make_software(WIDTH, HEIGHT);
    const tovik::Canvas frame = painted_frame(canvas);
    for (auto _ : state) {
        canvas.blit(frame, 0, 0, 0.0f);
        benchmark::DoNotOptimize(canvas.software()->pixels().data());
    }
    state.SetBytesProcessed(state.iterations() * BYTES);
}
BENCHMARK(BM_FloorBlit)->Unit(benchmark::kMillisecond);

void BM_FloorImage(benchmark::State& state) {
    tovik::Canvas canvas = tovik::Canvas::make_software(WIDTH, HEIGHT);
    // The frame is opaque, so its premultiplied pixels are its straight ones.
    const tovik::Canvas frame = painted_frame(canvas);
    const std::span<const uint8_t> pixels = frame.software()->pixels();
    for (auto _ : state) {
        canvas.draw_image_data(pixels, WIDTH, HEIGHT, SURFACE, 1.0f);
        benchmark::DoNotOptimize(canvas.software()->pixels().data());
    }
    state.SetBytesProcessed(state.iterations() * BYTES);
}
BENCHMARK(BM_FloorImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
