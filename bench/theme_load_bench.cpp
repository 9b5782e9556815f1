// Loading a theme and building gradient tables.
//
// Theme loading: the strict parse and record read of the full fixture (the reference, as in
// theme_read_bench) against the whole load_theme_file, which adds the file read, the token and
// reference steps and the run-time model. The references fixture shows what "@" resolution costs.
//
// Gradient tables are rebuilt on every gradient fill, so their cost counts against a frame
// (16.7 ms at 60 Hz): 2 stops is the common case, 64 the most a theme can give.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/json.hpp"
#include "theme/gradient_lut.hpp"
#include "theme/schema/raw.hpp"
#include "theme/search.hpp"

namespace {

const std::filesystem::path FIXTURES = std::filesystem::path(TOVIK_SOURCE_DIR) / "tovik/tests/fixtures/themes";

void BM_ReadDocumentReference(benchmark::State& state) {
    std::ifstream file(FIXTURES / "full/theme.json");
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string text = bytes.str();
    for (auto _ : state) {
        auto tree = tovik::platform::parse_json(text);
        if (!tree) std::abort();
        auto doc = tovik::RawThemeDocument::deserialize(*tree);
        if (!doc) std::abort();
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_ReadDocumentReference);

void BM_LoadThemeFile(benchmark::State& state, const char* name) {
    const std::filesystem::path dir = FIXTURES / name;
    for (auto _ : state) {
        auto theme = tovik::theme::load_theme_file(dir);
        if (!theme) std::abort();
        benchmark::DoNotOptimize(theme);
    }
}
BENCHMARK_CAPTURE(BM_LoadThemeFile, full, "full");
BENCHMARK_CAPTURE(BM_LoadThemeFile, refs, "refs");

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
