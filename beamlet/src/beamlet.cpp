#include "beamlet.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "tovik.hpp"

namespace beamlet {

using tovik::platform::UniqueFd;
using Clock = std::chrono::steady_clock;

namespace {

// The answers are fixed bytes; their Content-Length values are checked below.
#define BEAMLET_STATUS_BODY R"({"service":"Beamlet REST API","status":"ok","version":"1.0"})"
#define BEAMLET_NOT_FOUND_BODY R"({"error":"Not found"})"
#define BEAMLET_HEADERS(status, length)                                                    \
    "HTTP/1.1 " status "\r\nContent-Type: application/json\r\nContent-Length: " length \
    "\r\nConnection: close\r\n\r\n"

constexpr std::string_view STATUS_RESPONSE = BEAMLET_HEADERS("200 OK", "60") BEAMLET_STATUS_BODY;
constexpr std::string_view NOT_FOUND_RESPONSE =
    BEAMLET_HEADERS("404 Not Found", "21") BEAMLET_NOT_FOUND_BODY;
static_assert(std::string_view(BEAMLET_STATUS_BODY).size() == 60);
static_assert(std::string_view(BEAMLET_NOT_FOUND_BODY).size() == 21);

#undef BEAMLET_STATUS_BODY
#undef BEAMLET_NOT_FOUND_BODY
#undef BEAMLET_HEADERS

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

enum class Wait { readable, timed_out, failed };

// Waits until `fd` is readable or the deadline passes.
Wait wait_readable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, remaining_ms(deadline));
        if (r > 0) return Wait::readable;
        if (r == 0) return Wait::timed_out;
        if (errno != EINTR) return Wait::failed;
    }
}

// Line-by-line reading of one request through an 8 KiB buffer, within the request's time and
// size limits.
class RequestReader {
public:
    enum class Result { line, end, failed, over_limit };

    RequestReader(int fd, const ServerLimits& limits)
        : m_fd(fd), m_limits(limits), m_deadline(Clock::now() + limits.receive_time) {}

    // Reads the bytes up to and including the next line feed, or up to the end of the stream,
    // into `line`. `end` means the stream ended before any byte of the line; `over_limit` that
    // the line, the request or its time ran past the limits.
    Result read_line(std::string& line) {
        line.clear();
        for (;;) {
            if (m_pos == m_len) {
                auto filled = fill();
                if (filled == Fill::failed) return Result::failed;
                if (filled == Fill::timed_out) return Result::over_limit;
                if (filled == Fill::end) return line.empty() ? Result::end : Result::line;
            }
            const char* start = m_buffer.data() + m_pos;
            const auto* lf = static_cast<const char*>(std::memchr(start, '\n', m_len - m_pos));
            const size_t take = lf ? static_cast<size_t>(lf - start) + 1 : m_len - m_pos;
            if (line.size() + take > m_limits.max_line || m_total + take > m_limits.max_request)
                return Result::over_limit;
            line.append(start, take);
            m_pos += take;
            m_total += take;
            if (lf) return Result::line;
        }
    }

private:
    enum class Fill { data, end, failed, timed_out };

    Fill fill() {
        for (;;) {
            switch (wait_readable(m_fd, m_deadline)) {
                case Wait::readable: break;
                case Wait::timed_out: return Fill::timed_out;
                case Wait::failed: return Fill::failed;
            }
            ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Fill::failed;
            m_pos = 0;
            m_len = static_cast<size_t>(n);
            return n == 0 ? Fill::end : Fill::data;
        }
    }

    int m_fd;
    const ServerLimits& m_limits;
    Clock::time_point m_deadline;
    std::array<char, 8192> m_buffer;
    size_t m_pos = 0;
    size_t m_len = 0;
    size_t m_total = 0;
};

// Reads the request line and the header lines; the request line when the whole request was
// read within the limits, none when a limit was passed.
std::optional<std::string> read_request(int fd, const ServerLimits& limits) {
    RequestReader reader(fd, limits);
    std::string request_line;
    auto result = reader.read_line(request_line);
    if (result == RequestReader::Result::over_limit) return std::nullopt;
    if (result != RequestReader::Result::line || !tovik::platform::valid_utf8(request_line))
        request_line.clear();
    if (result == RequestReader::Result::end) return request_line;

    std::string header;
    for (;;) {
        result = reader.read_line(header);
        if (result == RequestReader::Result::over_limit) return std::nullopt;
        if (result != RequestReader::Result::line) break;
        if (!tovik::platform::valid_utf8(header)) break;
        if (header == "\n" || header == "\r\n") break;
    }
    return request_line;
}

bool is_status_request(std::string_view request_line) {
    auto parts = tovik::platform::split_white_space(request_line);
    return parts.size() >= 2 && parts[1] == STATUS_PATH;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// Reads and drops what the client still sends, within the drain limits.
void drain(int fd, const ServerLimits& limits) {
    const auto deadline = Clock::now() + limits.drain_time;
    std::array<char, 8192> sink;
    size_t drained = 0;
    while (drained < limits.max_drain && wait_readable(fd, deadline) == Wait::readable) {
        ssize_t n = ::recv(fd, sink.data(), sink.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        drained += static_cast<size_t>(n);
    }
}

}  // namespace

std::string local_ip() {
    static constexpr const char* FALLBACK = "127.0.0.1";
    // Any routable address picks the outgoing route; a UDP connect sends nothing to it.
    static constexpr uint32_t PROBE_ADDRESS = 0x01010101;  // 1.1.1.1
    static constexpr uint16_t PROBE_PORT = 80;

    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return FALLBACK;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return FALLBACK;
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_port = htons(PROBE_PORT);
    probe.sin_addr.s_addr = htonl(PROBE_ADDRESS);
    while (::connect(fd.get(), reinterpret_cast<sockaddr*>(&probe), sizeof probe) != 0)
        if (errno != EINTR) return FALLBACK;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return FALLBACK;
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return FALLBACK;
    return text;
}

std::vector<uint8_t> render_qr_rgba(const qrcodegen::QrCode& code) {
    constexpr size_t ROW_BYTES = size_t{QR_SIDE} * 4;
    std::vector<uint8_t> rgba(ROW_BYTES * QR_SIDE, 255);
    const auto n = static_cast<uint32_t>(code.getSize());
    const uint32_t module = QR_CODE_AREA / n;
    const uint32_t margin = QR_MIN_MARGIN + QR_CODE_AREA % n / 2;
    for (uint32_t y = 0; y < n; ++y) {
        uint8_t* first_row = rgba.data() + (margin + y * module) * ROW_BYTES;
        bool any_dark = false;
        for (uint32_t x = 0; x < n; ++x) {
            if (!code.getModule(static_cast<int>(x), static_cast<int>(y))) continue;
            any_dark = true;
            uint8_t* pixel = first_row + (margin + x * module) * 4;
            for (uint32_t i = 0; i < module; ++i, pixel += 4) pixel[0] = pixel[1] = pixel[2] = 0;
        }
        // The module's other pixel rows are copies of its first.
        if (any_dark)
            for (uint32_t row = 1; row < module; ++row) std::memcpy(first_row + row * ROW_BYTES, first_row, ROW_BYTES);
    }
    return rgba;
}

std::string_view status_response() noexcept { return STATUS_RESPONSE; }
std::string_view not_found_response() noexcept { return NOT_FOUND_RESPONSE; }

std::expected<UniqueFd, std::string> listen_on(uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(std::strerror(errno));
    int one = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        return std::unexpected(std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(std::strerror(errno));
    if (::listen(fd.get(), 128) != 0) return std::unexpected(std::strerror(errno));
    return fd;
}

void handle_connection(UniqueFd connection, const ServerLimits& limits) {
    const int fd = connection.get();
    const auto send_ms = limits.send_time.count();
    timeval send_timeout{static_cast<time_t>(send_ms / 1000),
                         static_cast<suseconds_t>(send_ms % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);

    auto request_line = read_request(fd, limits);
    write_all(fd, request_line && is_status_request(*request_line) ? status_response()
                                                                   : not_found_response());
    ::shutdown(fd, SHUT_WR);
    drain(fd, limits);
}

void serve(int listener, const ServerLimits& limits) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: accepting again at once would only spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        handle_connection(UniqueFd(fd), limits);
    }
}

void run_rest_server(uint16_t port) {
    auto listener = listen_on(port);
    if (!listener) {
        tovik::warnf("Beamlet server bind: {}", listener.error());
        return;
    }
    tovik::platform::logger("beamlet::beamlet")->info("Beamlet REST server listening on :{}", port);
    serve(listener->get());
}

}  // namespace beamlet
