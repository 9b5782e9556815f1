#include "platform/wayland/connection.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/fd.hpp"

namespace tovik::platform {
namespace {

// Sets or unsets a variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(Connection, FailureExplainsItselfInOneValue) {
    struct Case {
        const char* runtime_dir;
        std::string message;
    } cases[] = {
        {"/tmp", "cannot reach a compositor: No such file or directory"},
        {nullptr, "XDG_RUNTIME_DIR is invalid or not set in the environment."},
    };
    for (const Case& c : cases) {
        ScopedEnv socket("WAYLAND_SOCKET", nullptr);
        ScopedEnv display("WAYLAND_DISPLAY", "tovik-no-such-compositor");
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime_dir);
        testing::internal::CaptureStderr();
        auto connection = Connection::connect();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(connection.has_value());
        EXPECT_EQ(connection.error().to_string(), c.message);
    }
}

// A client connected to the test's end of a socket pair, with one wl_callback whose done events
// the test writes in wire format and counts as they are dispatched; the first of them also
// notes how many bytes were still unread in the socket, and then writes what the test left in
// `heard.more`, as a compositor still writing its burst while the client dispatches.
class RawPeer : public testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        compositor.reset(ends[0]);
        ScopedEnv socket("WAYLAND_SOCKET", std::to_string(ends[1]).c_str());
        connection = std::move(Connection::connect().value());
        reactor = std::move(Reactor::create().value());
        heard.socket = wl_display_get_fd(connection->display());
        heard.compositor = compositor.get();
        callback = wl_display_sync(connection->display());
        wl_callback_add_listener(callback, &kCounting, &heard);
        ASSERT_TRUE(add_wayland_source(*reactor, *connection).has_value());
    }
    void TearDown() override { wl_callback_destroy(callback); }

    // `count` wl_callback.done events of the callback: object id, then size << 16 | opcode, then
    // the serial.
    std::string done_events(size_t count) const {
        const uint32_t event[3] = {wl_proxy_get_id(reinterpret_cast<wl_proxy*>(callback)), 12u << 16, 0};
        std::string bytes;
        for (size_t i = 0; i < count; ++i) bytes.append(reinterpret_cast<const char*>(event), sizeof event);
        return bytes;
    }

    struct Heard {
        int socket = -1;
        int compositor = -1;
        size_t dones = 0;
        std::optional<int> unread_at_first;
        std::string more;
    };
    static constexpr wl_callback_listener kCounting = {.done = [](void* data, wl_callback*, uint32_t) {
        auto& heard = *static_cast<Heard*>(data);
        if (heard.dones++ == 0) {
            int unread = -1;
            ::ioctl(heard.socket, FIONREAD, &unread);
            heard.unread_at_first = unread;
            if (!heard.more.empty()) {
                EXPECT_EQ(::write(heard.compositor, heard.more.data(), heard.more.size()), static_cast<ssize_t>(heard.more.size()));
            }
        }
    }};

    UniqueFd compositor;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Reactor> reactor;
    wl_callback* callback = nullptr;
    Heard heard;
};

TEST_F(RawPeer, OneTurnReadsEverythingTheSocketHolds) {
    // Nine times what one read takes.
    const std::string burst = done_events(3072);
    ASSERT_EQ(::write(compositor.get(), burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    ASSERT_TRUE(reactor->dispatch(std::chrono::milliseconds(0)).has_value());
    EXPECT_EQ(heard.dones, 3072u);
    // A slow handler, or a log line per event, leaves the compositor no time to fill the socket.
    EXPECT_EQ(heard.unread_at_first, 0) << "events were dispatched while the socket still held more";
}

// The compositor goes on writing a burst while the client dispatches its start: the turn reads
// and dispatches the rest too before it goes on to paint, or the compositor would find the
// socket full meanwhile.
TEST_F(RawPeer, ABurstThatGoesOnDuringItsDispatchIsReadInTheSameTurn) {
    const std::string start = done_events(3072);
    heard.more = done_events(3072);
    ASSERT_EQ(::write(compositor.get(), start.data(), start.size()), static_cast<ssize_t>(start.size()));
    ASSERT_TRUE(reactor->dispatch(std::chrono::milliseconds(0)).has_value());
    EXPECT_EQ(heard.dones, 6144u);
    int unread = -1;
    ASSERT_EQ(::ioctl(wl_display_get_fd(connection->display()), FIONREAD, &unread), 0);
    EXPECT_EQ(unread, 0);
}

TEST_F(RawPeer, APeerThatNeverStopsSendingDoesNotHoldTheTurn) {
    // The socket full before the turn, and kept full while it runs.
    const std::string chunk = done_events(1024);
    size_t at = 0;
    for (ssize_t n; (n = ::send(compositor.get(), chunk.data() + at, chunk.size() - at, MSG_DONTWAIT)) > 0;)
        at = (at + static_cast<size_t>(n)) % chunk.size();
    std::atomic<bool> stop = false;
    std::thread flood([&] {
        while (!stop) {
            const ssize_t n = ::send(compositor.get(), chunk.data() + at, chunk.size() - at, MSG_DONTWAIT);
            if (n > 0) {
                at = (at + static_cast<size_t>(n)) % chunk.size();
            } else if (errno == EAGAIN) {
                pollfd fd{compositor.get(), POLLOUT, 0};
                ::poll(&fd, 1, 10);
            } else {
                return;
            }
        }
    });
    // Returns only because the reads of a turn are bounded.
    ASSERT_TRUE(reactor->dispatch(std::chrono::milliseconds(0)).has_value());
    stop = true;
    flood.join();
    EXPECT_GT(heard.dones, 0u);
}

TEST_F(RawPeer, ABurstIsAnsweredWithARequest) {
    // A compositor that found the socket full while it wrote a burst sends the client nothing
    // more, and closes the connection only when the client next sends a request.
    const auto syncs_after = [&](size_t events) {
        const std::string bytes = done_events(events);
        EXPECT_EQ(::write(compositor.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The first turn reads the events, the next one sends what the first one asked for.
        EXPECT_TRUE(reactor->dispatch(std::chrono::milliseconds(0)).has_value());
        EXPECT_TRUE(reactor->dispatch(std::chrono::milliseconds(0)).has_value());
        // Every request here is a wl_display.sync: the display's object 1, opcode 0, 12 bytes.
        size_t syncs = 0;
        uint32_t messages[3 * 21];
        for (ssize_t n; (n = ::recv(compositor.get(), messages, sizeof messages, MSG_DONTWAIT)) > 0;)
            for (ssize_t at = 0; at + 12 <= n; at += 12) syncs += messages[at / 4] == 1 && (messages[at / 4 + 1] & 0xffff) == 0;
        return syncs;
    };
    EXPECT_EQ(syncs_after(1), 1u) << "the fixture's own, and none for one event";
    EXPECT_EQ(syncs_after(3072), 1u) << "one for a burst of nine reads";
    EXPECT_EQ(syncs_after(3072), 1u) << "one more, though the compositor has not answered the last one";
}

}  // namespace
}  // namespace tovik::platform
