// Load on the status server over loopback: N client threads, each making one request per
// connection after another (as browsers and monitoring probes do), for N = 1, 4, 16, 64 and 256.
// Prints one line per N: connections, requests per second, median and 99th-percentile latency of
// a request (connect to the end of the answer) in microseconds, and failed requests. With
// BENCH_HTTP_PORT set, the load goes to another server on that port instead (the reference in
// bench/status_server_vs_nginx.sh); BENCH_SECONDS sets the time of each step (default 3).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "beamlet.hpp"

namespace {

using tovik::platform::UniqueFd;
using Clock = std::chrono::steady_clock;

uint16_t start_server() {
    auto listener = beamlet::listen_on(0);
    if (!listener) std::abort();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(listener->get(), reinterpret_cast<sockaddr*>(&address), &length);
    std::thread([fd = listener->release()] { beamlet::serve(fd); }).detach();
    return ntohs(address.sin_port);
}

// Each request leaves a closed connection waiting out its minute, so the clients take their own
// address from all of 127.0.0.0/24 rather than running out of ports on one.
bool bind_source(int fd) {
    static std::atomic<uint32_t> next{0};
    int one = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + next++ % 250);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0;
}

bool one_request(uint16_t port) {
    static constexpr std::string_view request =
        "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!bind_source(fd.get())) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return false;
    char buffer[1024];
    size_t total = 0;
    for (ssize_t n; (n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;) total += size_t(n);
    return total >= 150;
}

struct Step {
    double requests_per_second;
    double p50_us;
    double p99_us;
    uint64_t failures;
};

Step run_step(uint16_t port, int connections, std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::vector<int64_t> latencies;  // nanoseconds, of the requests that succeeded
    std::atomic<uint64_t> failures{0};
    std::atomic<bool> go{false};
    const auto start = Clock::now();
    const auto end = start + duration;
    std::vector<std::thread> clients;
    for (int i = 0; i < connections; ++i) {
        clients.emplace_back([&] {
            std::vector<int64_t> mine;
            mine.reserve(1 << 16);
            while (!go) std::this_thread::yield();
            for (auto now = Clock::now(); now < end;) {
                const bool ok = one_request(port);
                const auto done = Clock::now();
                if (ok)
                    mine.push_back(std::chrono::nanoseconds(done - now).count());
                else
                    ++failures;
                now = done;
            }
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    go = true;
    for (auto& client : clients) client.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        if (latencies.empty()) return 0.0;
        return double(latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))]) / 1000.0;
    };
    return {double(latencies.size()) / seconds, percentile(0.50), percentile(0.99), failures.load()};
}

}  // namespace

int main() {
    const char* given = std::getenv("BENCH_HTTP_PORT");
    const uint16_t port = given ? static_cast<uint16_t>(std::atoi(given)) : start_server();
    const char* seconds = std::getenv("BENCH_SECONDS");
    const std::chrono::milliseconds duration(seconds ? int64_t(std::atof(seconds) * 1000) : 3000);
    std::printf("%11s %12s %9s %9s %8s\n", "connections", "requests/s", "p50_us", "p99_us", "failures");
    for (int connections : {1, 4, 16, 64, 256}) {
        const Step step = run_step(port, connections, duration);
        std::printf("%11d %12.0f %9.1f %9.1f %8llu\n", connections, step.requests_per_second, step.p50_us,
                    step.p99_us, static_cast<unsigned long long>(step.failures));
        std::fflush(stdout);
    }
}
