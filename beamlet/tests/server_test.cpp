#include "beamlet.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; g++ ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace beamlet {
namespace {

using tovik::platform::UniqueFd;
using namespace std::chrono_literals;

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;  // the server may stop reading and close first
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::string receive_all(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return out;
        out.append(buffer, static_cast<size_t>(n));
    }
}

// Runs the handler on one end of a socket pair while the test plays the client on the other.
std::string exchange(std::string_view request, bool end_stream, const ServerLimits& limits = {}) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd client(ends[0]);
    std::thread server(handle_connection, UniqueFd(ends[1]), std::cref(limits));
    send_all(client.get(), request);
    if (end_stream) ::shutdown(client.get(), SHUT_WR);
    std::string response = receive_all(client.get());
    server.join();
    return response;
}

TEST(StatusServer, ResponsesAreExactBytes) {
    EXPECT_EQ(status_response(),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 60\r\n"
              "Connection: close\r\n\r\n"
              R"({"service":"Beamlet REST API","status":"ok","version":"1.0"})");
    EXPECT_EQ(status_response().size(), 150u);
    EXPECT_EQ(not_found_response(),
              "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 21\r\n"
              "Connection: close\r\n\r\n"
              R"({"error":"Not found"})");
    EXPECT_EQ(not_found_response().size(), 118u);
}

TEST(StatusServer, AnswersByTheRequestTarget) {
    const std::string long_line = "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n";
    std::string many_headers = "GET /api/v1/status HTTP/1.1\r\n";
    while (many_headers.size() < 70 * 1024) many_headers += "X-Filler: 0123456789abcdef\r\n";
    many_headers += "\r\n";

    struct Case {
        const char* name;
        std::string request;
        bool end_stream;
        bool ok;
    } cases[] = {
        {"get", "GET /api/v1/status HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n", false, true},
        {"post with body", "POST /api/v1/status HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", false, true},
        {"head", "HEAD /api/v1/status HTTP/1.1\r\n\r\n", false, true},
        {"tabs", "GET\t/api/v1/status\tHTTP/1.1\r\n\r\n", false, true},
        {"unicode white space", "GET\xC2\xA0/api/v1/status HTTP/1.1\r\n\r\n", false, true},
        {"lf only", "GET /api/v1/status HTTP/1.1\nHost: x\n\n", false, true},
        {"no blank line", "GET /api/v1/status HTTP/1.1\r\nHost: x\r\n", true, true},
        {"no line feed", "GET /api/v1/status", true, true},
        {"bad header ends headers", "GET /api/v1/status HTTP/1.1\r\nX: \xFF\r\n", false, true},
        {"trailing slash", "GET /api/v1/status/ HTTP/1.1\r\n\r\n", false, false},
        {"query", "GET /api/v1/status?x=1 HTTP/1.1\r\n\r\n", false, false},
        {"capitals", "GET /API/V1/STATUS HTTP/1.1\r\n\r\n", false, false},
        {"one word", "GET\r\n\r\n", false, false},
        {"empty connection", "", true, false},
        {"invalid utf-8 request line", "GET /api/v1/status \xFF\r\n\r\n", false, false},
        {"request line over 8 KiB", long_line, false, false},
        {"request over 64 KiB", many_headers, false, false},
    };
    ServerLimits limits;
    limits.receive_time = 2s;
    for (const auto& c : cases) {
        EXPECT_EQ(exchange(c.request, c.end_stream, limits),
                  c.ok ? status_response() : not_found_response())
            << c.name;
    }
}

TEST(StatusServer, SilentClientTimesOutWith404) {
    ServerLimits limits;
    limits.receive_time = 200ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange("GET /api/v1/status HTTP/1.1\r\n", false, limits), not_found_response());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// A real server on a free loopback port with `limits` (which must outlive it), serving on a
// thread for the rest of the test binary.
uint16_t start_server(const ServerLimits& limits) {
    auto listener = listen_on(0);
    EXPECT_TRUE(listener) << listener.error();
    if (!listener) return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(listener->get(), reinterpret_cast<sockaddr*>(&address), &length);
    std::thread([fd = listener->release(), &limits] { serve(fd, limits); }).detach();
    return ntohs(address.sin_port);
}

UniqueFd connect_to(uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

std::string get_status(uint16_t port) {
    UniqueFd client = connect_to(port);
    send_all(client.get(), "GET /api/v1/status HTTP/1.1\r\nHost: t\r\n\r\n");
    return receive_all(client.get());
}

// Whether the server has closed `fd` within `wait`, by a read that sees the end of the stream.
bool closed_by_server(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return ::poll(&p, 1, int(wait.count())) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

class LoopbackServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_port = start_server(s_limits); }

    static UniqueFd connect_client() { return connect_to(s_port); }

    static std::string curl(const std::string& path, const std::string& extra = "") {
        const std::string command = "curl -s -i --max-time 10 " + extra + " http://127.0.0.1:" +
                                    std::to_string(s_port) + path;
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
        return out;
    }

    static inline const ServerLimits s_limits{};
    static inline uint16_t s_port = 0;
};

TEST_F(LoopbackServer, CurlGetsTheFixedAnswers) {
    EXPECT_EQ(curl("/api/v1/status"), status_response());
    EXPECT_EQ(curl("/api/v1/status", "-X POST -d hello=world"), status_response());
    EXPECT_EQ(curl("/nothing/here"), not_found_response());
}

TEST_F(LoopbackServer, SilentClientDoesNotHoldOthersLong) {
    UniqueFd idle = connect_client();
    std::this_thread::sleep_for(50ms);  // let the server take the idle connection first
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(curl("/api/v1/status"), status_response());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

// Idle clients, each halfway through its request line, hold nobody up: a GET is answered at
// once (the best of three tries within 50 ms; one at a time, each would wait out every idle
// client's time limit), and each of them gets its own answer once it finishes its request.
TEST_F(LoopbackServer, IdleClientsHoldNobodyUp) {
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(connect_client());
        send_all(idle.back().get(), i % 2 ? "GET /api/v1/st" : "GET /nothi");
    }
    std::this_thread::sleep_for(50ms);  // the server has taken them all
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(get_status(s_port), status_response());
        best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    EXPECT_LT(best, 50ms);
    RecordProperty("best_get_us", int(std::chrono::duration_cast<std::chrono::microseconds>(best).count()));
    for (size_t i = 0; i < idle.size(); ++i) {
        send_all(idle[i].get(), i % 2 ? "atus HTTP/1.1\r\n\r\n" : "ng HTTP/1.1\r\n\r\n");
        EXPECT_EQ(receive_all(idle[i].get()), i % 2 ? status_response() : not_found_response()) << i;
    }
}

// Past the connection cap a new client closes a connection that only waits for its client to
// close after the answer, or else the one that has waited longest for its request, and only that
// one. (Closing a client still waiting for its answer first failed requests under load.)
TEST(StatusServerCap, NewClientClosesTheMostIdleOne) {
    static const ServerLimits limits{.drain_time = 10s, .max_connections = 4};
    const uint16_t port = start_server(limits);
    auto idle_clients = [&](int count) {
        std::vector<UniqueFd> idle;
        for (int i = 0; i < count; ++i) {
            idle.push_back(connect_to(port));
            std::this_thread::sleep_for(20ms);  // accepted in this order
        }
        return idle;
    };

    // One client has its answer but keeps its end open (it sent more than its request, so the
    // server waits for its close); three more wait with nothing sent.
    UniqueFd answered = connect_to(port);
    send_all(answered.get(), "GET /api/v1/status HTTP/1.1\r\n\r\nmore");
    EXPECT_EQ(receive_all(answered.get()), status_response());
    std::vector<UniqueFd> idle = idle_clients(3);
    EXPECT_EQ(get_status(port), status_response());
    for (size_t i = 0; i < idle.size(); ++i) EXPECT_FALSE(closed_by_server(idle[i].get(), 0ms)) << i;

    // With only clients waiting for their request, the oldest of them goes.
    std::this_thread::sleep_for(50ms);  // the last client's close has been seen
    idle.push_back(connect_to(port));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(get_status(port), status_response());
    EXPECT_TRUE(closed_by_server(idle[0].get(), 1000ms));
    for (size_t i = 1; i < idle.size(); ++i) EXPECT_FALSE(closed_by_server(idle[i].get(), 0ms)) << i;
    // The ones left are still served.
    send_all(idle[1].get(), "GET /api/v1/status HTTP/1.1\r\n\r\n");
    EXPECT_EQ(receive_all(idle[1].get()), status_response());
}

// A client that sent a whole GET and nothing after it is closed at once; one that sent more (a
// pipelined request, a body) is drained, so that what it still sends cannot reset the connection
// under its answer. A byte sent after the answer tells them apart: a closed socket answers it with
// a reset.
TEST(StatusServerClose, AWholeGetIsClosedAtOnceAnythingMoreIsDrained) {
    static const ServerLimits limits{.drain_time = 10s};
    const uint16_t port = start_server(limits);
    struct Case {
        const char* name;
        std::string_view request;
        bool closed;
    };
    const Case cases[] = {
        {"GET", "GET /api/v1/status HTTP/1.1\r\nHost: t\r\n\r\n", true},
        {"HEAD", "HEAD / HTTP/1.0\r\n\r\n", true},
        {"pipelined", "GET /api/v1/status HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", false},
        {"POST with a body", "POST /api/v1/status HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueFd client = connect_to(port);
        send_all(client.get(), c.request);
        EXPECT_FALSE(receive_all(client.get()).empty());
        ASSERT_EQ(::send(client.get(), "x", 1, MSG_NOSIGNAL), 1);
        // The reset shows as the error of a later write. A loaded machine may take a while to
        // close the socket, so the wait for a reset is long; a drained one is given 100 ms.
        const auto deadline = std::chrono::steady_clock::now() + (c.closed ? 5000ms : 100ms);
        bool reset = false;
        while (!reset && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            reset = ::send(client.get(), "x", 1, MSG_NOSIGNAL) < 0;
        }
        EXPECT_EQ(reset, c.closed) << std::strerror(errno);
    }
}

TEST_F(LoopbackServer, SurvivesAnEndlessRequestLine) {
    {
        UniqueFd client = connect_client();
        send_all(client.get(), std::string(1 << 20, 'A'));
    }
    EXPECT_EQ(curl("/api/v1/status"), status_response());
}

// A child forked while a connection is open (curl here; the application's own helpers in a
// run) holds a copy of its socket, so closing it in the server leaves it watched by epoll; the
// server must still forget it, not act on a freed connection when the client's close is seen.
TEST_F(LoopbackServer, ForkedChildHoldingAConnectionsSocket) {
    UniqueFd client = connect_client();
    send_all(client.get(), "GET /api/v1/st");
    std::this_thread::sleep_for(50ms);  // the server has taken the connection
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(client.get());  // only the server's end stays shared
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    send_all(client.get(), "atus HTTP/1.1\r\n\r\n");
    EXPECT_EQ(receive_all(client.get()), status_response());
    client = UniqueFd();
    std::this_thread::sleep_for(50ms);  // the server has seen the close and dropped it
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get_status(s_port), status_response());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

size_t open_fd_count() {
    size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

// The server closes its end of a connection only after it has seen the client's close, so the
// count is read once it stops changing.
size_t settled_fd_count() {
    size_t last = open_fd_count();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(20ms);
        const size_t now = open_fd_count();
        if (now == last) return now;
        last = now;
    }
    return last;
}

// Bytes of heap in use, from the allocator that is actually linked in.
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return ::mallinfo2().uordblks;
#endif
}

TEST_F(LoopbackServer, TenThousandSequentialRequests) {
    const std::string request = "GET /api/v1/status HTTP/1.1\r\nHost: t\r\n\r\n";
    auto one = [&] {
        UniqueFd client = connect_client();
        send_all(client.get(), request);
        return receive_all(client.get()) == status_response();
    };
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(one());  // warm up
    const size_t fds = settled_fd_count();
    const size_t heap = heap_in_use();
    int failures = 0;
    for (int i = 0; i < 10000; ++i) failures += one() ? 0 : 1;
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(settled_fd_count(), fds);
    EXPECT_LT(heap_in_use(), heap + 16 * 1024);
}

}  // namespace
}  // namespace beamlet
