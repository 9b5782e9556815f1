// Load on the status server over loopback: a fixed number of client threads each make one
// request per connection, as a browser or a monitoring probe would. With BENCH_HTTP_PORT set,
// the same load goes to another server on that port instead (the reference in
// bench/status_server_vs_nginx.sh).

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "beamlet.hpp"

namespace {

using tovik::platform::UniqueFd;

uint16_t server_port() {
    static const uint16_t port = [] {
        if (const char* given = std::getenv("BENCH_HTTP_PORT")) return static_cast<uint16_t>(std::atoi(given));
        auto listener = beamlet::listen_on(0);
        if (!listener) std::abort();
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(listener->get(), reinterpret_cast<sockaddr*>(&address), &length);
        std::thread([fd = listener->release()] { beamlet::serve(fd); }).detach();
        return ntohs(address.sin_port);
    }();
    return port;
}

bool one_request(uint16_t port) {
    static constexpr std::string_view request =
        "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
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

// Each benchmark thread is one client connection after another.
void BM_StatusRequests(benchmark::State& state) {
    const uint16_t port = server_port();
    int64_t failures = 0;
    for (auto _ : state) failures += one_request(port) ? 0 : 1;
    state.SetItemsProcessed(state.iterations());
    state.counters["failures"] = benchmark::Counter(double(failures), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_StatusRequests)->Threads(1)->Threads(4)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
