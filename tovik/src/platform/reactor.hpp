#pragma once
// The toolkit's event loop: one epoll instance with level-triggered file-descriptor sources, a
// timer heap on the monotonic clock, and a wake-up that other threads may use. Channels whose
// receiving end is a source live in platform/channel.hpp.
//
// One call of dispatch() is one turn: it waits until a source is ready, a timer is due, the
// wake-up is used or the timeout ends, then runs the callbacks of every ready source in the
// order the sources were added, followed by the due timers in deadline order. A source removed
// during a turn never runs again, not even later in the same turn, and its callback is destroyed
// only once the turn is over, so a callback may remove its own source.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"
#include "platform/fd.hpp"

namespace tovik::platform {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
using TimePoint = Clock::time_point;

// What the loop reports when something fails: an unknown registration, an input/output error
// with the system's errno, or another failure described in words.
struct LoopError {
    enum class Kind : uint8_t { InvalidToken, Io, Other };

    Kind kind = Kind::Other;
    int code = 0;         // errno of an Io error, else 0
    std::string context;  // the failing call (Io) or the whole description (Other)

    static LoopError invalid_token();
    static LoopError io(std::string context, int code);
    static LoopError other(std::string description);

    // "invalid registration token", "epoll_wait: Interrupted system call", or the description.
    std::string to_string() const;
};

template <typename T = void>
using LoopResult = std::expected<T, LoopError>;

namespace detail {

// The eventfds that wake the loop: made non-blocking, signalled, and read empty again.
LoopResult<UniqueFd> make_eventfd();
void signal_eventfd(const UniqueFd& fd) noexcept;  // nothing for an absent descriptor
void clear_eventfd(const UniqueFd& fd) noexcept;

}  // namespace detail

// Names one registration; the value is its place in insertion order.
struct SourceToken {
    uint64_t value = 0;
    friend bool operator==(SourceToken, SourceToken) = default;
};

// Wakes a reactor from any thread; safe to keep after the reactor is gone.
class Waker {
public:
    void wake() const noexcept;

private:
    friend class Reactor;
    explicit Waker(std::shared_ptr<const UniqueFd> fd) : m_fd(std::move(fd)) {}
    std::shared_ptr<const UniqueFd> m_fd;
};

class Reactor {
public:
    // Called with the epoll events that were reported (EPOLLIN, EPOLLOUT, EPOLLHUP...). An error
    // ends the turn at once; dispatch() returns it and the remaining sources run next turn.
    using FdCallback = std::function<LoopResult<>(uint32_t events)>;
    // Runs before every wait. Returns true when the source has work already (the wait then does
    // not block). A source with this hook has its callback run after every wait, with the events
    // 0 when epoll reported none, so it can finish what it prepared.
    using PrepareHook = std::function<LoopResult<bool>()>;
    // Called with the deadline that passed; returns the next deadline, or none to end the timer.
    using TimerCallback = std::function<std::optional<TimePoint>(TimePoint deadline)>;

    static LoopResult<std::unique_ptr<Reactor>> create();
    ~Reactor();
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    // Watches `fd` (not owned) for `events` (EPOLLIN, EPOLLOUT), level-triggered. Remove the
    // source before closing the descriptor: epoll knows descriptors by number.
    LoopResult<SourceToken> add_fd(int fd, uint32_t events, FdCallback on_ready,
                                   PrepareHook prepare = {});
    LoopResult<> set_fd_events(SourceToken token, uint32_t events);

    // A deadline already past fires at the next turn, without waiting.
    SourceToken add_timer(TimePoint deadline, TimerCallback on_expired);

    // The deadline of the timer due first; none without a timer.
    std::optional<TimePoint> next_timer() const;

    // Removes any source at once; false when the token names none (already removed or ended).
    bool remove(SourceToken token);

    // One turn. The timeout is rounded up to whole milliseconds; none waits without limit. A
    // wait interrupted by a signal resumes with the time that remains.
    LoopResult<> dispatch(std::optional<std::chrono::nanoseconds> timeout);

    Waker waker() const { return Waker(m_wake_fd); }

private:
    struct Source;
    struct Ready {
        uint64_t token;
        uint32_t events;
    };
    struct TimerEntry {
        TimePoint deadline;
        uint64_t token;
        uint64_t generation;
    };

    Reactor(UniqueFd epoll_fd, std::shared_ptr<const UniqueFd> wake_fd, UniqueFd timer_fd);
    Source* live_timer(const TimerEntry& entry);  // none when the entry is stale
    std::optional<TimePoint> next_deadline();
    LoopResult<> arm_timer_fd(std::optional<TimePoint> deadline);
    LoopResult<std::vector<Ready>> wait(std::optional<std::chrono::nanoseconds> timeout,
                                        bool ready_now);
    void run_due_timers();
    void push_timer(uint64_t token, Source& source, TimePoint deadline);

    UniqueFd m_epoll_fd;
    std::shared_ptr<const UniqueFd> m_wake_fd;
    UniqueFd m_timer_fd;
    std::optional<TimePoint> m_armed;  // what the timer descriptor is set to
    uint64_t m_next_token = 1;
    std::unordered_map<uint64_t, std::unique_ptr<Source>> m_sources;
    std::vector<uint64_t> m_prepared;  // tokens of sources with a prepare hook, in order
    std::vector<TimerEntry> m_timers;  // min-heap by deadline, then token; stale entries skipped
    std::vector<std::unique_ptr<Source>> m_removed;  // freed at the end of the turn
    bool m_dispatching = false;
};

}  // namespace tovik::platform
