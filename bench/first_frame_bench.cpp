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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path build_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path(); }

struct Launch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    bool software = false;  // the software renderer forced, drawing into shared memory
};

struct Sample {
    double seconds = 0;
    double cpu_seconds = 0;  // the client's threads on a CPU until then: robust to a busy machine
    double rss_kib = 0;
    std::string backend;  // the toolkit's render-backend line, when it printed one
    bool ok = false;
};

// The time all threads of `pid` have spent on a CPU so far (schedstat, nanoseconds).
double cpu_seconds(pid_t pid) {
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (schedstat >> nanoseconds) total += nanoseconds / 1e9;
    }
    return total;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Reads the child's standard error until `deadline`; calls `on_line` for each whole line, which
// returns true to stop reading.
template <typename F>
void read_lines(int fd, std::string& pending, Clock::time_point deadline, F on_line) {
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        pending.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            if (on_line(std::string_view(pending).substr(start, end - start))) {
                pending.erase(0, end + 1);
                return;
            }
        pending.erase(0, start);
    }
}

Sample run_once(const Launch& launch) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return {};
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::setenv("WAYLAND_DEBUG", "client", 1);
        ::setenv("TOVIK_THEMES_DIR", TOVIK_SOURCE_DIR "/themes", 1);
        if (launch.software) ::setenv("TOVIK_FORCE_SOFTWARE", "1", 1);
        std::vector<char*> argv{const_cast<char*>(launch.program.c_str())};
        for (const auto& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    Sample sample;
    std::string pending;
    bool attached = false;
    read_lines(err[0], pending, started + std::chrono::seconds(20), [&](std::string_view line) {
        if (line.find("render backend:") != std::string_view::npos) sample.backend = line;
        if (line.find("wl_surface@") == std::string_view::npos) return false;
        if (line.find(".attach(wl_buffer@") != std::string_view::npos) attached = true;
        if (attached && line.find(".commit()") != std::string_view::npos) {
            sample.seconds = std::chrono::duration<double>(Clock::now() - started).count();
            sample.cpu_seconds = cpu_seconds(pid);
            sample.ok = true;
            return true;
        }
        return false;
    });
    if (sample.ok) {
        // Let it settle on screen, still draining its log so that it never blocks on the pipe.
        read_lines(err[0], pending, Clock::now() + std::chrono::milliseconds(300), [&](std::string_view line) {
            if (line.find("render backend:") != std::string_view::npos) sample.backend = line;
            return false;
        });
        sample.rss_kib = static_cast<double>(resident_kib(pid));
    }
    ::kill(pid, SIGTERM);
    // Drain until it exits, so it never blocks writing its last lines.
    read_lines(err[0], pending, Clock::now() + std::chrono::seconds(5), [](std::string_view) { return false; });
    ::close(err[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return sample;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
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
    const auto beamlet = build_dir() / "beamlet/beamlet";
    const auto floor = build_dir() / "bench/shm_floor_client";
    const auto floor_logos = build_dir() / "bench/shm_floor_logos_client";
    const auto gtk = build_dir() / "bench/gtk_peer";
    std::vector<std::pair<std::string, Launch>> launches{
        {"beamlet_software", {beamlet, {"--light"}, true}},
        {"beamlet_gles", {beamlet, {"--light"}, false}},
        {"shm_floor", {floor, {}, false}},
        {"shm_floor_logos",
         {floor_logos,
          {TOVIK_SOURCE_DIR "/themes/default/branding/light/logo/horizontal.svg",
           TOVIK_SOURCE_DIR "/themes/default/branding/dark/logo/horizontal.svg"},
          false}},
    };
    if (std::filesystem::exists(gtk)) launches.push_back({"gtk_peer", {gtk, {TOVIK_SOURCE_DIR "/themes/default"}, false}});
    for (const auto& [name, launch] : launches) {
        benchmark::RegisterBenchmark(("first_frame/" + name).c_str(), first_frame, name, launch)
            ->UseManualTime()
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    return 0;
}
