// The software canvas at the size of a portrait full-HD surface (1080 × 1920, 8 MB of pixels):
// one frame of the test scene (support/scene.hpp), and a full-surface picture drawn at its own
// size, as a straight-alpha picture (draw_image_data) and as a layer (blit). References: copying
// the same 8 MB with memcpy, the physical limit, and cairo painting the same pixels over a
// surface of the same size. Arg 0 is an opaque picture, arg 1 the same at half alpha.

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "../tovik/tests/support/scene.hpp"
#include "render/software_canvas.hpp"

namespace {

constexpr uint32_t WIDTH = 1080;
constexpr uint32_t HEIGHT = 1920;
constexpr size_t BYTES = size_t{WIDTH} * HEIGHT * 4;

// A wallpaper cropped for the surface, before it is scaled to it.
constexpr uint32_t CROP_WIDTH = 720;
constexpr uint32_t CROP_HEIGHT = 1280;

// Straight-alpha RGBA: soft stripes, opaque or at half alpha.
std::vector<uint8_t> picture(bool translucent, uint32_t width = WIDTH, uint32_t height = HEIGHT) {
    std::vector<uint8_t> pixels(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (size_t{y} * width + x) * 4;
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>((x + y) / 4);
            p[2] = static_cast<uint8_t>(y * 255 / height);
            p[3] = translucent ? 128 : 255;
        }
    }
    return pixels;
}

void BM_SceneFrame(benchmark::State& state) {
    tovik::Canvas canvas = tovik::Canvas::make_software(WIDTH, HEIGHT);
    for (auto _ : state) {
        tovik::test_support::draw_scene(canvas);
        benchmark::DoNotOptimize(canvas.software()->pixels().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES));
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);

void BM_DrawImageData(benchmark::State& state) {
    const std::vector<uint8_t> pixels = picture(state.range(0) != 0);
    tovik::SoftwareCanvas canvas(WIDTH, HEIGHT);
    canvas.clear({0.2f, 0.3f, 0.4f, 1.0f});
    for (auto _ : state) {
        canvas.draw_image_data(pixels, WIDTH, HEIGHT, {0, 0, WIDTH, HEIGHT}, 1.0f);
        benchmark::DoNotOptimize(canvas.pixels().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES));
}
BENCHMARK(BM_DrawImageData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The wallpaper case: a 720 × 1280 picture scaled up to the surface, bilinear.
void BM_DrawImageDataScaled(benchmark::State& state) {
    const std::vector<uint8_t> pixels = picture(state.range(0) != 0, CROP_WIDTH, CROP_HEIGHT);
    tovik::SoftwareCanvas canvas(WIDTH, HEIGHT);
    canvas.clear({0.2f, 0.3f, 0.4f, 1.0f});
    for (auto _ : state) {
        canvas.draw_image_data(pixels, CROP_WIDTH, CROP_HEIGHT, {0, 0, WIDTH, HEIGHT}, 1.0f);
        benchmark::DoNotOptimize(canvas.pixels().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES));
}
BENCHMARK(BM_DrawImageDataScaled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BlitLayer(benchmark::State& state) {
    const std::vector<uint8_t> pixels = picture(state.range(0) != 0);
    tovik::SoftwareCanvas canvas(WIDTH, HEIGHT);
    canvas.clear({0.2f, 0.3f, 0.4f, 1.0f});
    tovik::SoftwareCanvas layer = tovik::SoftwareCanvas::new_offscreen(canvas, WIDTH, HEIGHT);
    layer.draw_image_data(pixels, WIDTH, HEIGHT, {0, 0, WIDTH, HEIGHT}, 1.0f);
    for (auto _ : state) {
        canvas.blit(layer, 0, 0);
        benchmark::DoNotOptimize(canvas.pixels().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES));
}
BENCHMARK(BM_BlitLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t> source = picture(false);
    std::vector<uint8_t> destination(BYTES);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), BYTES);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Cairo over the same pixels, premultiplied into its own format beforehand; scaled like the
// wallpaper when `scaled`, bilinear.
void cairo_paint_bench(benchmark::State& state, bool scaled) {
    const uint32_t width = scaled ? CROP_WIDTH : WIDTH, height = scaled ? CROP_HEIGHT : HEIGHT;
    tovik::SoftwareCanvas layer(width, height);
    layer.draw_image_data(picture(state.range(0) != 0, width, height), width, height,
                          {0, 0, static_cast<float>(width), static_cast<float>(height)}, 1.0f);
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, WIDTH, HEIGHT);
    // ARGB32 is blue, green, red, alpha in memory.
    layer.copy_to_buffer({cairo_image_surface_get_data(source), size_t{width} * height * 4}, true);
    cairo_surface_mark_dirty(source);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 0.4, 0.3, 0.2);
    cairo_paint(cr);
    if (scaled) cairo_scale(cr, double{WIDTH} / width, double{HEIGHT} / height);
    for (auto _ : state) {
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES));
}
void BM_CairoPaint(benchmark::State& state) { cairo_paint_bench(state, false); }
BENCHMARK(BM_CairoPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CairoPaintScaled(benchmark::State& state) { cairo_paint_bench(state, true); }
BENCHMARK(BM_CairoPaintScaled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
