// The lookups painters make many times per frame. The reference is the floor of active_theme: a
// read lock on a shared mutex and a copy of a shared handle. A colour accessor adds one slot
// search, a palette ten, a shadow extent two (the surface and its named shadows, read in place).
// translate with a regional tag makes three hash searches; the reference is the exact tag, two.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include <benchmark/benchmark.h>

#include "fixture_theme.hpp"
#include "i18n.hpp"
#include "theme/active.hpp"

namespace {

using bench_support::install_fixture;

void BM_SharedLockCopy(benchmark::State& state) {
    std::shared_mutex lock;
    const auto theme = std::make_shared<const int>(1);
    for (auto _ : state) {
        std::shared_lock reading(lock);
        std::shared_ptr<const int> copy = theme;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SharedLockCopy);

void BM_ActiveTheme(benchmark::State& state) {
    install_fixture();
    for (auto _ : state) benchmark::DoNotOptimize(tovik::active_theme());
}
BENCHMARK(BM_ActiveTheme);

void BM_AccentColor(benchmark::State& state) {
    install_fixture();
    for (auto _ : state) benchmark::DoNotOptimize(tovik::accent_color());
}
BENCHMARK(BM_AccentColor);

void BM_ActivePalette(benchmark::State& state) {
    install_fixture();
    for (auto _ : state) benchmark::DoNotOptimize(tovik::active_palette());
}
BENCHMARK(BM_ActivePalette);

void BM_SurfaceShadowExtent(benchmark::State& state) {
    install_fixture();
    for (auto _ : state) benchmark::DoNotOptimize(tovik::surface_shadow_extent("card-raised"));
}
BENCHMARK(BM_SurfaceShadowExtent);

void BM_TranslateExactTag(benchmark::State& state) {
    std::string_view tag = "de";
    for (auto _ : state) {
        benchmark::DoNotOptimize(tag);
        benchmark::DoNotOptimize(tovik::translate(tag, "context_menu.paste"));
    }
}
BENCHMARK(BM_TranslateExactTag);

void BM_TranslateRegionalTag(benchmark::State& state) {
    std::string_view tag = "de-AT";
    for (auto _ : state) {
        benchmark::DoNotOptimize(tag);
        benchmark::DoNotOptimize(tovik::translate(tag, "context_menu.paste"));
    }
}
BENCHMARK(BM_TranslateRegionalTag);

}  // namespace

BENCHMARK_MAIN();
