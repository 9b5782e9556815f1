// A frame of Beamlet's status screen at 1080 × 1920 on the software canvas, drawn straight into
// the memory of a shared-memory buffer as the program does: a full repaint, a partial frame of
// one 48 × 48 rectangle over the QR code, the swap of red and blue that turns a full frame into
// ARGB8888 before its commit, and next to them a memcpy of a whole frame.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app.hpp"
#include "canvas.hpp"
#include "event_loop/frame.hpp"
#include "render/software_canvas.hpp"
#include "startup.hpp"
#include "theme/active.hpp"
#include "theme/search.hpp"

namespace {

constexpr uint32_t kWidth = 1080, kHeight = 1920;

// Makes the repository's default theme the active one.
tovik::ThemeSnapshot activate_default_theme() {
    auto theme = tovik::theme::load_theme_file(std::filesystem::path(TOVIK_SOURCE_DIR) / "themes/default");
    if (!theme) std::abort();
    tovik::set_active_theme(std::move(*theme));
    return tovik::ThemeSnapshot::current();
}

// The screen as the program shows it: the default theme, its logos and wallpaper, the QR code.
struct Screen {
    Screen() {
        auto branding = beamlet::load_branding();
        auto qr = beamlet::qr_picture("http://192.0.2.7:8080");
        if (!branding || !qr) std::abort();
        beamlet::BeamletApp app("http://192.0.2.7:8080", std::move(branding->wallpaper), std::move(branding->logos),
                                std::move(*qr));
        app.on_surface_resized(kWidth, kHeight);
        view = app.view();
        background = paint.theme.palette().bg_page;
        surface.width = kWidth;
        surface.height = kHeight;
        surface.target.canvas = std::make_unique<tovik::Canvas>(tovik::SoftwareCanvas::drawing_into(buffer, kWidth, kHeight));
        // The second frame asks for the wallpaper's scaled copy, which the program makes after
        // that frame, as here.
        for (int frame = 0; frame < 2; ++frame)
            tovik::paint_surface(surface, tovik::Repaint{}, view, background, paint, true);
        surface.target.canvas->software()->start_kept_copies().wait();
    }

    std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t{kWidth} * kHeight * 4);  // the shm buffer
    tovik::FramePaint paint{.theme = activate_default_theme()};
    tovik::Element view;
    tovik::Color background{};
    tovik::SurfaceState surface = tovik::new_surface_state(tovik::PendingLayer{}, "", 0.0f);
};

Screen& screen() {
    static Screen s;
    return s;
}

void BM_FullRepaint(benchmark::State& state) {
    Screen& s = screen();
    for (auto _ : state) {
        s.surface.redraw.full_repaint = true;
        benchmark::DoNotOptimize(tovik::paint_surface(s.surface, tovik::Repaint{}, s.view, s.background, s.paint, true));
    }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_PartialFrame48(benchmark::State& state) {
    Screen& s = screen();
    const tovik::Repaint repaint{.partial = true, .damage = {{516, 936, 48, 48}}};
    for (auto _ : state)
        benchmark::DoNotOptimize(tovik::paint_surface(s.surface, repaint, s.view, s.background, s.paint, false));
}
BENCHMARK(BM_PartialFrame48)->Unit(benchmark::kMillisecond);

// What a full frame adds for an ARGB8888 buffer: red and blue swapped in every pixel.
void BM_SwapRedBlueFrame(benchmark::State& state) {
    Screen& s = screen();
    for (auto _ : state) {
        s.surface.target.canvas->software()->swap_red_blue({});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SwapRedBlueFrame)->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State& state) {
    Screen& s = screen();
    std::vector<uint8_t> copy(s.buffer.size(), 1);
    for (auto _ : state) {
        std::memcpy(copy.data(), s.buffer.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
