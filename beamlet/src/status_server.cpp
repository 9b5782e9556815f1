#include <array>
#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <string>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "beamlet.hpp"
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

constexpr size_t READ_BUFFER_SIZE = 8192;

bool nothing_unread(int fd) {
    int unread = 0;
    return ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
}

bool set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// One request read line by line as its bytes arrive: the request line, then header lines that
// are dropped up to the blank line, within the line and request size limits. Where the bytes
// are cut into reads changes nothing.
class RequestParser {
public:
    explicit RequestParser(const ServerLimits& limits) : m_limits(&limits) {}

    // Takes the next bytes of the stream; those after the blank line are ignored.
    void feed(std::string_view bytes) {
        while (!bytes.empty() && !m_done) {
            const size_t lf = bytes.find('\n');
            const size_t take = lf == std::string_view::npos ? bytes.size() : lf + 1;
            if (m_line.size() + take > m_limits->max_line || m_total + take > m_limits->max_request) {
                refuse();
                return;
            }
            m_line.append(bytes.substr(0, take));
            m_total += take;
            bytes.remove_prefix(take);
            if (lf != std::string_view::npos) end_line();
        }
        if (m_done && !bytes.empty()) m_more_sent = true;
    }

    // The stream ended, or a read `failed`: the bytes of an unfinished request line still make
    // the request line when they arrived whole.
    void finish(bool failed) {
        if (!m_done && !m_have_request_line && !failed) take_request_line();
        m_done = true;
    }

    // A limit was passed: the request gets the error answer.
    void refuse() {
        m_request_line.clear();
        m_done = true;
    }

    bool done() const noexcept { return m_done; }

    // A GET or HEAD read up to its blank line and nothing after it: a client that sends nothing
    // more, which a close cannot reset under the answer.
    bool read_whole() const {
        if (!m_headers_ended || m_more_sent) return false;
        auto parts = tovik::platform::split_white_space(m_request_line);
        return !parts.empty() && (parts[0] == "GET" || parts[0] == "HEAD");
    }

    std::string_view answer() const {
        auto parts = tovik::platform::split_white_space(m_request_line);
        return parts.size() >= 2 && parts[1] == STATUS_PATH ? STATUS_RESPONSE : NOT_FOUND_RESPONSE;
    }

private:
    void take_request_line() {
        m_have_request_line = true;
        if (tovik::platform::valid_utf8(m_line)) m_request_line = std::move(m_line);
        m_line.clear();
    }

    void end_line() {
        if (!m_have_request_line) return take_request_line();
        // A header line that is not UTF-8 ends the headers as a failed read would.
        m_headers_ended = m_line == "\n" || m_line == "\r\n";
        m_done = m_headers_ended || !tovik::platform::valid_utf8(m_line);
        m_line.clear();
    }

    const ServerLimits* m_limits;
    std::string m_request_line;
    std::string m_line;  // the line being read
    size_t m_total = 0;
    bool m_have_request_line = false;
    bool m_headers_ended = false;
    bool m_more_sent = false;  // bytes came after the blank line
    bool m_done = false;
};

enum class Phase : uint8_t { reading, writing, draining };

struct Connection {
    Connection(UniqueFd socket, const ServerLimits& limits) : fd(std::move(socket)), request(limits) {}

    UniqueFd fd;
    RequestParser request;
    std::string_view unsent;  // what is left of the answer
    Clock::time_point deadline;
    size_t drained = 0;
    Phase phase = Phase::reading;
    bool peer_closed = false;  // the client's end of the stream was read
    bool watching_output = false;
    std::list<Connection>::iterator self;
};

// The server's one thread multiplexes every connection on one epoll instance, so that no client
// delays another. Connections sit in one list per phase; each phase's time limit is the same for
// all, so every list is in deadline order and the next deadline is at one of the three fronts.
class StatusServer {
public:
    // `epoll` is the server's epoll instance.
    StatusServer(UniqueFd epoll, const ServerLimits& limits) : m_limits(limits), m_epoll(std::move(epoll)) {}

    bool listen(int listener) {
        m_listener = listener;
        return set_nonblocking(listener) && watch(listener, EPOLLIN, nullptr, EPOLL_CTL_ADD);
    }

    // Takes on a connected socket; false when it cannot be watched (it is closed then).
    bool adopt(UniqueFd fd) {
        if (open_connections() >= m_limits.max_connections) evict_one();
        auto& list = m_phases[size_t(Phase::reading)];
        auto it = list.emplace(list.end(), std::move(fd), m_limits);
        it->self = it;
        it->deadline = m_now + m_limits.receive_time;
        if (!watch(it->fd.get(), EPOLLIN, &*it, EPOLL_CTL_ADD)) {
            list.erase(it);
            return false;
        }
        // Most clients send their request with the connection: reading it now saves a turn.
        read_request(*it);
        return true;
    }

    // Serves until no connection is open when `until_idle`, else forever.
    void run(bool until_idle) {
        // Room for every connection under the usual cap and the listener, which so never waits a
        // turn behind them.
        std::array<epoll_event, MAX_CONNECTIONS + 1> events;
        while (!until_idle || open_connections() > 0) {
            int n = ::epoll_wait(m_epoll.get(), events.data(), int(events.size()), timeout_ms());
            if (n < 0) n = 0;  // EINTR; the deadlines are looked at again below
            m_now = Clock::now();
            bool accept_ready = false;
            // The listener comes after the connections: making room for a new one may close a
            // connection whose event is still in this batch.
            for (int i = 0; i < n; ++i) {
                if (events[i].data.ptr == nullptr)
                    accept_ready = true;
                else
                    on_ready(*static_cast<Connection*>(events[i].data.ptr));
            }
            if (accept_ready) accept_some();
            expire();
        }
    }

private:
    bool watch(int fd, uint32_t events, Connection* connection, int op) {
        epoll_event event{};
        event.events = events;
        event.data.ptr = connection;
        return ::epoll_ctl(m_epoll.get(), op, fd, &event) == 0;
    }

    std::list<Connection>& list_of(Phase phase) { return m_phases[size_t(phase)]; }

    void move_to(Connection& c, Phase phase, std::chrono::milliseconds limit) {
        list_of(phase).splice(list_of(phase).end(), list_of(c.phase), c.self);
        c.phase = phase;
        c.deadline = m_now + limit;
    }

    size_t open_connections() const {
        return m_phases[0].size() + m_phases[1].size() + m_phases[2].size();
    }

    // Closing the socket alone does not take it out of epoll while a child forked meanwhile
    // still holds a copy of it: its events would then name a freed connection.
    void drop(Connection& c) {
        ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
        list_of(c.phase).erase(c.self);
    }

    // At the cap, the oldest connection that only waits for its client to close goes first (its
    // answer is sent), then the one that has waited longest for its request, then the oldest
    // one still writing.
    void evict_one() {
        for (Phase phase : {Phase::draining, Phase::reading, Phase::writing}) {
            if (auto& list = list_of(phase); !list.empty()) return drop(list.front());
        }
    }

    void on_ready(Connection& c) {
        switch (c.phase) {
            case Phase::reading: return read_request(c);
            case Phase::writing: return write_answer(c);
            case Phase::draining: return drain(c);
        }
    }

    void read_request(Connection& c) {
        const ssize_t n = ::recv(c.fd.get(), m_buffer.data(), m_buffer.size(), 0);
        if (n > 0) {
            c.request.feed(std::string_view(m_buffer.data(), size_t(n)));
        } else if (n == 0) {
            c.peer_closed = true;
            c.request.finish(false);
        } else if (errno != EAGAIN && errno != EINTR) {
            c.request.finish(true);
        }
        if (c.request.done()) start_answer(c);
    }

    void start_answer(Connection& c) {
        c.unsent = c.request.answer();
        move_to(c, Phase::writing, m_limits.send_time);
        write_answer(c);
    }

    void write_answer(Connection& c) {
        while (!c.unsent.empty()) {
            const ssize_t n = ::send(c.fd.get(), c.unsent.data(), c.unsent.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.unsent.remove_prefix(size_t(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                if (!c.watching_output) c.watching_output = watch(c.fd.get(), EPOLLOUT, &c, EPOLL_CTL_MOD);
                if (!c.watching_output) drop(c);
                return;
            } else {
                return drop(c);  // a failed write, or one that wrote nothing, ends the answer
            }
        }
        // Nothing more comes from a client that has closed its end, or sent a whole GET and
        // nothing after it (and nothing unread waits): close at once. Otherwise what it still
        // sends is read and dropped for a while, so that closing does not reset the connection
        // under the answer. This is decided before the shutdown, whose end of file the client may
        // answer at once. The shutdown ends the answer even while a child forked meanwhile holds
        // a copy of the socket.
        const bool close_now = c.peer_closed || (c.request.read_whole() && nothing_unread(c.fd.get()));
        if (::shutdown(c.fd.get(), SHUT_WR) != 0 || close_now) return drop(c);
        if (c.watching_output && !watch(c.fd.get(), EPOLLIN, &c, EPOLL_CTL_MOD)) return drop(c);
        move_to(c, Phase::draining, m_limits.drain_time);
    }

    void drain(Connection& c) {
        const ssize_t n = ::recv(c.fd.get(), m_buffer.data(), m_buffer.size(), 0);
        if (n > 0) {
            c.drained += size_t(n);
            if (c.drained >= m_limits.max_drain) drop(c);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            drop(c);
        }
    }

    // Under load the queue fills again as fast as it is emptied: a turn that accepted until it
    // was empty would not end, while connections taken on earlier, whose requests have come
    // since, wait unread. A turn takes on at most ACCEPTS_PER_TURN; the rest wait for the next.
    void accept_some() {
        for (size_t accepted = 0; accepted < ACCEPTS_PER_TURN;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                adopt(UniqueFd(fd));
                ++accepted;
                continue;
            }
            const int error = errno;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Out of descriptors or memory: the listener rests a while instead of spinning.
                watch(m_listener, 0, nullptr, EPOLL_CTL_MOD);
                m_listener_resume = m_now + LISTENER_REST;
                return;
            }
            if (error != EINTR && error != ECONNABORTED && error != EPROTO) return;  // EAGAIN: none left
        }
    }

    // Answers requests whose time ran out with the error document and closes the connections
    // whose answer or drain ran out of time.
    void expire() {
        auto& reading = list_of(Phase::reading);
        while (!reading.empty() && reading.front().deadline <= m_now) {
            reading.front().request.refuse();
            start_answer(reading.front());
        }
        for (Phase phase : {Phase::writing, Phase::draining}) {
            auto& list = list_of(phase);
            while (!list.empty() && list.front().deadline <= m_now) drop(list.front());
        }
        if (m_listener_resume && *m_listener_resume <= m_now) {
            m_listener_resume.reset();
            watch(m_listener, EPOLLIN, nullptr, EPOLL_CTL_MOD);
        }
    }

    int timeout_ms() const {
        std::optional<Clock::time_point> next = m_listener_resume;
        for (const auto& list : m_phases)
            if (!list.empty() && (!next || list.front().deadline < *next)) next = list.front().deadline;
        if (!next) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        return left > 0 ? int(left) : 0;
    }

    static constexpr std::chrono::milliseconds LISTENER_REST{100};
    static constexpr size_t ACCEPTS_PER_TURN = 64;

    const ServerLimits& m_limits;
    UniqueFd m_epoll;
    int m_listener = -1;
    std::optional<Clock::time_point> m_listener_resume;
    std::array<std::list<Connection>, 3> m_phases;
    Clock::time_point m_now = Clock::now();
    std::array<char, READ_BUFFER_SIZE> m_buffer;
};

}  // namespace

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
    // The queue holds as many connections as the server keeps open: a burst of clients past it
    // would wait out the kernel's one-second retry of a dropped connection.
    if (::listen(fd.get(), int(MAX_CONNECTIONS)) != 0) return std::unexpected(std::strerror(errno));
    return fd;
}

void handle_connection(UniqueFd connection, const ServerLimits& limits) {
    UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll || !set_nonblocking(connection.get())) return;
    StatusServer server(std::move(epoll), limits);
    if (server.adopt(std::move(connection))) server.run(true);
}

void serve(int listener, const ServerLimits& limits) {
    UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll) return tovik::warnf("Beamlet server: epoll_create1: {}", std::strerror(errno));
    StatusServer server(std::move(epoll), limits);
    if (!server.listen(listener)) return tovik::warnf("Beamlet server: listener: {}", std::strerror(errno));
    server.run(false);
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
