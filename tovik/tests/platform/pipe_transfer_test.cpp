// Writes and reads of the clipboard's pipes on a real reactor, over plain pipes and sockets.

#include "platform/pipe_transfer.hpp"

#include <csignal>
#include <latch>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;

// Longer than any of these transfers takes through the sanitizers on a loaded machine: only a
// hang reaches it.
constexpr auto kHangBound = 60s;

// The run ignores SIGPIPE, so a write to a pipe whose reader left fails with EPIPE; so do these
// tests.
class PipeTransfer : public testing::Test {
protected:
    void SetUp() override {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGPIPE, &ignore, &m_previous), 0);
        auto reactor = Reactor::create();
        ASSERT_TRUE(reactor.has_value());
        reactor_ = std::move(*reactor);
    }
    void TearDown() override { sigaction(SIGPIPE, &m_previous, nullptr); }

    // Turns the loop until `done` or a hang; true when done.
    template <typename Pred>
    bool turn_until(Pred done) {
        const auto deadline = Clock::now() + kHangBound;
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            auto turned = reactor_->dispatch(deadline - Clock::now());
            EXPECT_TRUE(turned.has_value()) << turned.error().to_string();
        }
        return true;
    }

    std::unique_ptr<Reactor> reactor_;

private:
    struct sigaction m_previous {};
};

struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
    UniqueFd read_end, write_end;
};

SharedText shared(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

TEST_F(PipeTransfer, AWriteHandsOverTheWholeTextAndClosesItsEnd) {
    // More than a pipe holds, so both ends take turns.
    for (size_t size : {size_t{0}, size_t{5}, size_t{(1 << 20) + 3}}) {
        SCOPED_TRACE(size);
        std::string text(size, 'x');
        for (size_t i = 0; i < size; i += 4099) text[i] = static_cast<char>('a' + i % 26);
        Pipe pipe;
        PipeWriters writers;
        PipeReader reader;
        std::optional<TransferEnd> written;
        std::optional<ReadResult> read;
        ASSERT_TRUE(writers.start(*reactor_, std::move(pipe.write_end), shared(text),
                                  [&](TransferEnd end) { written = end; }));
        ASSERT_TRUE(reader.start(*reactor_, std::move(pipe.read_end), [&](ReadResult r) { read = std::move(r); }));
        ASSERT_TRUE(turn_until([&] { return written && read; }));
        EXPECT_EQ(*written, TransferEnd::Complete);
        EXPECT_EQ(read->end, TransferEnd::Complete) << "the writer's end was closed";
        EXPECT_TRUE(read->bytes == text);
        EXPECT_EQ(writers.active(), 0u);
        EXPECT_FALSE(reader.active());
    }
}

TEST_F(PipeTransfer, AReaderThatLeavesEndsOnlyItsOwnWrite) {
    PipeWriters writers;
    Pipe leaving, staying;
    std::optional<TransferEnd> left, stayed;
    const SharedText text = shared(std::string(1 << 20, 'y'));
    ASSERT_TRUE(writers.start(*reactor_, std::move(leaving.write_end), text, [&](TransferEnd end) { left = end; }));
    ASSERT_TRUE(writers.start(*reactor_, std::move(staying.write_end), text, [&](TransferEnd end) { stayed = end; }));
    ASSERT_TRUE(reactor_->dispatch(0ms));  // the first bytes go into both pipes
    leaving.read_end.reset();
    ASSERT_TRUE(turn_until([&] { return left.has_value(); }));
    EXPECT_EQ(*left, TransferEnd::PeerGone);
    EXPECT_EQ(writers.active(), 1u);

    PipeReader reader;
    std::optional<ReadResult> read;
    ASSERT_TRUE(reader.start(*reactor_, std::move(staying.read_end), [&](ReadResult r) { read = std::move(r); }));
    ASSERT_TRUE(turn_until([&] { return read.has_value(); }));
    EXPECT_EQ(stayed, TransferEnd::Complete);
    EXPECT_EQ(read->bytes.size(), text->size());
}

TEST_F(PipeTransfer, ARequesterThatNeverReadsDoesNotHoldTheLoop) {
    Pipe pipe;  // nobody reads it
    PipeWriters writers(150ms);
    std::optional<TransferEnd> written;
    ASSERT_TRUE(writers.start(*reactor_, std::move(pipe.write_end), shared(std::string(1 << 20, 'z')),
                              [&](TransferEnd end) { written = end; }));
    bool timer_fired = false;
    reactor_->add_timer(Clock::now() + 20ms, [&](TimePoint) {
        timer_fired = true;
        return std::optional<TimePoint>();
    });
    ASSERT_TRUE(turn_until([&] { return timer_fired; }));
    EXPECT_FALSE(written.has_value()) << "the write still waits for its reader";
    EXPECT_EQ(writers.active(), 1u);

    ASSERT_TRUE(turn_until([&] { return written.has_value(); }));
    EXPECT_EQ(*written, TransferEnd::TimedOut);
    EXPECT_EQ(writers.active(), 0u);
    // What the pipe held can still be read, then the closed write end shows.
    std::string rest(1 << 20, '\0');
    size_t total = 0;
    ssize_t n;
    while ((n = ::read(pipe.read_end.get(), rest.data(), rest.size())) > 0) total += static_cast<size_t>(n);
    EXPECT_EQ(n, 0);
    EXPECT_LT(total, size_t{1} << 20);
}

TEST_F(PipeTransfer, WritersGoneEndTheirWritesAndCloseTheirDescriptors) {
    Pipe pipe;
    {
        PipeWriters writers;
        ASSERT_TRUE(writers.start(*reactor_, std::move(pipe.write_end), shared(std::string(1 << 20, 'w'))));
        ASSERT_TRUE(reactor_->dispatch(0ms));
    }
    std::string buffer(1 << 16, '\0');
    ssize_t n;
    while ((n = ::read(pipe.read_end.get(), buffer.data(), buffer.size())) > 0) {
    }
    EXPECT_EQ(n, 0) << "the write end is closed";
}

// How the other end of a read behaves.
enum class Peer { WritesAndCloses, WritesAndStays, WritesAndResets };

struct ReadCase {
    const char* name;
    size_t size;  // ASCII bytes the peer writes
    Peer peer;
    size_t bytes;  // what the read gives
    TransferEnd end;
};

TEST_F(PipeTransfer, AReadStopsAtItsLimitAtTheEndAtAnErrorOrInTime) {
    const ReadCase cases[] = {
        {"20 MiB", 20u << 20, Peer::WritesAndCloses, PIPE_READ_LIMIT, TransferEnd::Limit},
        {"exactly the limit", PIPE_READ_LIMIT, Peer::WritesAndCloses, PIPE_READ_LIMIT, TransferEnd::Limit},
        {"a little", 12, Peer::WritesAndCloses, 12, TransferEnd::Complete},
        {"nothing", 0, Peer::WritesAndCloses, 0, TransferEnd::Complete},
        {"a writer that never closes", 7, Peer::WritesAndStays, 7, TransferEnd::TimedOut},
        {"a connection reset", 9, Peer::WritesAndResets, 9, TransferEnd::Failed},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        // A stream socket stands for the pipe where the peer must reset it.
        if (c.peer == Peer::WritesAndResets)
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        else
            ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        UniqueFd ours(fds[0]);
        UniqueFd theirs(fds[1]);
        std::latch written(1);
        std::latch read_ended(1);
        std::thread peer([&, our_fd = fds[0], fd = std::move(theirs)]() mutable {
            const std::string data(c.size, 'q');
            size_t done = 0;
            while (done < data.size()) {
                const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
                if (n <= 0) break;  // the reader left at its limit
                done += static_cast<size_t>(n);
            }
            written.count_down();
            if (c.peer == Peer::WritesAndResets) {
                // Closing with data unread makes the other end's next read fail.
                ASSERT_EQ(::write(our_fd, "u", 1), 1);
                fd.reset();
            } else if (c.peer == Peer::WritesAndStays) {
                read_ended.wait();
            }
        });
        // The time limit is what the staying writer's case is about; elsewhere it is one only a
        // hang reaches. That writer's few bytes are in the pipe before the clock starts.
        const bool staying = c.peer == Peer::WritesAndStays;
        if (staying) written.wait();
        PipeReader reader(PIPE_READ_LIMIT, staying ? 100ms : kHangBound);
        std::optional<ReadResult> read;
        ASSERT_TRUE(reader.start(*reactor_, std::move(ours), [&](ReadResult r) { read = std::move(r); }));
        EXPECT_TRUE(turn_until([&] { return read.has_value(); }));
        read_ended.count_down();
        reader.cancel();  // a read that did not end in time frees a writer blocked on the pipe
        peer.join();
        if (!read) continue;
        EXPECT_EQ(read->end, c.end);
        EXPECT_EQ(read->bytes.size(), c.bytes);
        EXPECT_EQ(read->bytes.find_first_not_of('q'), std::string::npos);
    }
}

TEST_F(PipeTransfer, ANewReadCancelsTheOneRunningWhichReportsNothing) {
    Pipe first, second;
    PipeReader reader;
    int first_reports = 0;
    std::optional<ReadResult> read;
    ASSERT_TRUE(reader.start(*reactor_, std::move(first.read_end), [&](ReadResult) { ++first_reports; }));
    ASSERT_TRUE(reader.start(*reactor_, std::move(second.read_end), [&](ReadResult r) { read = std::move(r); }));
    first.write_end.reset();
    ASSERT_EQ(::write(second.write_end.get(), "new", 3), 3);
    second.write_end.reset();
    ASSERT_TRUE(turn_until([&] { return read.has_value(); }));
    EXPECT_EQ(read->bytes, "new");
    EXPECT_EQ(first_reports, 0);

    // A cancelled read leaves no source behind: its descriptor is closed.
    Pipe third;
    ASSERT_TRUE(reader.start(*reactor_, std::move(third.read_end), [&](ReadResult) { ++first_reports; }));
    reader.cancel();
    EXPECT_FALSE(reader.active());
    EXPECT_EQ(::write(third.write_end.get(), "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
}

}  // namespace
}  // namespace tovik::platform
