#include "platform/wayland/connection.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>

#include <poll.h>
#include <sys/resource.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>

#include "platform/diag.hpp"

namespace tovik::platform {

namespace {

// libwayland's log is process-wide; so are the protocol errors it reported.
std::mutex g_log_mutex;
std::deque<ProtocolError> g_reported;  // newest last
constexpr size_t kReportedKept = 16;
// Set while connect() runs on this thread: its failure explains itself through the log.
thread_local std::string* t_connect_log = nullptr;

void log_handler(const char* format, va_list args) {
    char buffer[4096];
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0) return;
    std::string_view line(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (t_connect_log) {
        *t_connect_log = line;
        return;
    }
    if (auto error = parse_protocol_error_line(line)) {
        // The event source reports it in its own words.
        std::lock_guard lock(g_log_mutex);
        g_reported.push_back(std::move(*error));
        if (g_reported.size() > kReportedKept) g_reported.pop_front();
        return;
    }
    warn(line);
}

bool take(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

template <typename Int>
bool take_number(std::string_view& text, Int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

std::string errno_text(int code) { return std::generic_category().message(code); }

}  // namespace

std::string ProtocolError::to_string() const {
    return fmt::format("{}@{}: error {}: {}", interface, object_id, code, message);
}

std::optional<ProtocolError> parse_protocol_error_line(std::string_view line) {
    size_t at = line.find('@');
    if (at == 0 || at == std::string_view::npos) return std::nullopt;
    ProtocolError error;
    error.interface = line.substr(0, at);
    std::string_view rest = line.substr(at + 1);
    // libwayland prints the code with %d although the protocol's codes are unsigned.
    int32_t code = 0;
    if (!take_number(rest, error.object_id) || !take(rest, ": error ") ||
        !take_number(rest, code) || !take(rest, ": "))
        return std::nullopt;
    error.code = static_cast<uint32_t>(code);
    error.message = rest;
    return error;
}

std::expected<std::unique_ptr<Connection>, WaylandError> Connection::connect() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        wl_log_set_handler_client(log_handler);
    });
    std::string log;
    t_connect_log = &log;
    wl_display* display = wl_display_connect(nullptr);
    int error = errno;
    t_connect_log = nullptr;
    if (!display) {
        // libwayland's own words when it logged any, such as a missing XDG_RUNTIME_DIR.
        if (log.starts_with("error: ")) log.erase(0, 7);
        if (log.empty()) log = fmt::format("cannot reach a compositor: {}", errno_text(error));
        return std::unexpected(WaylandError{std::move(log)});
    }
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() { wl_display_disconnect(m_display); }

LoopResult<> Connection::pump_socket() {
    m_pump = TOVIK_TRY(SocketPump::insert(wl_display_get_fd(m_display)));
    return {};
}

LoopResult<> Connection::roundtrip() {
    if (wl_display_roundtrip(m_display) < 0)
        return std::unexpected(failure("wl_display_roundtrip"));
    return {};
}

std::optional<ProtocolError> Connection::protocol_error() const {
    if (wl_display_get_error(m_display) != EPROTO) return std::nullopt;
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    uint32_t code = wl_display_get_protocol_error(m_display, &interface, &id);
    if (!interface) return std::nullopt;  // a malformed message, not the compositor's verdict
    ProtocolError error{interface->name, id, code, {}};
    std::lock_guard lock(g_log_mutex);
    for (auto it = g_reported.rbegin(); it != g_reported.rend(); ++it) {
        if (it->interface == error.interface && it->object_id == id && it->code == code) {
            error.message = it->message;
            break;
        }
    }
    return error;
}

LoopError Connection::failure(const char* call) const {
    int code = errno;
    if (int error = wl_display_get_error(m_display)) code = error;
    return LoopError::io(call, code);
}

size_t Connection::bytes_waiting() const {
    int bytes = 0;
    if (::ioctl(wl_display_get_fd(m_display), FIONREAD, &bytes) != 0 || bytes < 0) return 0;
    return static_cast<size_t>(bytes);
}

namespace {

// One read takes at most libwayland's 4 KiB buffer, and at most the 28 descriptors of one of the
// compositor's messages. Everything read waits, descriptors included, until it is dispatched:
// the reads before one dispatch take at most what a full socket holds, and no more descriptors
// than a quarter of what the process may have open.
constexpr rlim_t kMinReadRounds = 8;
constexpr rlim_t kMaxReadRounds = 256;
constexpr rlim_t kDescriptorsPerRead = 28;
// A compositor writes a burst in one go, but may lose the processor in the middle of it: a
// socket found empty during a burst is waited for this long (milliseconds) before the burst
// counts as over.
constexpr int kBurstGap = 5;
// The reads of one turn over all its dispatches: 4 MiB, ten times the largest burst a
// compositor was seen to write at once.
constexpr int kMaxTurnReads = 1024;

int read_rounds() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return static_cast<int>(kMinReadRounds);
    if (limit.rlim_cur == RLIM_INFINITY) return static_cast<int>(kMaxReadRounds);
    return static_cast<int>(std::clamp(limit.rlim_cur / 4 / kDescriptorsPerRead, kMinReadRounds, kMaxReadRounds));
}

struct WaylandSource {
    Connection& connection;
    Reactor& reactor;
    SourceToken token{};
    bool reading = false;  // holds libwayland's read intent
    bool watching_write = false;
    const int rounds = read_rounds();
    // libwayland lets a read begin only while the reader's queue is empty; the reads after a
    // turn's first go through this queue, which never gets events, so that they need not wait
    // for the dispatch of what was read before.
    wl_event_queue* const read_queue;
    // The sync request sent after the last burst, until the compositor answers it.
    WlPtr<wl_callback> probe;

    WaylandSource(Connection& c, Reactor& r) : connection(c), reactor(r), read_queue(wl_display_create_queue(c.display())) {}
    WaylandSource(const WaylandSource&) = delete;
    // A read intent left behind would make every later read of the connection wait for it.
    ~WaylandSource() {
        if (reading) wl_display_cancel_read(display());
        wl_event_queue_destroy(read_queue);
    }

    wl_display* display() const { return connection.display(); }

    std::unexpected<LoopError> fail(const char* call) const {
        LoopError error = connection.failure(call);
        if (auto protocol = connection.protocol_error())
            warnf("Protocol error received on display: {}", *protocol);
        return std::unexpected(std::move(error));
    }

    LoopResult<bool> prepare() {
        bool queued = false;
        if (!reading) {
            // Fails while events wait in the queue (read by a roundtrip, say): dispatch them first.
            if (wl_display_prepare_read(display()) == 0)
                reading = true;
            else
                queued = true;
        }
        if (wl_display_flush(display()) < 0) {
            int error = errno;
            if (error == EAGAIN) {
                if (!watching_write) {
                    TOVIK_TRY(reactor.set_fd_events(token, EPOLLIN | EPOLLOUT));
                    watching_write = true;
                }
            } else if (error != EPIPE) {
                // A closed socket is left to the read, which finds out whether the compositor
                // hung up or reported a protocol error first.
                if (reading) wl_display_cancel_read(display());
                reading = false;
                warnf("Error trying to flush the wayland display: {}", errno_text(error));
                return std::unexpected(LoopError::io("wl_display_flush", error));
            }
        } else if (watching_write) {
            TOVIK_TRY(reactor.set_fd_events(token, EPOLLIN));
            watching_write = false;
        }
        return queued;
    }

    // A compositor drops a client whose socket it finds full, and a burst that another client
    // provokes can be larger than the socket holds: a turn reads until the socket is empty
    // before it dispatches anything, so that the reads keep pace with the compositor however
    // long the handlers take. While a burst lasts, a socket found empty for a moment is given a
    // little while to fill again, and after the dispatch of a burst the socket is read again
    // before the turn goes on to paint, until a read finds nothing more. The reads of one
    // dispatch are bounded, so that the descriptors they carry stay few, and so are the
    // dispatches of a turn, so that a peer that never stops sending cannot hold the loop.
    LoopResult<> on_ready(uint32_t events) {
        bool burst = false;
        for (int pass = 0, budget = kMaxTurnReads; budget > 0; ++pass) {
            const int reads = TOVIK_TRY(read_until_empty(events, pass > 0, std::min(rounds, budget)));
            budget -= reads;
            if (wl_display_dispatch_pending(display()) < 0) return fail("wl_display_dispatch_pending");
            if (reads <= 1 && pass == 0) break;
            if (reads == 0) break;
            burst = true;
            if (budget <= 0) break;
            // The next pass begins with a read intent of its own.
            if (wl_display_prepare_read_queue(display(), read_queue) != 0) break;
            reading = true;
            events = readable_now(kBurstGap);
            if (!(events & EPOLLIN)) {
                wl_display_cancel_read(display());
                reading = false;
                break;
            }
        }
        if (burst) probe_after_burst();
        return {};
    }

    // Reads what the socket holds, at most `most` times, each read taking libwayland's 4 KiB
    // buffer; in a burst an empty socket is waited for a little. The number of reads made.
    LoopResult<int> read_until_empty(uint32_t events, bool in_burst, int most) {
        int reads = 0;
        for (int round = 1;; ++round) {
            if (reading) {
                reading = false;
                // A socket the compositor closed after a turn's first read waits for the next
                // turn: what came before the close is dispatched first, and only its dispatch
                // tells a protocol error from a hang-up.
                if ((round > 1 || in_burst) && (events & (EPOLLERR | EPOLLHUP))) {
                    wl_display_cancel_read(display());
                    break;
                }
                if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
                    if (wl_display_read_events(display()) < 0) return fail("wl_display_read_events");
                    ++reads;
                } else {
                    wl_display_cancel_read(display());
                }
            }
            if (round >= most || !(events & EPOLLIN)) break;
            if (wl_display_prepare_read_queue(display(), read_queue) != 0) break;
            reading = true;
            in_burst = in_burst || reads > 1;
            events = readable_now(in_burst ? kBurstGap : 0);
        }
        return reads;
    }

    // A compositor that finds the socket full while it writes a burst (libwayland's server, 1.21
    // among them) marks the client failed and sends it nothing more, but closes the connection
    // only once the client sends something: a client that merely waits for events would wait for
    // good. A request after each burst that took more than one read makes such a compositor
    // close the connection now, so that the run ends as for any lost connection. An unanswered
    // request is replaced, not waited for: its answer may be what the full socket lost.
    void probe_after_burst() {
        static constexpr wl_callback_listener kAnswered = {
            .done = [](void* data, wl_callback*, uint32_t) { static_cast<WaylandSource*>(data)->probe.reset(); },
        };
        probe.reset(wl_display_sync(display()));
        if (probe) wl_callback_add_listener(probe.get(), &kAnswered, this);
    }

    // The socket's state now, or within `wait` milliseconds once there is something to read.
    uint32_t readable_now(int wait) const {
        pollfd fd{wl_display_get_fd(display()), POLLIN, 0};
        int ready;
        while ((ready = ::poll(&fd, 1, wait)) < 0 && errno == EINTR) {
        }
        if (ready <= 0) return 0;
        uint32_t events = 0;
        if (fd.revents & POLLIN) events |= EPOLLIN;
        if (fd.revents & POLLERR) events |= EPOLLERR;
        if (fd.revents & POLLHUP) events |= EPOLLHUP;
        return events;
    }
};

}  // namespace

LoopResult<SourceToken> add_wayland_source(Reactor& reactor, Connection& connection) {
    auto source = std::make_shared<WaylandSource>(connection, reactor);
    auto token = reactor.add_fd(
        wl_display_get_fd(connection.display()), EPOLLIN,
        [source](uint32_t events) {
            return source->on_ready(events);
        },
        [source] {
            return source->prepare();
        });
    if (token) source->token = *token;
    return token;
}

}  // namespace tovik::platform
