// Text and pictures on both canvases at 1080 × 1920, the OpenGL ES one off-screen on Mesa's
// surfaceless platform (llvmpipe): a line of 40 characters with its glyphs already rasterised
// (atlas or glyph cache warm), and a wallpaper-sized picture drawn over the whole canvas, kept
// as an uploaded texture (an ImageData) or uploaded again at every draw (borrowed bytes). Each
// OpenGL ES iteration waits for the driver (glFinish), so the figures include the work it defers;
// they are wall-clock times, since llvmpipe draws on threads of its own.

#include <benchmark/benchmark.h>

#include "canvas.hpp"
#include "render/software_canvas.hpp"
#include "theme/assets.hpp"
#include "../tovik/tests/support/gles.hpp"
#include "../tovik/tests/support/scene.hpp"

namespace {

using tovik::Canvas;

constexpr uint32_t WIDTH = 1080;
constexpr uint32_t HEIGHT = 1920;
constexpr tovik::Rect SURFACE{0, 0, WIDTH, HEIGHT};
constexpr tovik::Color INK{0.12f, 0.14f, 0.2f, 1};
constexpr const char* LINE = "http://192.168.100.200:8080 — Beamlet ok";

Canvas make(bool gles) {
    if (!gles) return Canvas::make_software(WIDTH, HEIGHT);
    tovik::EglContext& context = tovik::test_support::gles_context();
    return Canvas::make_gles(context.gl(), context.es3(), WIDTH, HEIGHT);
}

template <typename Draw>
void run(benchmark::State& state, Canvas& canvas, Draw draw) {
    const tovik::GlesCanvas* gles = canvas.gles();
    draw();  // warm: glyphs, textures
    if (gles != nullptr) gles->gl()->glFinish();
    for (auto _ : state) {
        draw();
        if (gles != nullptr) gles->gl()->glFinish();
    }
}

void BM_TextLine(benchmark::State& state) {
    Canvas canvas = make(state.range(0) != 0);
    run(state, canvas, [&] { canvas.draw_text(LINE, INK, 40, 400, 24); });
}
BENCHMARK(BM_TextLine)->ArgName("gles")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

const tovik::ImageData& wallpaper() {
    static const tovik::ImageData image(tovik::test_support::checker_picture(WIDTH, HEIGHT, 60), WIDTH, HEIGHT);
    return image;
}

void BM_Wallpaper(benchmark::State& state) {
    Canvas canvas = make(state.range(0) != 0);
    run(state, canvas, [&] { canvas.draw_image_data(wallpaper(), WIDTH, HEIGHT, SURFACE, 1.0f); });
}
BENCHMARK(BM_Wallpaper)->ArgName("gles")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WallpaperBorrowed(benchmark::State& state) {
    Canvas canvas = make(true);
    run(state, canvas, [&] { canvas.draw_image_data(wallpaper().pixels(), WIDTH, HEIGHT, SURFACE, 1.0f); });
}
BENCHMARK(BM_WallpaperBorrowed)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
