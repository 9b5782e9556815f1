// One full frame of Beamlet's status screen (the application's view over the fixture theme) at
// 1080 × 1920 on both canvases in one run: cleared to the page colour, then the whole
// layout-and-paint walk. The OpenGL ES canvas draws off-screen on Mesa's surfaceless platform
// (llvmpipe, this machine's driver) and each of its frames waits for the driver (glFinish), so
// the figure includes the work it defers; presenting and the buffer copy are not counted.

#include <benchmark/benchmark.h>

#include "../beamlet/tests/support/screen.hpp"
#include "../tovik/tests/support/gles.hpp"
#include "fixture_theme.hpp"
#include "render/setup.hpp"
#include "theme/active.hpp"

namespace {

constexpr uint32_t WIDTH = 1080;
constexpr uint32_t HEIGHT = 1920;

const tovik::Element& screen_tree() {
    static const tovik::Element tree = [] {
        bench_support::install_fixture();
        beamlet::BeamletApp app = beamlet::test_support::screen_app();
        app.on_surface_resized(WIDTH, HEIGHT);
        return app.view();
    }();
    return tree;
}

void BM_ScreenFrame(benchmark::State& state) {
    const tovik::Element& tree = screen_tree();
    const bool gles = state.range(0) != 0;
    tovik::EglContext* context = gles ? &tovik::test_support::gles_context() : nullptr;
    tovik::Canvas canvas = gles ? tovik::Canvas::make_gles(context->gl(), context->es3(), WIDTH, HEIGHT)
                                : tovik::Canvas::make_software(WIDTH, HEIGHT);
    tovik::SurfaceState surface = tovik::new_surface_state(tovik::PendingLayer{}, "", 0.0f);
    const tovik::Color page = tovik::bg_page_color();
    auto frame = [&] {
        canvas.clear(page);
        beamlet::test_support::paint_tree(tree, canvas, surface, {0, 0, WIDTH, HEIGHT});
        if (gles) canvas.gles()->gl()->glFinish();
    };
    frame();  // warm: glyphs, uploaded pictures, shaped runs
    for (auto _ : state) frame();
}
BENCHMARK(BM_ScreenFrame)->ArgName("gles")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
