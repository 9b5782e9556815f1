#include "platform/wayland/socket_pump.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace tovik::platform {

namespace {

// One read takes what a burst wrote so far, up to this.
constexpr size_t kReadBytes = size_t{1} << 20;
// The most descriptors one read can bring (the kernel's SCM_MAX_FD), and the most libwayland
// takes with one read of its own, on either side of the connection.
constexpr size_t kMostFdsPerRead = 253;
constexpr size_t kFdsPerWrite = 28;

struct Chunk {
    std::vector<char> bytes;
    std::vector<UniqueFd> fds;
    size_t bytes_sent = 0;
    size_t fds_sent = 0;
};

// One way through the pump: what was read from `from` waits here until `to` takes it.
struct Direction {
    int from;
    int to;
    std::deque<Chunk> waiting{};
    size_t bytes = 0;  // held, not yet taken
    size_t fds = 0;
    // The descriptor room the next read needs: more than a room that was found too small for
    // the descriptors the next message brings.
    size_t room_needed = 1;
    bool read_ended = false;   // `from` reached its end, or failed
    bool write_ended = false;  // `to` is gone
};

// A quarter of what the process may have open, so that a compositor that sends descriptors
// faster than libwayland takes them cannot use up the process's own.
size_t most_held_fds() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kMostFdsPerRead;
    if (limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX / 2;
    return std::max<size_t>(static_cast<size_t>(limit.rlim_cur / 4), 1);
}

bool may_read(const Direction& way, size_t most_bytes, size_t most_fds) {
    return !way.read_ended && way.bytes < most_bytes && way.fds + way.room_needed <= most_fds;
}

struct Received {
    ssize_t length = -1;  // as recvmsg returns it, with its errno
    int error = 0;
    std::vector<UniqueFd> fds;
    // More descriptors came than `most_fds`: those past it are gone, unless this was a look.
    bool truncated = false;
};

// One recvmsg of at most `length` bytes and `most_fds` descriptors, without waiting.
Received receive(int from, std::vector<char>& buffer, size_t length, size_t most_fds, int flags) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostFdsPerRead)];
    iovec io{buffer.data(), std::min(length, buffer.size())};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    // The kernel passes as many descriptors as whole ints fit after the header.
    message.msg_controllen = CMSG_LEN(sizeof(int) * std::min(most_fds, kMostFdsPerRead));
    Received received;
    received.length = ::recvmsg(from, &message, flags | MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (received.length < 0) {
        received.error = errno;
        return received;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            received.fds.emplace_back(fd);
        }
    }
    received.truncated = (message.msg_flags & MSG_CTRUNC) != 0;
    return received;
}

// Reads what `way.from` holds, without waiting, while the pump holds less than its bounds: a
// read takes no more descriptors than the room left.
void read_some(Direction& way, std::vector<char>& buffer, size_t most_bytes, size_t most_fds) {
    while (may_read(way, most_bytes, most_fds)) {
        const size_t room = most_fds - way.fds;
        size_t length = buffer.size();
        // With room for fewer descriptors than one read may bring, the read is looked at first:
        // descriptors past the room would be lost to the message they came with. A read that
        // brings more waits until libwayland has taken enough; one that fits is then taken, no
        // further than the look went.
        if (room < kMostFdsPerRead) {
            const Received look = receive(way.from, buffer, length, room, MSG_PEEK);
            if (look.length < 0 && look.error == EINTR) continue;
            if (look.length < 0 && look.error == EAGAIN) return;
            if (look.truncated) {
                way.room_needed = room + 1;
                return;
            }
            if (look.length > 0) length = static_cast<size_t>(look.length);
        }
        Received taken = receive(way.from, buffer, length, room, 0);
        if (taken.length < 0 && taken.error == EINTR) continue;
        if (taken.length < 0 && taken.error == EAGAIN) return;
        // Descriptors that did not arrive leave the stream's messages without them: the
        // connection is over.
        if (taken.length <= 0 || taken.truncated) {
            way.read_ended = true;
            return;
        }
        way.room_needed = 1;
        Chunk chunk;
        chunk.bytes.assign(buffer.data(), buffer.data() + taken.length);
        chunk.fds = std::move(taken.fds);
        way.bytes += chunk.bytes.size();
        way.fds += chunk.fds.size();
        way.waiting.push_back(std::move(chunk));
    }
}

// Hands on what waits, without waiting. A chunk's descriptors go with its first bytes, at most
// kFdsPerWrite with each write.
void write_some(Direction& way) {
    while (!way.write_ended && !way.waiting.empty()) {
        Chunk& chunk = way.waiting.front();
        const size_t fds_left = chunk.fds.size() - chunk.fds_sent;
        const size_t fds = std::min(fds_left, kFdsPerWrite);
        size_t length = chunk.bytes.size() - chunk.bytes_sent;
        if (fds_left > fds) length = std::min<size_t>(length, 1);
        if (length == 0) {
            // Descriptors past the last byte have no message to go with.
            way.fds -= chunk.fds.size();
            way.waiting.pop_front();
            continue;
        }
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kFdsPerWrite)];
        iovec io{chunk.bytes.data() + chunk.bytes_sent, length};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        if (fds > 0) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * fds);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * fds);
            for (size_t i = 0; i < fds; ++i) {
                const int fd = chunk.fds[chunk.fds_sent + i].get();
                std::memcpy(CMSG_DATA(header) + i * sizeof(int), &fd, sizeof fd);
            }
        }
        const ssize_t n = ::sendmsg(way.to, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n < 0) {
            way.write_ended = true;
            way.waiting.clear();
            way.bytes = way.fds = 0;
            return;
        }
        // The receiver holds copies of what went.
        for (size_t i = 0; i < fds; ++i) chunk.fds[chunk.fds_sent + i].reset();
        chunk.fds_sent += fds;
        chunk.bytes_sent += static_cast<size_t>(n);
        way.bytes -= static_cast<size_t>(n);
        if (chunk.bytes_sent == chunk.bytes.size() && chunk.fds_sent == chunk.fds.size()) {
            way.fds -= chunk.fds.size();
            way.waiting.pop_front();
        }
    }
}

}  // namespace

LoopResult<std::unique_ptr<SocketPump>> SocketPump::insert(int fd) {
    UniqueFd compositor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!compositor) return std::unexpected(LoopError::io("fcntl", errno));
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::unexpected(LoopError::io("socketpair", errno));
    UniqueFd ours(ends[0]);
    UniqueFd client(ends[1]);
    UniqueFd stop = TOVIK_TRY(detail::make_eventfd());
    // libwayland goes on using the number it knows, now for the pair's end.
    if (::dup3(ours.get(), fd, O_CLOEXEC) < 0) return std::unexpected(LoopError::io("dup3", errno));
    std::unique_ptr<SocketPump> pump(new SocketPump(std::move(compositor), std::move(client), std::move(stop)));
    // The loop's thread takes the process's signals.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    try {
        pump->m_thread = std::thread([raw = pump.get()] { raw->run(); });
    } catch (const std::system_error& error) {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        return std::unexpected(LoopError::io("pthread_create", error.code().value()));
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return pump;
}

SocketPump::SocketPump(UniqueFd compositor, UniqueFd client, UniqueFd stop)
    : m_compositor(std::move(compositor)), m_client(std::move(client)), m_stop(std::move(stop)) {}

SocketPump::~SocketPump() {
    if (m_thread.joinable()) {
        detail::signal_eventfd(m_stop);
        m_thread.join();
    }
}

void SocketPump::run() noexcept {
    // Named for traces of the scheduler, where bursts are told apart from the loop's own work.
    pthread_setname_np(pthread_self(), "wayland-pump");
    const size_t most_fds = most_held_fds();
    std::vector<char> buffer(kReadBytes);
    Direction in{.from = m_compositor.get(), .to = m_client.get()};
    Direction out{.from = m_client.get(), .to = m_compositor.get()};
    for (;;) {
        // The compositor is gone and libwayland has what came before: its end hangs up, and
        // libwayland reads what waits before it finds out.
        if (in.read_ended && in.waiting.empty()) break;
        // libwayland is gone: so is the connection.
        if (out.read_ended || in.write_ended) {
            write_some(out);
            break;
        }
        const short compositor_events = static_cast<short>((may_read(in, kMostHeldBytes, most_fds) ? POLLIN : 0) |
                                                           (!out.waiting.empty() && !out.write_ended ? POLLOUT : 0));
        const short client_events = static_cast<short>(POLLIN | (in.waiting.empty() ? 0 : POLLOUT));
        // A descriptor with nothing to wait for stays out of the poll, whose hang-ups it would
        // report at once.
        pollfd fds[3] = {{compositor_events ? m_compositor.get() : -1, compositor_events, 0},
                         {m_client.get(), client_events, 0},
                         {m_stop.get(), POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[2].revents) return;
        if (fds[0].revents) read_some(in, buffer, kMostHeldBytes, most_fds);
        write_some(in);
        if (fds[1].revents & ~POLLOUT) read_some(out, buffer, kMostHeldBytes, SIZE_MAX);
        write_some(out);
        // A compositor that went away takes no more requests; its end is still read to the end.
        if (out.write_ended) out.waiting.clear();
    }
    m_client.reset();
    m_compositor.reset();
}

}  // namespace tovik::platform
