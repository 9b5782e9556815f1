// The bridge's thread: one turn processes both buses, takes what the toolkit handed over and
// sleeps in poll until a socket, the wake-up or a deadline has something.

#include "platform/a11y_bridge/worker.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <poll.h>
#include <time.h>

namespace tovik::platform::a11y_bridge {

uint64_t now_us() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

namespace {

// At most this many messages of one bus per turn of the bridge's thread, so that a client that
// keeps calling neither holds back the tree's updates nor keeps the thread from its stop flag.
constexpr int kMessagesPerTurn = 64;

enum class Processed { All, More, Lost };

// Processes what the bus has ready, up to a turn's worth, stopping at once when asked to.
Processed process(sd_bus* bus, const std::atomic<bool>& stop) {
    for (int k = 0; k < kMessagesPerTurn; ++k) {
        if (stop) return Processed::All;
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) return Processed::Lost;
        if (r == 0) return Processed::All;
    }
    return Processed::More;
}

}  // namespace

void Worker::take_shared() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(m_shared.wake.get(), &count, sizeof count);
    std::optional<A11yTreeUpdate> pending;
    std::optional<std::pair<A11yBounds, A11yBounds>> bounds;
    std::optional<bool> focus;
    std::vector<std::pair<uint64_t, A11yKeyEvent>> keys;
    {
        std::lock_guard lock(m_shared.mutex);
        keys.swap(m_shared.keys);
        pending = std::exchange(m_shared.pending, std::nullopt);
        bounds = std::exchange(m_shared.bounds, std::nullopt);
        focus = std::exchange(m_shared.window_focus, std::nullopt);
    }
    if (bounds) std::tie(m_outer, m_inner) = *bounds;
    if (focus && *focus != m_window_active) {
        m_window_active = *focus;
        tell_window_focus();
    }
    if (pending && m_shared.active) apply(std::move(*pending));
    for (const auto& [number, key] : keys) send_key(number, key);
}

void Worker::tell_window_focus() {
    if (!m_a11y || !m_tree.find(m_tree.root) || !events_wanted()) return;
    const std::string path = path_of(m_tree.root);
    emit(path, "org.a11y.atspi.Event.Window", m_window_active ? "Activate" : "Deactivate", "", 0, 0, int32_t{0});
    emit(path, "org.a11y.atspi.Event.Object", "StateChanged", "active", m_window_active ? 1 : 0, 0, int32_t{0});
    // A screen reader passes over a focus it heard of while the window was inactive: the focused
    // widget is told again once the window has the keyboard, as GTK tells it.
    if (!m_window_active || m_tree.focus == m_tree.root || !m_tree.find(m_tree.focus)) return;
    using Kind = atspi::Event::Kind;
    emit_event({.kind = Kind::StateChanged, .node = m_tree.focus, .state = atspi::State::Focused, .on = true});
    emit_event({.kind = Kind::Focus, .node = m_tree.focus});
}

void Worker::run() {
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) return;  // no session bus: nobody can listen
    m_session.reset(raw);
    m_shared.hold_socket(m_shared.session_socket, raw);
    watch_session();
    for (;;) {
        const Processed session = process(m_session.get(), m_shared.stop);
        if (session == Processed::Lost) return;
        bool more = session == Processed::More;
        if (m_a11y) {
            const Processed a11y = process(m_a11y.get(), m_shared.stop);
            if (a11y == Processed::Lost) m_drop_wanted = true;
            more = more || a11y == Processed::More;
        }
        if (m_drop_wanted) {
            drop_a11y();
            retry_later();
        }
        if (m_retry_at && now_us() >= m_retry_at) {
            m_retry_at = 0;
            follow_status();
        }
        if (m_shared.stop) return;
        pollfd fds[3] = {{m_shared.wake.get(), POLLIN, 0}, {sd_bus_get_fd(m_session.get()), 0, 0}, {-1, 0, 0}};
        fds[1].events = static_cast<short>(sd_bus_get_events(m_session.get()));
        uint64_t deadline = std::numeric_limits<uint64_t>::max(), until = 0;
        if (sd_bus_get_timeout(m_session.get(), &until) >= 0) deadline = std::min(deadline, until);
        if (m_retry_at) deadline = std::min(deadline, m_retry_at);
        if (m_a11y) {
            fds[2] = {sd_bus_get_fd(m_a11y.get()), static_cast<short>(sd_bus_get_events(m_a11y.get())), 0};
            if (sd_bus_get_timeout(m_a11y.get(), &until) >= 0) deadline = std::min(deadline, until);
        }
        int timeout = -1;  // nothing pending: sleep until a descriptor has something
        if (more) {
            timeout = 0;
        } else if (deadline != std::numeric_limits<uint64_t>::max()) {
            const uint64_t now = now_us();
            timeout = deadline <= now ? 0 : static_cast<int>(std::min<uint64_t>((deadline - now + 999) / 1000, 60000));
        }
        if (::poll(fds, m_a11y ? 3 : 2, timeout) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) take_shared();
    }
}

}  // namespace tovik::platform::a11y_bridge
