/*
 * Moves text through pipes without blocking: PipeWriters runs any number of writes at once,
 * PipeReader one read at a time. start() makes the descriptor non-blocking and registers it with
 * the reactor along with a timer. Readiness events then call pump(), which transfers until the
 * pipe would block, and the timer ends a transfer that takes too long. Both routes lead to
 * finish(), which releases the transfer and then reports how it ended.
 */
#include "platform/pipe_transfer.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace tovik::platform {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

LoopResult<> make_non_blocking(int fd) {
    // The present flags are read first and kept, as F_SETFL replaces them all. A blocking
    // descriptor would hold up the reactor inside pump().
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return std::unexpected(LoopError::io("fcntl", errno));
    return {};
}

// A descriptor watched by a reactor, with the timer that ends its transfer.
struct Watched {
    Reactor* reactor;
    UniqueFd fd;
    SourceToken fd_source{};
    SourceToken timer{};

    // The sources go before the descriptor is closed, so the reactor holds none for a number the
    // system may hand out again.
    void stop() {
        reactor->remove(fd_source);
        reactor->remove(timer);
        fd.reset();
    }
};

}  // namespace

struct PipeWriters::Write {
    Watched io;
    SharedText text;
    size_t written = 0;
    OnEnd on_end;
};

PipeWriters::PipeWriters(std::chrono::nanoseconds time_limit) : m_time_limit(time_limit) {}

// Pending writes are dropped without calling on_end. Their sources must go, since the callbacks
// hold `this`.
PipeWriters::~PipeWriters() {
    for (auto& [id, write] : m_writes) write->io.stop();
}

LoopResult<> PipeWriters::start(Reactor& reactor, UniqueFd fd, SharedText text, OnEnd on_end) {
    TOVIK_TRY(make_non_blocking(fd.get()));
    // The callbacks carry this id rather than a pointer, so finish() can look the write up and do
    // nothing if it is gone.
    const uint64_t id = m_next_id++;
    auto write = std::make_unique<Write>(
        Write{.io = {.reactor = &reactor, .fd = std::move(fd)}, .text = std::move(text), .written = 0, .on_end = std::move(on_end)});
    write->io.fd_source = TOVIK_TRY(reactor.add_fd(write->io.fd.get(), EPOLLOUT, [this, id](uint32_t) -> LoopResult<> {
        pump(id);
        return {};
    }));
    write->io.timer = reactor.add_timer(Clock::now() + m_time_limit, [this, id](TimePoint) {
        finish(id, TransferEnd::TimedOut);
        return std::optional<TimePoint>();
    });
    m_writes.emplace(id, std::move(write));
    return {};
}

void PipeWriters::pump(uint64_t id) {
    Write& write = *m_writes.at(id);
    const std::string& text = *write.text;
    // An empty text skips the loop and completes at the first event.
    while (write.written < text.size()) {
        const ssize_t n = ::write(write.io.fd.get(), text.data() + write.written, text.size() - write.written);
        if (n > 0) {
            write.written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;  // the reader has not caught up yet
        } else {
            // EPIPE is seen only if the process ignores or blocks SIGPIPE. finish() destroys
            // `write`, so the loop must not go on.
            finish(id, n < 0 && errno == EPIPE ? TransferEnd::PeerGone : TransferEnd::Failed);
            return;
        }
    }
    finish(id, TransferEnd::Complete);
}

void PipeWriters::finish(uint64_t id, TransferEnd end) {
    auto it = m_writes.find(id);
    if (it == m_writes.end()) return;
    std::unique_ptr<Write> write = std::move(it->second);
    // The entry leaves the map before on_end runs, so the callback may start another write.
    m_writes.erase(it);
    write->io.stop();
    if (write->on_end) write->on_end(end);
}

struct PipeReader::Read {
    Watched io;
    std::string bytes;
    OnEnd on_end;
};

PipeReader::PipeReader(size_t byte_limit, std::chrono::nanoseconds time_limit)
    : m_byte_limit(byte_limit), m_time_limit(time_limit) {}

PipeReader::~PipeReader() { cancel(); }

LoopResult<> PipeReader::start(Reactor& reactor, UniqueFd fd, OnEnd on_end) {
    // A read still under way is dropped, and its on_end is not called.
    cancel();
    TOVIK_TRY(make_non_blocking(fd.get()));
    auto read = std::make_unique<Read>(
        Read{.io = {.reactor = &reactor, .fd = std::move(fd)}, .bytes = {}, .on_end = std::move(on_end)});
    read->io.fd_source = TOVIK_TRY(reactor.add_fd(read->io.fd.get(), EPOLLIN, [this](uint32_t) -> LoopResult<> {
        pump();
        return {};
    }));
    read->io.timer = reactor.add_timer(Clock::now() + m_time_limit, [this](TimePoint) {
        finish(TransferEnd::TimedOut);
        return std::optional<TimePoint>();
    });
    m_read = std::move(read);
    return {};
}

void PipeReader::cancel() {
    if (!m_read) return;
    m_read->io.stop();
    m_read.reset();
}

void PipeReader::pump() {
    std::string& bytes = m_read->bytes;
    while (bytes.size() < m_byte_limit) {
        const size_t before = bytes.size();
        // Never asks for more than the limit leaves: with 100000 it is 65536 bytes, then at most
        // 34464.
        const size_t want = std::min(kReadChunk, m_byte_limit - before);
        bytes.resize(before + want);
        const ssize_t n = ::read(m_read->io.fd.get(), bytes.data() + before, want);
        // Cuts the buffer back to what arrived; on an error n is -1 and the earlier bytes remain.
        bytes.resize(before + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n > 0) continue;
        if (n == 0) return finish(TransferEnd::Complete);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        return finish(TransferEnd::Failed);
    }
    finish(TransferEnd::Limit);
}

void PipeReader::finish(TransferEnd end) {
    // Emptying m_read first lets on_end call start() again. The bytes read so far are handed over
    // whatever the end.
    std::unique_ptr<Read> read = std::move(m_read);
    read->io.stop();
    if (read->on_end) read->on_end(ReadResult{.bytes = std::move(read->bytes), .end = end});
}

}  // namespace tovik::platform
