#include "platform/reactor.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/channel.hpp"

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Reactor> make_reactor() {
    auto reactor = Reactor::create();
    EXPECT_TRUE(reactor.has_value());
    return std::move(*reactor);
}

struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
    void put() const { ASSERT_EQ(::write(write_end.get(), "x", 1), 1); }
    UniqueFd read_end, write_end;
};

// Longer than any wait of these tests may take: only a hang reaches it.
constexpr auto kHang = 60s;

// The system call the thread `tid` of this process is blocked in, with its arguments, as
// /proc shows it; none while the thread runs.
struct BlockedCall {
    long number = -1;
    std::array<unsigned long long, 6> arguments{};
};
std::optional<BlockedCall> blocked_call(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string number;
    if (!(file >> number) || number == "running") return std::nullopt;
    BlockedCall call{.number = std::stol(number)};
    for (unsigned long long& argument : call.arguments) {
        std::string hex;
        if (!(file >> hex)) return std::nullopt;
        argument = std::stoull(hex, nullptr, 16);
    }
    return call;
}

// Whether `tid` sleeps in epoll_wait (or epoll_pwait) with the timeout `timeout_ms`, any when none.
bool waiting_in_epoll(pid_t tid, std::optional<int> timeout_ms = std::nullopt) {
    const std::optional<BlockedCall> call = blocked_call(tid);
    if (!call || (call->number != SYS_epoll_wait && call->number != SYS_epoll_pwait)) return false;
    return !timeout_ms || static_cast<int>(static_cast<uint32_t>(call->arguments[3])) == *timeout_ms;
}

// Turns the loop until `done` or the deadline; true when done.
template <typename Pred>
bool turn_until(Reactor& reactor, Pred done, std::chrono::milliseconds limit = 2s) {
    auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        auto turned = reactor.dispatch(deadline - Clock::now());
        EXPECT_TRUE(turned.has_value()) << turned.error().to_string();
    }
    return true;
}

TEST(Reactor, TimersFireInDeadlineOrderAndNeverEarly) {
    // How late they fire depends on the machine's load: bench/reactor_timer_bench measures it.
    auto reactor = make_reactor();
    TimePoint start = Clock::now();
    std::vector<int> fired;
    for (int ms : {30, 10, 20, 5}) {
        reactor->add_timer(start + std::chrono::milliseconds(ms), [&, ms](TimePoint deadline) {
            EXPECT_GE(Clock::now(), deadline) << "timer " << ms << " fired early";
            fired.push_back(ms);
            return std::nullopt;
        });
    }
    ASSERT_TRUE(turn_until(*reactor, [&] {
        return fired.size() == 4;
    }));
    EXPECT_EQ(fired, (std::vector<int>{5, 10, 20, 30}));
}

TEST(Reactor, TimerRepeatsWithTheDeadlineItReturns) {
    auto reactor = make_reactor();
    int count = 0;
    reactor->add_timer(Clock::now(), [&](TimePoint deadline) -> std::optional<TimePoint> {
        if (++count == 3) return std::nullopt;
        return deadline + 2ms;
    });
    ASSERT_TRUE(turn_until(*reactor, [&] {
        return count == 3;
    }));
    ASSERT_TRUE(reactor->dispatch(20ms).has_value());
    EXPECT_EQ(count, 3);
}

TEST(Reactor, CancelledTimerNeverFires) {
    auto reactor = make_reactor();
    TimePoint now = Clock::now();
    bool cancelled_fired = false, late_fired = false;
    SourceToken cancelled = reactor->add_timer(now + 5ms, [&](TimePoint) {
        cancelled_fired = true;
        return std::nullopt;
    });
    // Due in the same turn as the one above: cancelling from an earlier timer's callback holds.
    SourceToken doomed{};
    reactor->add_timer(now + 1ms, [&](TimePoint) {
        reactor->remove(doomed);
        return std::nullopt;
    });
    doomed = reactor->add_timer(now + 1ms, [&](TimePoint) {
        cancelled_fired = true;
        return std::nullopt;
    });
    reactor->add_timer(now + 15ms, [&](TimePoint) {
        late_fired = true;
        return std::nullopt;
    });
    EXPECT_TRUE(reactor->remove(cancelled));
    EXPECT_FALSE(reactor->remove(cancelled));
    std::this_thread::sleep_for(2ms);  // both 1 ms timers are due at the first turn
    ASSERT_TRUE(turn_until(*reactor, [&] {
        return late_fired;
    }));
    EXPECT_FALSE(cancelled_fired);
}

TEST(Reactor, ReadySourcesRunInInsertionOrderAndRemovalHolds) {
    auto reactor = make_reactor();
    Pipe a, b, c;
    std::vector<char> order;
    SourceToken token_c{};
    // b's descriptor is added first, so epoll order and descriptor order both differ from this one.
    auto add = [&](Pipe& pipe, char name) {
        return *reactor->add_fd(
            pipe.read_end.get(), EPOLLIN, [&, name](uint32_t events) -> LoopResult<> {
                EXPECT_TRUE(events & EPOLLIN);
                order.push_back(name);
                if (name == 'b') reactor->remove(token_c);
                char byte;
                [[maybe_unused]] ssize_t n = ::read(pipe.read_end.get(), &byte, 1);
                return {};
            });
    };
    add(b, 'b');
    token_c = add(c, 'c');
    add(a, 'a');
    c.put();
    a.put();
    b.put();
    ASSERT_TRUE(reactor->dispatch(1s).has_value());
    EXPECT_EQ(order, (std::vector<char>{'b', 'a'}));
    EXPECT_EQ(reactor->set_fd_events(token_c, EPOLLIN).error().kind, LoopError::Kind::InvalidToken);
}

TEST(Reactor, SourceErrorEndsTheTurn) {
    auto reactor = make_reactor();
    Pipe pipe;
    pipe.put();
    ASSERT_TRUE(reactor
                    ->add_fd(pipe.read_end.get(), EPOLLIN,
                             [](uint32_t) -> LoopResult<> {
                                 return std::unexpected(LoopError::io("read", EPIPE));
                             })
                    .has_value());
    auto turned = reactor->dispatch(1s);
    ASSERT_FALSE(turned.has_value());
    EXPECT_EQ(turned.error().to_string(), "read: Broken pipe");
    EXPECT_EQ(fmt::format("{}", LoopError::invalid_token()), "invalid registration token");
}

TEST(Reactor, PreparedSourceRunsEveryTurnAndCanSkipTheWait) {
    auto reactor = make_reactor();
    Pipe pipe;
    int prepared = 0;
    std::vector<uint32_t> seen;
    bool work_waiting = true;
    ASSERT_TRUE(reactor
                    ->add_fd(
                        pipe.read_end.get(), EPOLLIN,
                        [&](uint32_t events) -> LoopResult<> {
                            seen.push_back(events);
                            work_waiting = false;
                            return {};
                        },
                        [&]() -> LoopResult<bool> {
                            ++prepared;
                            return work_waiting;
                        })
                    .has_value());
    TimePoint start = Clock::now();
    ASSERT_TRUE(reactor->dispatch(kHang).has_value());  // returns at once: work waiting
    EXPECT_LT(Clock::now() - start, kHang);
    ASSERT_TRUE(
        reactor->dispatch(5ms).has_value());  // nothing ready: still finished after the wait
    EXPECT_EQ(prepared, 2);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0}));
}

// Makes `signal` interrupt a blocking epoll_wait (EINTR, no SA_RESTART) while it lives.
class InterruptingSignal {
public:
    explicit InterruptingSignal(int signal) : m_signal(signal) {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        EXPECT_EQ(::sigaction(signal, &action, &m_previous), 0);
    }
    ~InterruptingSignal() { ::sigaction(m_signal, &m_previous, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    int m_signal;
    struct sigaction m_previous {};
};

// Sends SIGUSR1 to `loop_thread` (thread id `loop_tid`) once it waits in epoll_wait; true when
// that was before `returned`, the end of its wait.
bool signal_inside_wait(pthread_t loop_thread, pid_t loop_tid, const std::atomic<bool>& returned) {
    const auto give_up = Clock::now() + kHang;
    while (!returned && !waiting_in_epoll(loop_tid) && Clock::now() < give_up) std::this_thread::yield();
    if (returned) return false;
    ::pthread_kill(loop_thread, SIGUSR1);
    return !returned;
}

// A wait a signal interrupts resumes toward the rounded-up deadline, not the asked one: asked for
// 300 ms and 1 µs, interrupted inside the wait, it lasts the whole 301 ms. A deadline taken from
// the asked time would end the resumed wait before the 301st millisecond wherever the signal
// lands but on a whole millisecond.
TEST(Reactor, TimeoutRoundsUpToWholeMillisecondsThroughAnInterruption) {
    InterruptingSignal user_signal(SIGUSR1);
    auto reactor = make_reactor();
    ASSERT_TRUE(reactor->dispatch(0ms).has_value());  // the measured turn pays no first-use costs
    const pthread_t loop_thread = ::pthread_self();
    const pid_t loop_tid = ::gettid();
    std::atomic<bool> returned = false, interrupted = false;
    std::thread interrupter([&] { interrupted = signal_inside_wait(loop_thread, loop_tid, returned); });
    TimePoint start = Clock::now();
    auto turned = reactor->dispatch(300ms + 1us);
    Clock::duration waited = Clock::now() - start;
    returned = true;
    interrupter.join();
    EXPECT_TRUE(turned.has_value());
    ASSERT_TRUE(interrupted) << "the signal did not reach the wait";
    EXPECT_GE(waited, 301ms);
}

// Up to three signals, each sent while the loop waits in epoll_wait and 20 ms after the one
// before: a resumed wait keeps to the deadline of the first, so the whole wait lasts the time
// asked for. A wait that no signal reached shows nothing of that.
TEST(Reactor, InterruptedWaitResumesWithTheRemainingTime) {
    InterruptingSignal user_signal(SIGUSR1);
    auto reactor = make_reactor();
    ASSERT_TRUE(reactor->dispatch(0ms).has_value());  // the measured turn pays no first-use costs
    const pthread_t loop_thread = ::pthread_self();
    const pid_t loop_tid = ::gettid();
    std::atomic<bool> returned = false;
    std::atomic<int> interrupted = 0;
    std::thread interrupter([&] {
        for (int i = 0; i < 3; ++i) {
            if (i > 0) std::this_thread::sleep_for(20ms);
            if (!signal_inside_wait(loop_thread, loop_tid, returned)) return;
            ++interrupted;
        }
    });
    TimePoint start = Clock::now();
    auto turned = reactor->dispatch(300ms);
    Clock::duration waited = Clock::now() - start;
    returned = true;
    interrupter.join();
    EXPECT_TRUE(turned.has_value());
    ASSERT_GE(interrupted, 1) << "no signal reached the wait";
    EXPECT_GE(waited, 300ms);
}

TEST(Reactor, WakingChannelWakesTheLoopAndReportsItsClose) {
    auto reactor = make_reactor();
    auto made = waking_channel<int>();
    ASSERT_TRUE(made.has_value());
    auto [sender, receiver] = std::move(*made);
    std::vector<std::optional<int>> events;
    ASSERT_TRUE(add_channel<int>(*reactor, std::move(receiver), [&](std::optional<int> value) {
                    events.push_back(value);
                }).has_value());

    std::thread producer([sender = std::move(sender)] {
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(sender.send(1));
        EXPECT_TRUE(sender.send(2));
        Sender<int> copy = sender;
        EXPECT_TRUE(copy.send(3));
    });  // the last sender goes away here
    ASSERT_TRUE(turn_until(*reactor, [&] {
        return events.size() == 4;
    }));
    producer.join();
    EXPECT_EQ(events, (std::vector<std::optional<int>>{1, 2, 3, std::nullopt}));
    // The close is reported once; the idle source never wakes the loop again.
    ASSERT_TRUE(reactor->dispatch(5ms).has_value());
    EXPECT_EQ(events.size(), 4u);
}

TEST(Reactor, SendToADroppedReceiverFails) {
    auto [sender, receiver] = channel<std::string>();
    EXPECT_TRUE(sender.send("kept"));
    EXPECT_EQ(receiver.drain(), (std::deque<std::string>{"kept"}));
    EXPECT_FALSE(receiver.closed());
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send("lost"));
}

TEST(Reactor, PlainChannelIsNotALoopSource) {
    auto reactor = make_reactor();
    auto [sender, receiver] = channel<int>();
    EXPECT_FALSE(
        add_channel<int>(*reactor, std::move(receiver), [](std::optional<int>) {}).has_value());
}

TEST(Reactor, AnIdleLoopSleepsUntilWoken) {
    auto reactor = make_reactor();
    Pipe pipe;  // never written
    bool ran = false;
    ASSERT_TRUE(reactor
                    ->add_fd(pipe.read_end.get(), EPOLLIN,
                             [&](uint32_t) -> LoopResult<> {
                                 ran = true;
                                 return {};
                             })
                    .has_value());
    reactor->add_timer(Clock::now() + 60s, [&](TimePoint) {
        ran = true;
        return std::nullopt;
    });
    auto made = waking_channel<int>();
    auto [sender, receiver] = std::move(*made);
    ASSERT_TRUE(add_channel<int>(*reactor, std::move(receiver), [&](std::optional<int>) {
                    ran = true;
                }).has_value());

    Waker waker = reactor->waker();
    std::atomic<int> turns = 0;
    std::atomic<pid_t> loop_tid = 0;
    std::thread loop([&] {
        loop_tid = ::gettid();
        while (turns == 0) {
            EXPECT_TRUE(reactor->dispatch(std::nullopt).has_value());
            ++turns;
        }
    });
    // Asleep in a wait without a timeout, nothing ready: the loop makes no turn until woken (the
    // timer 60 s away is the reactor's timer descriptor, not a timeout of the wait).
    const auto give_up = Clock::now() + kHang;
    while (turns == 0 && (loop_tid == 0 || !waiting_in_epoll(loop_tid, -1)) && Clock::now() < give_up)
        std::this_thread::yield();
    EXPECT_EQ(turns.load(), 0);
    EXPECT_TRUE(waiting_in_epoll(loop_tid, -1));
    waker.wake();
    loop.join();
    EXPECT_EQ(turns.load(), 1);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tovik::platform
