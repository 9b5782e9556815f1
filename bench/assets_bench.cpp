// What a painter pays for an icon every frame, and a view build for the wallpaper. A cached icon
// costs its file lookup (icon_path tests for the file on every call) plus one locked map search;
// the reference is rendering it from its file, which the cache saves. A crop for the size asked
// last shares the kept picture; the reference is the copy a new portrait size makes.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "fixture_theme.hpp"
#include "platform/file.hpp"
#include "theme/active.hpp"
#include "wallpaper.hpp"

namespace {

using bench_support::install_fixture;

void BM_IconPath(benchmark::State& state) {
    install_fixture();
    for (auto _ : state) benchmark::DoNotOptimize(tovik::icon_path("window/close"));
}
BENCHMARK(BM_IconPath);

void BM_CachedIconHit(benchmark::State& state) {
    install_fixture();
    tovik::cached_icon("window/close", 24);
    for (auto _ : state) benchmark::DoNotOptimize(tovik::cached_icon("window/close", 24));
}
BENCHMARK(BM_CachedIconHit);

void BM_IconRender(benchmark::State& state) {
    install_fixture();
    const auto path = *tovik::icon_path("window/close");
    for (auto _ : state) {
        auto bytes = tovik::platform::read_file(path, tovik::MAX_SVG_FILE_BYTES);
        benchmark::DoNotOptimize(tovik::rasterize_svg(*bytes, 24));
    }
}
BENCHMARK(BM_IconRender);

void BM_BrandingLogo512(benchmark::State& state) {
    install_fixture();
    for (auto _ : state) benchmark::DoNotOptimize(tovik::branding_logo(512));
}
BENCHMARK(BM_BrandingLogo512)->Unit(benchmark::kMillisecond);

tovik::Wallpaper full_hd_wallpaper() {
    return tovik::Wallpaper(tovik::ImageData(std::vector<uint8_t>(size_t{1920} * 1080 * 4, 0x80), 1920, 1080));
}

void BM_WallpaperCroppedKept(benchmark::State& state) {
    const tovik::Wallpaper wallpaper = full_hd_wallpaper();
    wallpaper.cropped(1080, 1920);
    for (auto _ : state) benchmark::DoNotOptimize(wallpaper.cropped(1080, 1920));
}
BENCHMARK(BM_WallpaperCroppedKept);

void BM_WallpaperCroppedNewSize(benchmark::State& state) {
    const tovik::Wallpaper wallpaper = full_hd_wallpaper();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(wallpaper.cropped(flip ? 1080 : 720, flip ? 1920 : 1280));
    }
}
BENCHMARK(BM_WallpaperCroppedNewSize)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
