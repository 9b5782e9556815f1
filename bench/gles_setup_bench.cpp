// What the GLES canvas costs to make, off-screen on Mesa's surfaceless platform: the vertex
// objects of a context (made once per context; a copy of the entry-point table stands for a new
// context here), every program of a context (each is made at its first use, so a first frame pays
// for the few it draws with), a surface-sized canvas once they exist, and a layer with its
// framebuffer and glyph atlas, next to a software layer of the same size. Each iteration waits for
// the driver (glFinish), so the figures include the work it defers.

#include <memory>

#include <benchmark/benchmark.h>

#include "egl_context.hpp"
#include "gles_render/gles_canvas.hpp"
#include "render/software_canvas.hpp"

namespace {

constexpr uint32_t WIDTH = 1080;
constexpr uint32_t HEIGHT = 1920;
constexpr uint32_t LAYER_HEIGHT = 600;  // a scroll viewport under a header

tovik::EglContext& context() {
    static const std::shared_ptr<tovik::EglContext> made = [] {
        auto context = tovik::EglContext::create_surfaceless();
        if (!context) throw std::runtime_error(context.error().to_string());
        return *context;
    }();
    return *made;
}

void BM_VertexObjects(benchmark::State& state) {
    const tovik::Gl& gl = *context().gl();
    for (auto _ : state) {
        auto table = std::make_shared<const tovik::Gl>(gl);
        benchmark::DoNotOptimize(tovik::gles_render::shared_objects(table));
        gl.glFinish();
    }
}
BENCHMARK(BM_VertexObjects)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_EveryProgram(benchmark::State& state) {
    const tovik::Gl& gl = *context().gl();
    for (auto _ : state) {
        const auto shared = tovik::gles_render::shared_objects(std::make_shared<const tovik::Gl>(gl));
        const tovik::gles_render::Programs& p = shared->programs;
        for (GLuint id : {p.rect_program().id, p.texture_program().id, p.glyph_program().id, p.coverage_program().id,
                          p.copy_program().id, p.fade_program().id, p.linear_gradient_program().id,
                          p.radial_gradient_program().id, p.shadow_program().id, p.inset_shadow_program().id,
                          p.inset_overlay_program().id, p.blur_program().id, p.blur_masked_program().id,
                          p.blur_fast_program().id, p.blur_masked_fast_program().id, p.layer_mask_program().id})
            benchmark::DoNotOptimize(id);
        gl.glFinish();
    }
}
// Programs are never deleted, so each iteration keeps its set.
BENCHMARK(BM_EveryProgram)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_SurfaceCanvas(benchmark::State& state) {
    tovik::GlesCanvas warm(context().gl(), context().es3(), 1, 1);
    for (auto _ : state) {
        tovik::GlesCanvas canvas(context().gl(), context().es3(), WIDTH, HEIGHT);
        context().gl()->glFinish();
    }
}
BENCHMARK(BM_SurfaceCanvas)->Unit(benchmark::kMillisecond);

void BM_GlesLayer(benchmark::State& state) {
    tovik::GlesCanvas parent(context().gl(), context().es3(), WIDTH, HEIGHT);
    for (auto _ : state) {
        tovik::GlesCanvas layer = tovik::GlesCanvas::new_offscreen(parent, WIDTH, LAYER_HEIGHT);
        const tovik::Gl& gl = *layer.gl();
        gl.glClearColor(0, 0, 0, 0);  // as the draw pass does before drawing into it
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glFinish();
    }
}
BENCHMARK(BM_GlesLayer)->Unit(benchmark::kMillisecond);

void BM_SoftwareLayer(benchmark::State& state) {
    tovik::SoftwareCanvas parent(WIDTH, HEIGHT);
    for (auto _ : state) {
        tovik::SoftwareCanvas layer = tovik::SoftwareCanvas::new_offscreen(parent, WIDTH, LAYER_HEIGHT);
        benchmark::DoNotOptimize(layer.pixels().data());
    }
}
BENCHMARK(BM_SoftwareLayer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
