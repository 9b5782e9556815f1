#pragma once
// A whole client run for the whole-program benchmarks: started with its Wayland log
// (WAYLAND_DEBUG=client) on a pipe that the benchmark reads line by line as it comes, so that a
// request is timed when the client sent it; the CPU time and resident memory of the process; and
// the medians the benchmarks report.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench_support {

using Clock = std::chrono::steady_clock;

// The build folder the benchmark binary was built in.
inline std::filesystem::path build_dir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

struct Launch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    bool software = false;  // the software renderer forced, drawing into shared memory
};

using Clients = std::vector<std::pair<std::string, Launch>>;  // by name

// The GTK 3 peer of the same screen is added when it was built.
inline void add_gtk_peer(Clients& clients) {
    const auto gtk = build_dir() / "bench/gtk_peer";
    if (std::filesystem::exists(gtk))
        clients.push_back({"gtk_peer", {gtk, {TOVIK_SOURCE_DIR "/themes/default"}, false}});
}

// Registers `run`, a benchmark function that also takes the client's name and launch, for each
// client as PREFIX/NAME (ten runs of manual time, in milliseconds) and runs those the flags select.
template <typename Run>
void run_benchmarks(const std::string& prefix, Run run, const Clients& clients, int argc, char** argv) {
    for (const auto& [name, launch] : clients) {
        benchmark::RegisterBenchmark((prefix + "/" + name).c_str(), run, name, launch)
            ->UseManualTime()
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

// The time all threads of `pid` have spent on a CPU so far (schedstat, nanoseconds).
inline double cpu_seconds(pid_t pid) {
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (schedstat >> nanoseconds) total += nanoseconds / 1e9;
    }
    return total;
}

inline long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// A client started with its standard error (its Wayland log among it) on a pipe; ended with
// SIGTERM, then SIGKILL, when it goes.
class LoggedClient {
public:
    explicit LoggedClient(const Launch& launch) {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) return;
        m_started = Clock::now();
        m_pid = ::fork();
        if (m_pid == 0) {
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
        m_log = err[0];
    }
    LoggedClient(const LoggedClient&) = delete;
    LoggedClient& operator=(const LoggedClient&) = delete;

    ~LoggedClient() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        // Drained until it exits, so that it never blocks writing its last lines.
        read_until(Clock::now() + std::chrono::seconds(5), [](std::string_view) { return false; });
        ::close(m_log);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    Clock::time_point started_at() const { return m_started; }

    // Reads the log until `deadline`, calling `on_line` for each whole line as it arrives; true
    // once `on_line` returned true, false at the deadline or the end of the log.
    template <typename F>
    bool read_until(Clock::time_point deadline, F on_line) {
        char buffer[65536];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{m_log, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            const ssize_t n = ::read(m_log, buffer, sizeof buffer);
            if (n <= 0) return false;
            m_pending.append(buffer, static_cast<size_t>(n));
            size_t start = 0;
            for (size_t end; (end = m_pending.find('\n', start)) != std::string::npos; start = end + 1)
                if (on_line(std::string_view(m_pending).substr(start, end - start))) {
                    m_pending.erase(0, end + 1);
                    return true;
                }
            m_pending.erase(0, start);
        }
    }

    // Reads and drops the log for `duration`, so that the client never blocks on the pipe.
    void drain_for(Clock::duration duration) {
        read_until(Clock::now() + duration, [](std::string_view) { return false; });
    }

private:
    pid_t m_pid = -1;
    int m_log = -1;
    Clock::time_point m_started{};
    std::string m_pending;
};

// Watches a client's log for a frame: a commit of a wl_surface with a buffer attached.
struct FrameWatch {
    bool attached = false;

    // True at the commit that shows the frame.
    bool operator()(std::string_view line) {
        if (line.find("wl_surface@") == std::string_view::npos) return false;
        if (line.find(".attach(wl_buffer@") != std::string_view::npos) attached = true;
        return attached && line.find(".commit()") != std::string_view::npos;
    }
};

}  // namespace bench_support
