/*
 * Runs the turns of the event loop on one epoll descriptor, which also watches an eventfd for
 * wake-ups and a timerfd for the earliest deadline. add_fd() and add_timer() file a Source in
 * m_sources under a token that is not used twice; epoll data and heap entries carry just that
 * token, so a removed source is simply not found. dispatch() runs the prepare hooks, arms the
 * timerfd, waits, then calls the ready sources and the due timers. While m_dispatching is set,
 * remove() parks sources in m_removed until the turn ends.
 */
#include "platform/reactor.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <span>
#include <system_error>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tovik::platform {

namespace detail {

LoopResult<UniqueFd> make_eventfd() {
    // Non-blocking, so that clearing an eventfd nobody signalled returns at once instead of
    // stalling the loop.
    UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd) return std::unexpected(LoopError::io("eventfd", errno));
    return fd;
}

void signal_eventfd(const UniqueFd& fd) noexcept {
    if (!fd) return;
    uint64_t one = 1;
    // Signals add up in the counter, so several before a read make one wake-up; a write refused
    // because the counter is full loses nothing, since the descriptor is readable then anyway.
    [[maybe_unused]] ssize_t n = ::write(fd.get(), &one, sizeof one);
}

void clear_eventfd(const UniqueFd& fd) noexcept {
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd.get(), &count, sizeof count);
}

}  // namespace detail

namespace {

// epoll data of the two descriptors the reactor keeps for itself; sources count up from 1.
constexpr uint64_t kWakeData = UINT64_MAX;
constexpr uint64_t kTimerData = UINT64_MAX - 1;

// Heap order of timer entries: the earliest deadline on top, ties by insertion.
template <typename Entry>
bool later_entry(const Entry& a, const Entry& b) {
    // The standard heap functions keep the greatest element on top, so the comparison is turned
    // round; at equal deadlines token 3 comes before token 5.
    return a.deadline != b.deadline ? a.deadline > b.deadline : a.token > b.token;
}

}  // namespace

LoopError LoopError::invalid_token() { return {Kind::InvalidToken, 0, {}}; }
LoopError LoopError::io(std::string context, int code) {
    return {Kind::Io, code, std::move(context)};
}
LoopError LoopError::other(std::string description) {
    return {Kind::Other, 0, std::move(description)};
}

std::string LoopError::to_string() const {
    switch (kind) {
        case Kind::InvalidToken:
            return "invalid registration token";
        case Kind::Io:
            return fmt::format("{}: {}", context, std::generic_category().message(code));
        case Kind::Other:
            break;
    }
    return context;
}

void Waker::wake() const noexcept { detail::signal_eventfd(*m_fd); }

// One record serves both kinds: a descriptor source has fd set and generation 0, a timer keeps fd
// at -1 and counts its generation from 1, so a heap entry never matches a descriptor source.
struct Reactor::Source {
    int fd = -1;
    FdCallback on_ready;
    PrepareHook prepare;
    TimerCallback on_expired;
    uint64_t generation = 0;  // of the timer's live heap entry
};

LoopResult<std::unique_ptr<Reactor>> Reactor::create() {
    UniqueFd epoll_fd(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_fd) return std::unexpected(LoopError::io("epoll_create1", errno));
    auto wake_fd = std::make_shared<const UniqueFd>(TOVIK_TRY(detail::make_eventfd()));
    UniqueFd timer_fd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    if (!timer_fd) return std::unexpected(LoopError::io("timerfd_create", errno));
    // Both are level-triggered, so wait() must read them empty; left readable, they would end the
    // following waits at once.
    for (auto [fd, data] : {std::pair{wake_fd->get(), kWakeData}, {timer_fd.get(), kTimerData}}) {
        epoll_event event{.events = EPOLLIN, .data = {.u64 = data}};
        if (::epoll_ctl(epoll_fd.get(), EPOLL_CTL_ADD, fd, &event) < 0)
            return std::unexpected(LoopError::io("epoll_ctl", errno));
    }
    return std::unique_ptr<Reactor>(
        new Reactor(std::move(epoll_fd), std::move(wake_fd), std::move(timer_fd)));
}

Reactor::Reactor(UniqueFd epoll_fd, std::shared_ptr<const UniqueFd> wake_fd, UniqueFd timer_fd)
    : m_epoll_fd(std::move(epoll_fd)),
      m_wake_fd(std::move(wake_fd)),
      m_timer_fd(std::move(timer_fd)) {}

Reactor::~Reactor() = default;

LoopResult<SourceToken> Reactor::add_fd(int fd, uint32_t events, FdCallback on_ready,
                                        PrepareHook prepare) {
    uint64_t token = m_next_token;
    epoll_event event{.events = events, .data = {.u64 = token}};
    if (::epoll_ctl(m_epoll_fd.get(), EPOLL_CTL_ADD, fd, &event) < 0)
        return std::unexpected(LoopError::io("epoll_ctl", errno));
    ++m_next_token;
    auto source = std::make_unique<Source>();
    source->fd = fd;
    source->on_ready = std::move(on_ready);
    if (prepare) {
        source->prepare = std::move(prepare);
        m_prepared.push_back(token);
    }
    m_sources.emplace(token, std::move(source));
    return SourceToken{token};
}

LoopResult<> Reactor::set_fd_events(SourceToken token, uint32_t events) {
    auto it = m_sources.find(token.value);
    if (it == m_sources.end() || it->second->fd < 0)
        return std::unexpected(LoopError::invalid_token());
    epoll_event event{.events = events, .data = {.u64 = token.value}};
    if (::epoll_ctl(m_epoll_fd.get(), EPOLL_CTL_MOD, it->second->fd, &event) < 0)
        return std::unexpected(LoopError::io("epoll_ctl", errno));
    return {};
}

SourceToken Reactor::add_timer(TimePoint deadline, TimerCallback on_expired) {
    uint64_t token = m_next_token++;
    auto source = std::make_unique<Source>();
    source->on_expired = std::move(on_expired);
    push_timer(token, *source, deadline);
    m_sources.emplace(token, std::move(source));
    return SourceToken{token};
}

void Reactor::push_timer(uint64_t token, Source& source, TimePoint deadline) {
    // Entries of earlier deadlines stay in the heap; the new generation makes them stale.
    m_timers.push_back({deadline, token, ++source.generation});
    std::push_heap(m_timers.begin(), m_timers.end(), later_entry<TimerEntry>);
}

bool Reactor::remove(SourceToken token) {
    auto it = m_sources.find(token.value);
    if (it == m_sources.end()) return false;
    if (it->second->fd >= 0) {
        // Fails only when the owner closed the descriptor first, which removed it already.
        ::epoll_ctl(m_epoll_fd.get(), EPOLL_CTL_DEL, it->second->fd, nullptr);
    }
    std::erase(m_prepared, token.value);
    // The callback may be the one running now, and it must not be destroyed during its own call;
    // outside a turn the erase below frees the source directly. A timer's heap entries stay behind
    // and are dropped once they are seen to be stale.
    if (m_dispatching) m_removed.push_back(std::move(it->second));
    m_sources.erase(it);
    return true;
}

Reactor::Source* Reactor::live_timer(const TimerEntry& entry) {
    auto it = m_sources.find(entry.token);
    if (it == m_sources.end() || it->second->generation != entry.generation) return nullptr;
    return it->second.get();
}

// Pops stale entries until a live one is on top, so after a result run_due_timers() may take the
// front of the heap as that timer.
std::optional<TimePoint> Reactor::next_deadline() {
    while (!m_timers.empty()) {
        if (live_timer(m_timers.front())) return m_timers.front().deadline;
        std::pop_heap(m_timers.begin(), m_timers.end(), later_entry<TimerEntry>);
        m_timers.pop_back();
    }
    return std::nullopt;
}

std::optional<TimePoint> Reactor::next_timer() const {
    std::optional<TimePoint> first;
    for (const TimerEntry& entry : m_timers) {
        auto it = m_sources.find(entry.token);
        if (it == m_sources.end() || it->second->generation != entry.generation) continue;  // stale
        if (!first || entry.deadline < *first) first = entry.deadline;
    }
    return first;
}

LoopResult<> Reactor::arm_timer_fd(std::optional<TimePoint> deadline) {
    if (deadline == m_armed) return {};
    itimerspec spec{};
    if (deadline) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch())
                      .count();
        // An all-zero value would disarm the timer instead of firing it.
        ns = std::max<decltype(ns)>(ns, 1);
        spec.it_value = {.tv_sec = static_cast<time_t>(ns / 1'000'000'000),
                         .tv_nsec = static_cast<long>(ns % 1'000'000'000)};
    }
    if (::timerfd_settime(m_timer_fd.get(), TFD_TIMER_ABSTIME, &spec, nullptr) < 0)
        return std::unexpected(LoopError::io("timerfd_settime", errno));
    m_armed = deadline;
    return {};
}

LoopResult<std::vector<Reactor::Ready>> Reactor::wait(
    std::optional<std::chrono::nanoseconds> timeout, bool ready_now) {
    // The deadline itself is rounded up, so a wait that a signal interrupts still lasts the
    // whole milliseconds a fresh wait would have.
    std::optional<TimePoint> until;
    if (timeout) until = Clock::now() + std::chrono::ceil<std::chrono::milliseconds>(*timeout);
    // Room for all sources plus the wake-up and the timer. Timers are counted too, though they
    // take no epoll slot, and the size is never zero, which epoll_wait would refuse.
    std::vector<epoll_event> events(m_sources.size() + 2);
    int count;
    for (;;) {
        int ms = -1;
        if (ready_now) {
            ms = 0;
        } else if (until) {
            // Taken anew after each interruption; 1.2 ms left becomes 2, since rounding down would
            // end the wait before the time is up.
            auto remaining = std::max(*until - Clock::now(), Clock::duration::zero());
            ms = static_cast<int>(std::min<int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(remaining).count(), INT_MAX));
        }
        count = ::epoll_wait(m_epoll_fd.get(), events.data(), static_cast<int>(events.size()), ms);
        if (count >= 0) break;
        if (errno != EINTR) return std::unexpected(LoopError::io("epoll_wait", errno));
    }

    std::vector<Ready> ready;
    for (const epoll_event& event : std::span(events.data(), static_cast<size_t>(count))) {
        if (event.data.u64 == kWakeData) {
            detail::clear_eventfd(*m_wake_fd);
        } else if (event.data.u64 == kTimerData) {
            // A timerfd also reads as an 8-byte count, so the eventfd helper clears it.
            detail::clear_eventfd(m_timer_fd);
            m_armed.reset();  // a one-shot timer that fired is disarmed
        } else {
            ready.push_back({event.data.u64, event.events});
        }
    }
    for (uint64_t token : m_prepared) {
        auto same = [token](const Ready& r) {
            return r.token == token;
        };
        if (std::none_of(ready.begin(), ready.end(), same)) ready.push_back({token, 0});
    }
    // epoll reports in its own order; tokens grow with each registration, so sorting by them
    // restores the order of adding.
    std::sort(ready.begin(), ready.end(), [](const Ready& a, const Ready& b) {
        return a.token < b.token;
    });
    return ready;
}

LoopResult<> Reactor::dispatch(std::optional<std::chrono::nanoseconds> timeout) {
    if (m_dispatching) return std::unexpected(LoopError::other("dispatch called from a callback"));
    m_dispatching = true;
    // Ends the turn on every return, errors included. The flag falls first, so a callback whose
    // destruction calls remove() has that source freed directly instead of appended to the vector
    // being cleared.
    struct EndTurn {
        Reactor& reactor;
        ~EndTurn() {
            reactor.m_dispatching = false;
            reactor.m_removed.clear();
        }
    } end_turn{*this};

    bool ready_now = false;
    // A copy, because a hook may add or remove sources and so change m_prepared; the lookup skips
    // those removed meanwhile.
    for (uint64_t token : std::vector(m_prepared)) {
        auto it = m_sources.find(token);
        if (it == m_sources.end()) continue;
        bool has_work = TOVIK_TRY(it->second->prepare());
        ready_now = ready_now || has_work;
    }
    // After the hooks, since these may add or remove timers. An expiry makes the timerfd readable
    // and so ends the wait, which is why wait() is not told the deadline.
    TOVIK_TRY(arm_timer_fd(next_deadline()));

    std::vector<Ready> ready = TOVIK_TRY(wait(timeout, ready_now));
    for (auto [token, events] : ready) {
        auto it = m_sources.find(token);
        if (it == m_sources.end()) continue;  // removed earlier in this turn
        TOVIK_TRY(it->second->on_ready(events));
    }
    // Not reached when a callback failed; the due timers then stay in the heap for the next turn,
    // where their past deadline ends the wait at once.
    run_due_timers();
    return {};
}

void Reactor::run_due_timers() {
    TimePoint now = Clock::now();
    std::vector<TimerEntry> due;
    // The due entries leave the heap before a callback runs, so a timer that asks for a deadline
    // already past waits for the next turn instead of keeping this loop busy.
    while (next_deadline() && m_timers.front().deadline <= now) {
        std::pop_heap(m_timers.begin(), m_timers.end(), later_entry<TimerEntry>);
        due.push_back(m_timers.back());
        m_timers.pop_back();
    }
    for (const TimerEntry& entry : due) {
        Source* source = live_timer(entry);
        if (!source) continue;  // cancelled by an earlier callback of this turn
        // The pointer stays valid even if the callback removes this timer, because remove() only
        // parks the source during a turn.
        std::optional<TimePoint> next = source->on_expired(entry.deadline);
        if (!live_timer(entry)) continue;  // the callback removed its own timer
        if (next) {
            push_timer(entry.token, *source, *next);
        } else {
            remove(SourceToken{entry.token});
        }
    }
}

}  // namespace tovik::platform
