// Start-up cost of the whole program on a running compositor: the time from exec to the first
// frame committed (a wl_surface commit after a buffer attach, read off WAYLAND_DEBUG) and the
// resident memory once that frame is on screen, for Beamlet with each renderer, for the minimal
// shared-memory client that shows one full-screen buffer (the floor), for the floor after rendering
// the theme's two logos (what Beamlet must do before its first frame, at the least) and, when it
// was built, for the same screen in GTK 3 with gtk-layer-shell (gtk_peer). At the end the medians
// of the run and the ratios are printed; next to the wall time, the CPU time the client's threads
// used until the first frame, which a busy machine disturbs far less.
//
// Needs WAYLAND_DISPLAY of a compositor with the layer shell and port 8080 free; run it through
// bench/first_frame.sh, which brings up headless sway.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "logged_client.hpp"

namespace {

using bench_support::Clock;
using bench_support::Launch;
using bench_support::median;

struct Sample {
    double seconds = 0;
    double cpu_seconds = 0;  // the client's threads on a CPU until then: robust to a busy machine
    double rss_kib = 0;
    std::string backend;  // the toolkit's render-backend line, when it printed one
    bool ok = false;
};

Sample run_once(const Launch& launch) {
    bench_support::LoggedClient client(launch);
    if (!client.started()) return {};
    Sample sample;
    auto backend = [&](std::string_view line) {
        if (line.find("render backend:") != std::string_view::npos) sample.backend = line;
    };
    bench_support::FrameWatch frame;
    sample.ok = client.read_until(client.started_at() + std::chrono::seconds(20), [&](std::string_view line) {
        backend(line);
        return frame(line);
    });
    if (!sample.ok) return sample;
    sample.seconds = std::chrono::duration<double>(Clock::now() - client.started_at()).count();
    sample.cpu_seconds = bench_support::cpu_seconds(client.pid());
    // Let it settle on screen, still reading its log so that it never blocks on the pipe.
    client.read_until(Clock::now() + std::chrono::milliseconds(300), [&](std::string_view line) {
        backend(line);
        return false;
    });
    sample.rss_kib = static_cast<double>(bench_support::resident_kib(client.pid()));
    return sample;
}

struct Medians {
    double milliseconds = 0, cpu_milliseconds = 0, rss_mib = 0;
};
std::map<std::string, Medians> g_medians;

void first_frame(benchmark::State& state, const std::string& name, const Launch& launch) {
    std::vector<double> seconds, cpu, rss;
    std::string backend;
    for (auto _ : state) {
        const Sample sample = run_once(launch);
        if (!sample.ok) {
            state.SkipWithError("no frame committed within 20 s");
            return;
        }
        state.SetIterationTime(sample.seconds);
        seconds.push_back(sample.seconds);
        cpu.push_back(sample.cpu_seconds);
        rss.push_back(sample.rss_kib / 1024.0);
        backend = sample.backend;
    }
    g_medians[name] = {median(seconds) * 1000.0, median(cpu) * 1000.0, median(rss)};
    state.counters["median_ms"] = g_medians[name].milliseconds;
    state.counters["cpu_ms"] = g_medians[name].cpu_milliseconds;
    state.counters["rss_MiB"] = g_medians[name].rss_mib;
    if (!backend.empty()) state.SetLabel(backend.substr(backend.find("render backend:")));
}

void print_ratios() {
    auto ratio = [](const char* a, const char* b) {
        const auto x = g_medians.find(a), y = g_medians.find(b);
        if (x == g_medians.end() || y == g_medians.end()) return;
        std::printf("%-16s / %-10s first frame %5.2fx   its CPU time %5.2fx   rss %5.2fx\n", a, b,
                    x->second.milliseconds / y->second.milliseconds,
                    x->second.cpu_milliseconds / y->second.cpu_milliseconds, x->second.rss_mib / y->second.rss_mib);
    };
    std::printf("\nmedians (exec to first frame, the client's CPU time until then, resident memory):\n");
    for (const auto& [name, m] : g_medians)
        std::printf("  %-16s %8.1f ms %8.1f ms CPU %6.1f MiB\n", name.c_str(), m.milliseconds, m.cpu_milliseconds,
                    m.rss_mib);
    ratio("beamlet_software", "shm_floor");
    ratio("beamlet_software", "gtk_peer");
    ratio("shm_floor_logos", "gtk_peer");
    ratio("beamlet_gles", "gtk_peer");
}

}  // namespace

int main(int argc, char** argv) {
    using bench_support::build_dir;
    const auto beamlet = build_dir() / "beamlet/beamlet";
    const auto floor = build_dir() / "bench/shm_floor_client";
    const auto floor_logos = build_dir() / "bench/shm_floor_logos_client";
    bench_support::Clients clients{
        {"beamlet_software", {beamlet, {"--light"}, true}},
        {"beamlet_gles", {beamlet, {"--light"}, false}},
        {"shm_floor", {floor, {}, false}},
        {"shm_floor_logos",
         {floor_logos,
          {TOVIK_SOURCE_DIR "/themes/default/branding/light/logo/horizontal.svg",
           TOVIK_SOURCE_DIR "/themes/default/branding/dark/logo/horizontal.svg"},
          false}},
    };
    bench_support::add_gtk_peer(clients);
    bench_support::run_benchmarks("first_frame", first_frame, clients, argc, argv);
    print_ratios();
    return 0;
}
