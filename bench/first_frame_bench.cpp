// Start-up cost of the whole program on a running compositor: the time from exec to the first
// frame committed (a wl_surface commit after a buffer attach, read off WAYLAND_DEBUG) and the
// resident memory once that frame is on screen, for Beamlet with each renderer and for the
// minimal shared-memory client that shows one full-screen buffer (the floor).
//
// Needs WAYLAND_DISPLAY of a compositor with the layer shell and port 8080 free; run it through
// bench/first_frame.sh, which brings up headless sway.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    double rss_kib = 0;
    std::string backend;  // the toolkit's render-backend line, when it printed one
    bool ok = false;
};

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

void first_frame(benchmark::State& state, Launch launch) {
    double rss = 0;
    std::string backend;
    for (auto _ : state) {
        const Sample sample = run_once(launch);
        if (!sample.ok) {
            state.SkipWithError("no frame committed within 20 s");
            return;
        }
        state.SetIterationTime(sample.seconds);
        rss += sample.rss_kib;
        backend = sample.backend;
    }
    state.counters["rss_MiB"] = rss / 1024.0 / static_cast<double>(state.iterations());
    if (!backend.empty()) state.SetLabel(backend.substr(backend.find("render backend:")));
}

const auto kBeamlet = build_dir() / "beamlet/beamlet";
const auto kFloor = build_dir() / "bench/shm_floor_client";

BENCHMARK_CAPTURE(first_frame, beamlet_software, Launch{kBeamlet, {"--light"}, true})
    ->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_frame, beamlet_gles, Launch{kBeamlet, {"--light"}, false})
    ->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_frame, shm_floor, Launch{kFloor, {}, false})
    ->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
