// The run's error texts and the loop's own steps, without a compositor.

#include "event_loop/run.hpp"

#include <any>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../support/recording_compositor.hpp"
#include "event_loop/exit_paths.hpp"
#include "event_loop/startup.hpp"
#include "event_loop/surfaces.hpp"
#include "event_loop/turn.hpp"
#include "platform/reactor.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/protocols/layer_shell.hpp"
#include "platform/fd.hpp"

namespace tovik {
namespace {

// Each case checks one error through to_string, the fmt formatter and during_init. The literals
// pin the exact wording, so changing a prefix or separator in RunError means changing the row here
// too.
TEST(RunError, DisplaysOneLinePerVariant) {
    struct Case {
        RunError error;
        const char* text;
        // Holds for every row except the protocol error, the one kind here that a compositor can
        // raise after start-up.
        bool during_init;
    };
    const Case cases[] = {
        {RunError::connect("cannot reach a compositor: No such file or directory"),
         "Wayland connection failed: cannot reach a compositor: No such file or directory", true},
        {RunError::registry("wl_display_roundtrip: Broken pipe"),
         "Wayland registry init failed: wl_display_roundtrip: Broken pipe", true},
        {RunError::event_loop("sigaction", "Invalid argument"),
         "event-loop setup failed: sigaction: Invalid argument", true},
        {RunError::protocol_unavailable("wl_shm", platform::BindError::NotPresent),
         "Wayland protocol `wl_shm` unavailable: NotPresent", true},
        {RunError::protocol_unavailable("xdg_wm_base", platform::BindError::UnsupportedVersion),
         "Wayland protocol `xdg_wm_base` unavailable: UnsupportedVersion", true},
        {RunError::protocol({"zwlr_layer_shell_v1", 12, 1, "invalid layer 7"}),
         "Wayland protocol error: zwlr_layer_shell_v1@12: error 1: invalid layer 7", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
        EXPECT_EQ(c.error.during_init(), c.during_init) << c.text;
    }
}

// The source function is called directly on a real pipe, without a reactor. With SIGTERM and
// SIGINT queued together the line names SIGTERM, the first byte; SIGHUP falls back to the generic
// wording.
TEST(SignalPipe, DrainsThePipeAndNamesTheLastChunksFirstSignal) {
    struct Case {
        std::vector<unsigned char> bytes;
        const char* line;  // none: nothing happens
    };
    const Case cases[] = {
        {{SIGTERM}, "tovik: SIGTERM received, exiting cleanly\n"},
        {{SIGINT}, "tovik: SIGINT received, exiting cleanly\n"},
        {{SIGTERM, SIGINT}, "tovik: SIGTERM received, exiting cleanly\n"},
        {{SIGHUP}, "tovik: signal received, exiting cleanly\n"},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        int fds[2];
        // Non-blocking because the final read meets an empty pipe whose write end is still open: a
        // blocking read would hang there instead of returning -1.
        ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
        platform::UniqueFd read_end(fds[0]), write_end(fds[1]);
        // For the empty case this writes zero bytes and returns 0, so the check holds and the pipe
        // stays empty.
        ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        bool exit_requested = false;
        testing::internal::CaptureStderr();
        signal_pipe_source(fds[0], exit_requested);
        std::string written = testing::internal::GetCapturedStderr();
        // A null line stands for no output; it is turned into an empty string because a
        // std::string cannot be compared with a null pointer.
        EXPECT_EQ(written, c.line ? c.line : "");
        EXPECT_EQ(exit_requested, c.line != nullptr);
        unsigned char rest;
        // The write end is still open, so -1 means nothing is left to read. A leftover byte would
        // give 1.
        EXPECT_EQ(read(fds[0], &rest, 1), -1) << "drained";
    }
}

// The handler runs as a plain function call, so no signal is raised and the process keeps its
// signal dispositions.
TEST(SignalPipe, TheHandlerWritesTheSignalNumberWhileAPipeIsSet) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    platform::UniqueFd read_end(fds[0]), write_end(fds[1]);
    signal_pipe_fd = fds[1];
    // A handler can interrupt code between a failing call and its look at errno, so it must leave
    // errno as it was. EDOM is a value that a pipe write does not set.
    errno = EDOM;
    on_signal(SIGTERM);
    EXPECT_EQ(errno, EDOM) << "errno is kept";
    // The descriptor is a global that outlives this test, so it must not keep the number of a pipe
    // about to be closed. The value -1 also sets up the second half: SIGINT must write nothing.
    signal_pipe_fd = -1;
    on_signal(SIGINT);
    // Room for more than one byte, so that a byte wrongly written for SIGINT would make the read
    // return 2 and fail the check.
    unsigned char bytes[4];
    ASSERT_EQ(read(fds[0], bytes, sizeof bytes), 1);
    EXPECT_EQ(bytes[0], SIGTERM);
}

// A lost connection is told by EPIPE or ECONNRESET, a protocol error by EPROTO together with its
// details. EPROTO without details gives no line, and neither does an errno such as EBADF from
// epoll_wait.
TEST(DispatchFailure, ConnectionLossAndProtocolErrorsEndTheRunOthersStopIt) {
    using platform::LoopError;
    const platform::ProtocolError protocol{"xdg_wm_base", 3, 2, "surface is not a popup"};
    struct Case {
        LoopError error;
        std::optional<platform::ProtocolError> protocol;
        // Compared as an optional, so no line at all and an empty line count as different results.
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {LoopError::io("wl_display_read_events", EPIPE), std::nullopt,
         "tovik: wayland connection lost (wl_display_read_events: Broken pipe); exiting"},
        {LoopError::io("wl_display_flush", ECONNRESET), std::nullopt,
         "tovik: wayland connection lost (wl_display_flush: Connection reset by peer); exiting"},
        {LoopError::io("wl_display_dispatch_pending", EPROTO), protocol,
         "tovik: wayland protocol error — interface=xdg_wm_base object_id=3 code=2: surface is "
         "not a popup"},
        {LoopError::io("wl_display_read_events", EPROTO), std::nullopt, std::nullopt},
        {LoopError::io("epoll_wait", EBADF), std::nullopt, std::nullopt},
        {LoopError::invalid_token(), std::nullopt, std::nullopt},
        {LoopError::other("broken"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dispatch_failure_line(c.error, c.protocol), c.line) << c.error.to_string();
}

// An application that keeps the sender start-up gives it and the messages it is handed.
class PostingApp final : public App {
public:
    std::string app_id() const override { return "org.example.posting"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
    void on_start(MessageSender given) override { sender.emplace(std::move(given)); }
    // The cast throws unless the message holds exactly a std::string, which is why the posts wrap
    // their literals: a bare literal would be stored as a const char*.
    void on_message(Msg message) override { received.push_back(std::any_cast<std::string>(message)); }

    // Empty until on_start runs, so a value here also proves that start-up called it.
    std::optional<MessageSender> sender;
    std::vector<std::string> received;
};

TEST(MessageSender, PostsFromAnotherThreadWakeTheLoopAndAreDelivered) {
    test_support::RecordingCompositor server(
        {{&wl_compositor_interface, 4}, {&wl_shm_interface, 1}, {&zwlr_layer_shell_v1_interface, 4}});
    // libwayland takes an already connected descriptor from WAYLAND_SOCKET and then unsets the
    // variable, so each test that starts a run has to set it again.
    setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
    setenv("TOVIK_FORCE_SOFTWARE", "1", 1);
    auto owned = std::make_unique<PostingApp>();
    // Taken before ownership moves into the run; valid only until run.reset() destroys the
    // application.
    PostingApp& app = *owned;
    auto run = std::make_unique<tovik::Run>();  // qualified: a test body sees testing::Test::Run
    ASSERT_TRUE(start(*run, std::move(owned)));
    ASSERT_TRUE(app.sender);
    // A copy, because the application's own sender dies with the run while this one is still used
    // after it.
    const MessageSender sender = *app.sender;

    std::thread worker([sender] {
        EXPECT_TRUE(sender.post(std::string("from a worker")));
        EXPECT_TRUE(sender.post(std::string("and another")));
    });
    // Joining first means both posts are made before the turn begins, so a single turn has to
    // deliver both, in the order posted.
    worker.join();
    // The compositor sends nothing: the posts alone end the wait of this turn.
    ASSERT_TRUE(run->reactor->dispatch(std::chrono::seconds(10)));
    finish_turn(*run->app_data);
    EXPECT_EQ(app.received, (std::vector<std::string>{"from a worker", "and another"}));

    run.reset();
    EXPECT_FALSE(sender.post(std::string("after the run")));
}

// An application with a worker of its own that posts until a post fails, as the sender's contract
// allows, and joins it when it goes; it records whether the worker stopped because a post failed.
class WorkerApp final : public App {
public:
    explicit WorkerApp(std::shared_ptr<bool> stopped_by_post) : m_stopped_by_post(std::move(stopped_by_post)) {}
    ~WorkerApp() override {
        // Destroying a joinable std::thread ends the process, so the join is required. It returns
        // only when a post has failed or the deadline has passed, hence posts must already fail by
        // the time this destructor runs.
        if (m_worker.joinable()) m_worker.join();
    }
    std::string app_id() const override { return "org.example.worker"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
    void on_start(MessageSender sender) override {
        // The thread captures copies of the sender and the flag's pointer, not the application, so
        // it touches no member while the destructor waits for it.
        m_worker = std::thread([sender, stopped = m_stopped_by_post] {
            // Only a hang reaches the deadline; the pause keeps the unread queue small meanwhile.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (sender.post(std::string("tick"))) {
                // Returns without setting the flag, so a sender that never fails makes the test
                // fail after 30 seconds instead of hanging it.
                if (std::chrono::steady_clock::now() > deadline) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            *stopped = true;
        });
    }
    void on_message(Msg) override {}

private:
    // Shared with the test, which reads the flag after the application is gone.
    std::shared_ptr<bool> m_stopped_by_post;
    std::thread m_worker;
};

TEST(RunEnd, APostFailsOnceTheApplicationIsBeingDestroyed) {
    test_support::RecordingCompositor server(
        {{&wl_compositor_interface, 4}, {&wl_shm_interface, 1}, {&zwlr_layer_shell_v1_interface, 4}});
    setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
    setenv("TOVIK_FORCE_SOFTWARE", "1", 1);
    // A plain bool is enough: the join in the application's destructor orders the worker's write
    // before the test's read.
    auto stopped_by_post = std::make_shared<bool>(false);
    auto run = std::make_unique<tovik::Run>();
    ASSERT_TRUE(start(*run, std::make_unique<WorkerApp>(stopped_by_post)));
    ASSERT_TRUE(run->reactor->dispatch(std::chrono::seconds(10))) << "the worker's first post wakes the loop";
    // Blocks inside the application's destructor until the worker stops. Were posts still accepted
    // then, this would last until the deadline and leave the flag false.
    run.reset();
    EXPECT_TRUE(*stopped_by_post) << "the worker posted on while the application was destroyed";
}

// What the last paint keeps of the view, such as a custom area's painter, may reach the
// application's own state as it goes: the application goes after it.
TEST(RunEnd, TheLastPaintsPaintersGoBeforeTheApplication) {
    // Held by shared pointers from the test, the application and both painters, so it can be
    // written during teardown and read afterwards.
    struct Order {
        bool app_gone = false;
        bool painter_saw_app_gone = false;
    };
    auto order = std::make_shared<Order>();
    class OrderApp final : public App {
    public:
        explicit OrderApp(std::shared_ptr<Order> order) : m_order(std::move(order)) {}
        ~OrderApp() override { m_order->app_gone = true; }
        std::string app_id() const override { return "org.example.order"; }
        Element view() const override { return Element::Column{}; }
        void on_surface_resized(uint32_t, uint32_t) override {}

    private:
        std::shared_ptr<Order> m_order;
    };
    // Stands for a painter that reads the application's model in its destructor.
    struct Painter {
        explicit Painter(std::shared_ptr<Order> order) : order(std::move(order)) {}
        // Accumulates with |= because two painters share the flag: one destroyed in the right
        // order must not erase what a late one saw.
        ~Painter() { order->painter_saw_app_gone |= order->app_gone; }
        std::shared_ptr<Order> order;
    };
    test_support::RecordingCompositor server(
        {{&wl_compositor_interface, 4}, {&wl_shm_interface, 1}, {&zwlr_layer_shell_v1_interface, 4}});
    setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
    setenv("TOVIK_FORCE_SOFTWARE", "1", 1);
    auto run = std::make_unique<tovik::Run>();
    ASSERT_TRUE(start(*run, std::make_unique<OrderApp>(order)));
    Surfaces& surfaces = run->app_data->surfaces;
    // The list holds the only reference to the painter, so the painter is destroyed when the paint
    // lets go of it.
    surfaces.main.paint.look_holds.push_back(std::make_shared<const Painter>(order));
    // Overlays are kept apart from the main surface, so a second painter checks that their paints
    // go before the application as well.
    surfaces.overlays.emplace(OverlayId{3}, new_surface_state(pending_main_layer(), "", 0.0f));
    surfaces.overlays.at(OverlayId{3}).paint.look_holds.push_back(std::make_shared<const Painter>(order));
    run.reset();
    // Without this check the next one would also pass if the application were never destroyed.
    EXPECT_TRUE(order->app_gone);
    EXPECT_FALSE(order->painter_saw_app_gone);
}

}  // namespace
}  // namespace tovik
