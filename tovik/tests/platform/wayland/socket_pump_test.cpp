#include "platform/wayland/socket_pump.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovik::platform {
namespace {

// A connection whose client end has a pump on it, as libwayland's would: the test speaks for the
// compositor on one end and for libwayland on the other. Reads and writes wait at most for a
// bound only a hang reaches.
class Pump : public testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        compositor.reset(ends[0]);
        client.reset(ends[1]);
        pump = std::move(SocketPump::insert(client.get()).value());
        const timeval bound{60, 0};
        for (int fd : {compositor.get(), client.get()}) {
            ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound), 0);
            ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound), 0);
        }
    }

    // One message of `bytes` with `fds` (at most the kernel's 253).
    static void send_with(int to, const std::string& bytes, const std::vector<int>& fds = {}) {
        iovec io{const_cast<char*>(bytes.data()), bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 253)];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        if (!fds.empty()) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
        }
        ASSERT_EQ(::sendmsg(to, &message, MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // Reads `count` bytes, or up to the end; the descriptors that came along go to `fds`.
    static std::string receive(int from, size_t count, std::vector<UniqueFd>* fds = nullptr) {
        std::string bytes;
        while (bytes.size() < count) {
            char buffer[65536];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 28)];
            iovec io{buffer, std::min(sizeof buffer, count - bytes.size())};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(from, &message, MSG_CMSG_CLOEXEC);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
                for (size_t i = 0; i < (header->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                    int fd;
                    std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                    if (fds) fds->emplace_back(fd);
                }
            }
        }
        return bytes;
    }

    // `count` bytes that differ from place to place.
    static std::string pattern(size_t count) {
        std::string bytes(count, '\0');
        for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
        return bytes;
    }

    UniqueFd compositor;
    UniqueFd client;  // the number libwayland would know
    std::unique_ptr<SocketPump> pump;
};

TEST_F(Pump, BytesAndDescriptorsCrossBothWaysInOrder) {
    struct Way {
        const char* name;
        int from;
        int to;
    } ways[] = {{"events", compositor.get(), client.get()}, {"requests", client.get(), compositor.get()}};
    for (const Way& way : ways) {
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        UniqueFd read_end(pipe_ends[0]);
        UniqueFd write_end(pipe_ends[1]);
        send_with(way.from, "first ", {write_end.get()});
        send_with(way.from, "second");
        std::vector<UniqueFd> fds;
        EXPECT_EQ(receive(way.to, 12, &fds), "first second") << way.name;
        ASSERT_EQ(fds.size(), 1u) << way.name;
        // The descriptor that arrived is the pipe that was sent.
        ASSERT_EQ(::write(fds[0].get(), "!", 1), 1);
        char mark = 0;
        EXPECT_EQ(::read(read_end.get(), &mark, 1), 1);
        EXPECT_EQ(mark, '!') << way.name;
    }
}

// The compositor writes far more than a socket holds while libwayland reads nothing: the write
// ends, and libwayland then reads it whole.
TEST_F(Pump, ABurstIsTakenWhileNothingReadsIt) {
    const std::string burst = pattern(size_t{4} << 20);
    ASSERT_EQ(::send(compositor.get(), burst.data(), burst.size(), MSG_NOSIGNAL), static_cast<ssize_t>(burst.size()));
    EXPECT_EQ(receive(client.get(), burst.size()), burst);
}

// At the descriptor limit a desktop session or a service gets, descriptors that wait for
// libwayland behind data it has not taken (keymaps, say) leave room for more: the pump goes on
// taking the compositor's data up to its byte bound. A message with more descriptors than the
// room left waits for libwayland to take some, and loses none.
class PumpAtADesktopsLimit : public Pump {
protected:
    void SetUp() override {
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &m_saved), 0);
        if (m_saved.rlim_max != RLIM_INFINITY && m_saved.rlim_max < 1024) GTEST_SKIP() << "hard limit under 1024";
        const rlimit desktop{1024, m_saved.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &desktop), 0);
        Pump::SetUp();
    }
    void TearDown() override { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

TEST_F(PumpAtADesktopsLimit, DescriptorsWaitingLeaveItReading) {
    const std::string before = pattern(size_t{2} << 20);
    ASSERT_EQ(::send(compositor.get(), before.data(), before.size(), MSG_NOSIGNAL), static_cast<ssize_t>(before.size()));
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    UniqueFd read_end(pipe_ends[0]);
    UniqueFd write_end(pipe_ends[1]);
    for (int i = 0; i < 4; ++i) send_with(compositor.get(), "k", {write_end.get()});
    const std::string after = pattern(size_t{60} << 20);
    ASSERT_EQ(::send(compositor.get(), after.data(), after.size(), MSG_NOSIGNAL), static_cast<ssize_t>(after.size()))
        << "the pump stopped taking the compositor's data";
    // Bytes enough for the pump's writes to carry the descriptors, at most 28 to a write.
    const std::string many(253, 'm');
    send_with(compositor.get(), many, std::vector<int>(253, write_end.get()));
    std::vector<UniqueFd> fds;
    const std::string expected = before + "kkkk" + after + many;
    const std::string received = receive(client.get(), expected.size(), &fds);
    EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes, not all as sent";
    EXPECT_EQ(fds.size(), 4u + 253u);
}

// libwayland tells a protocol error from a hang-up by reading what came before the close first.
TEST_F(Pump, TheCompositorsCloseComesAfterWhatItSent) {
    const std::string last = pattern(size_t{1} << 20);
    ASSERT_EQ(::send(compositor.get(), last.data(), last.size(), MSG_NOSIGNAL), static_cast<ssize_t>(last.size()));
    compositor.reset();
    pollfd fd{client.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 60000), 1);
    EXPECT_EQ(receive(client.get(), last.size() + 1), last);
    ASSERT_EQ(::poll(&fd, 1, 60000), 1);
    EXPECT_TRUE(fd.revents & POLLHUP) << "the end closed";
}

TEST_F(Pump, LibwaylandsCloseClosesTheCompositorsSocket) {
    client.reset();
    char byte;
    EXPECT_EQ(::recv(compositor.get(), &byte, 1, 0), 0) << "the compositor's end closed";
}

}  // namespace
}  // namespace tovik::platform
