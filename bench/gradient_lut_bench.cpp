// Building a gradient lookup table. The table is rebuilt on every gradient fill, so its cost
// counts against a frame (16.7 ms at 60 Hz): 2 stops is the common case, 64 the most a theme can
// give; sRGB mixes the stored values, linear light (also used for Oklab) costs six powers a texel.

#include <vector>

#include <benchmark/benchmark.h>

#include "theme/gradient_lut.hpp"

namespace {

void BM_BuildGradientLut(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const auto space = static_cast<tovik::ColorSpace>(state.range(1));
    std::vector<tovik::ColorStop> stops;
    // Given in reverse so the sort has work to do.
    for (size_t i = 0; i < count; ++i) {
        const float pos = 1.0f - static_cast<float>(i) / static_cast<float>(count - 1);
        stops.push_back({pos, {pos, 1.0f - pos, 0.5f, 1.0f}});
    }
    for (auto _ : state) {
        auto lut = tovik::theme::build_gradient_lut(stops, space);
        benchmark::DoNotOptimize(lut);
    }
}
BENCHMARK(BM_BuildGradientLut)
    ->ArgNames({"stops", "space"})
    ->Args({2, static_cast<int>(tovik::ColorSpace::Srgb)})
    ->Args({2, static_cast<int>(tovik::ColorSpace::LinearRgb)})
    ->Args({64, static_cast<int>(tovik::ColorSpace::Srgb)})
    ->Args({64, static_cast<int>(tovik::ColorSpace::LinearRgb)});

}  // namespace

BENCHMARK_MAIN();
