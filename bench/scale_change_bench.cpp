// What a change of the output costs a running client: the time from the compositor's command
// (swaymsg) to the first frame committed at the new scale or size, read off the client's Wayland
// log (WAYLAND_DEBUG) as it comes; the client's own part of it, from the first event of the change
// it dispatched to that commit by the log's own stamps, which leaves out what the compositor takes
// before it tells the client; the client's CPU time meanwhile; and the wl_shm pools it made for
// the change (counted until the screen settled after it). Each run starts the client on a
// 1080 × 1920 output at scale 1, waits for its first frame and then changes, each time on a
// settled screen: to scale 2 and back, then to 720 × 1280 and back. Measured for Beamlet in
// software and, when it was built, for the same screen in GTK 3 with gtk-layer-shell
// (gtk_peer); the medians and the ratios come last.
//
// Needs WAYLAND_DISPLAY and SWAYSOCK of a headless sway with the layer shell and port 8080 free;
// run it through bench/scale_change.sh.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>

#include "logged_client.hpp"

extern char** environ;

namespace {

using bench_support::Clock;
using bench_support::Launch;

constexpr auto kSettle = std::chrono::milliseconds(300);
constexpr auto kBound = std::chrono::seconds(10);

std::string output_name() {
    const char* name = std::getenv("TOVIK_BENCH_OUTPUT");
    return name != nullptr ? name : "HEADLESS-1";
}

// `swaymsg output NAME words...`, started without waiting for it.
pid_t start_swaymsg(const std::vector<std::string>& words) {
    std::vector<std::string> args{"swaymsg", "-q", "output", output_name()};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "swaymsg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

bool swaymsg(const std::vector<std::string>& words) {
    const pid_t pid = start_swaymsg(words);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Change {
    const char* name;
    std::vector<std::string> words;  // after `output NAME`
    std::string shows;               // a request the frame at the new state comes with
};

// Sway's physical size stays 1080 × 1920 at scale 2: the frame of the change is the one at the
// new buffer scale. A resize is shown by a buffer of the new size.
const std::vector<Change> kChanges{
    {"scale_up", {"scale", "2"}, ".set_buffer_scale(2)"},
    {"scale_down", {"scale", "1"}, ".set_buffer_scale(1)"},
    {"resize_down", {"resolution", "720x1280"}, ", 720, 1280, "},
    {"resize_up", {"resolution", "1080x1920"}, ", 1080, 1920, "},
};

struct Sample {
    double milliseconds = 0, cpu_milliseconds = 0;
    double own_milliseconds = 0;  // from the first event of the change to the frame, by the log's stamps
    size_t pools = 0;
};

// The stamp libwayland's log puts before a line, "[1234567.890]": milliseconds of a clock that
// wraps every 2^32 microseconds; none for another line.
std::optional<double> log_stamp(std::string_view line) {
    unsigned whole = 0, fraction = 0;
    if (line.empty() || line[0] != '[' || std::sscanf(line.data(), "[%u.%u]", &whole, &fraction) != 2)
        return std::nullopt;
    return whole + fraction / 1000.0;
}

// Whether a log line is an event the client received, not a request it sent.
bool is_event(std::string_view line) { return log_stamp(line) && line.find("] -> ") == std::string_view::npos; }

// Makes the change and waits for its frame: the request it shows, a buffer attached and the
// surface committed, all after the command started.
bool measure(bench_support::LoggedClient& client, const Change& change, Sample& sample) {
    const double cpu_before = bench_support::cpu_seconds(client.pid());
    const auto started = Clock::now();
    const pid_t command = start_swaymsg(change.words);
    if (command < 0) return false;
    bool shown = false;
    bench_support::FrameWatch frame;
    std::vector<std::string> seen;  // what it sent and got, for a failure's message
    std::optional<double> first_event, committed;
    auto watch = [&](std::string_view line) {
        seen.emplace_back(line);
        if (!first_event && is_event(line)) first_event = log_stamp(line);
        if (line.find(".create_pool(") != std::string_view::npos) ++sample.pools;
        if (line.find(change.shows) != std::string_view::npos) shown = true;
        if (!frame(line) || !shown) return false;
        committed = log_stamp(line);
        return true;
    };
    const bool ok = client.read_until(started + kBound, watch);
    if (ok && first_event && committed) {
        constexpr double wrap = 4294967296.0 / 1000.0;
        sample.own_milliseconds = *committed - *first_event + (*committed < *first_event ? wrap : 0.0);
    }
    if (!ok) {
        std::fprintf(stderr, "%s: no frame showing \"%s\"; the client's log since the command:\n", change.name,
                     change.shows.c_str());
        for (const std::string& line : seen) std::fprintf(stderr, "  %s\n", line.c_str());
    }
    sample.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    sample.cpu_milliseconds = (bench_support::cpu_seconds(client.pid()) - cpu_before) * 1000.0;
    ::waitpid(command, nullptr, 0);
    // Pools made after the frame belong to the change too.
    client.read_until(Clock::now() + kSettle, [&](std::string_view line) {
        if (line.find(".create_pool(") != std::string_view::npos) ++sample.pools;
        return false;
    });
    return ok;
}

struct Medians {
    double milliseconds = 0, cpu_milliseconds = 0, own_milliseconds = 0;
    size_t most_pools = 0;
};
std::map<std::string, std::map<std::string, Medians>> g_medians;  // by client, then change

void changes(benchmark::State& state, const std::string& name, const Launch& launch) {
    std::map<std::string, std::vector<double>> ms, cpu, own;
    std::map<std::string, size_t> pools;
    for (auto _ : state) {
        if (!swaymsg({"resolution", "1080x1920", "scale", "1"})) {
            state.SkipWithError("swaymsg failed");
            return;
        }
        bench_support::LoggedClient client(launch);
        bench_support::FrameWatch first;
        if (!client.started() || !client.read_until(client.started_at() + std::chrono::seconds(20), first)) {
            state.SkipWithError("no first frame within 20 s");
            return;
        }
        client.drain_for(kSettle);
        double total = 0;
        for (const Change& change : kChanges) {
            Sample sample;
            if (!measure(client, change, sample)) {
                state.SkipWithError(("no frame after " + std::string(change.name)).c_str());
                return;
            }
            ms[change.name].push_back(sample.milliseconds);
            cpu[change.name].push_back(sample.cpu_milliseconds);
            own[change.name].push_back(sample.own_milliseconds);
            pools[change.name] = std::max(pools[change.name], sample.pools);
            total += sample.milliseconds / 1000.0;
        }
        state.SetIterationTime(total);
    }
    for (const Change& change : kChanges) {
        Medians& m = g_medians[name][change.name];
        m = {bench_support::median(ms[change.name]), bench_support::median(cpu[change.name]),
             bench_support::median(own[change.name]), pools[change.name]};
        state.counters[std::string(change.name) + "_ms"] = m.milliseconds;
        state.counters[std::string(change.name) + "_pools"] = static_cast<double>(m.most_pools);
    }
}

void print_ratios() {
    std::printf(
        "\nmedians (command to the frame at the new state, the client's own part of it from the first "
        "event of the change, the client's CPU time meanwhile, the most wl_shm pools one change made):\n");
    for (const auto& [name, by_change] : g_medians)
        for (const auto& [change, m] : by_change)
            std::printf("  %-16s %-12s %8.1f ms %8.1f ms own %8.1f ms CPU %3zu pools\n", name.c_str(), change.c_str(),
                        m.milliseconds, m.own_milliseconds, m.cpu_milliseconds, m.most_pools);
    const auto beamlet = g_medians.find("beamlet_software"), gtk = g_medians.find("gtk_peer");
    if (beamlet == g_medians.end() || gtk == g_medians.end()) return;
    for (const auto& [change, m] : beamlet->second) {
        const Medians& g = gtk->second[change];
        std::printf("beamlet_software / gtk_peer %-12s frame %5.2fx   own part %5.2fx   its CPU time %5.2fx\n",
                    change.c_str(), m.milliseconds / g.milliseconds, m.own_milliseconds / g.own_milliseconds,
                    m.cpu_milliseconds / g.cpu_milliseconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::Clients clients{
        {"beamlet_software", {bench_support::build_dir() / "beamlet/beamlet", {"--light"}, true}}};
    bench_support::add_gtk_peer(clients);
    bench_support::run_benchmarks("scale_change", changes, clients, argc, argv);
    print_ratios();
    swaymsg({"resolution", "1080x1920", "scale", "1"});
    return 0;
}
