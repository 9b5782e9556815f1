// Start-up against a compositor of the test's own that records every request: which main surface
// joins the compositor's session, the save timer an application with session state gets, and
// how the main window asks for full screen and answers its configures.

#include "event_loop/startup.hpp"

#include "event_loop/turn.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../support/recording_compositor.hpp"
#include "../support/temp_dir.hpp"
#include "platform/wayland/protocols/layer_shell.hpp"
#include "platform/wayland/protocols/session_management.hpp"
#include "platform/wayland/protocols/xdg_shell.hpp"

namespace tovik {
namespace {

using test_support::RecordingCompositor;
using test_support::without_ids;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// An application whose window and session state can each be switched off: the matching config is
// then std::nullopt, and start() has to choose the main surface, or do without a session, by
// itself.
class SessionApp final : public App {
public:
    SessionApp(std::filesystem::path dir, bool window, bool session)
        : m_dir(std::move(dir)), m_window(window), m_session(session) {}
    std::string app_id() const override { return "org.example.startup"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
    std::optional<WindowConfig> window_config() const override {
        if (!m_window) return std::nullopt;
        return WindowConfig{.title = "Session", .app_id = app_id()};
    }
    std::optional<SessionConfig> session_config() const override {
        if (!m_session) return std::nullopt;
        return SessionConfig{.dir = m_dir, .session_id = "abc"};
    }

private:
    std::filesystem::path m_dir;
    bool m_window, m_session;
};

// Each case starts the toolkit against a compositor of its own and reads two things from it: the
// requests sent, and the reactor's next timer.
TEST(StartUp, OnlyAWindowTheApplicationAskedForJoinsTheSessionAndSessionStateArmsTheSaveTimer) {
    struct Case {
        const char* name;
        bool window, layer_shell, session;
        bool registered;
    };
    // The third case is the telling one: without a layer shell the main surface is a window too,
    // yet it is not registered, because the application did not ask for it. What counts is
    // window_config(), not the kind of surface that came out.
    const Case cases[] = {
        {"window the application asked for", true, true, true, true},
        {"layer main surface", false, true, true, false},
        {"window without a layer shell", false, false, true, false},
        {"no session state", true, true, false, false},
    };
    setenv("TOVIK_FORCE_SOFTWARE", "1", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RecordingCompositor::Offer> offers = {{&wl_compositor_interface, 4},
                                                          {&wl_shm_interface, 1},
                                                          {&xdg_wm_base_interface, 2},
                                                          {&xdg_session_manager_v1_interface, 1}};
        if (c.layer_shell) offers.push_back({&zwlr_layer_shell_v1_interface, 4});
        RecordingCompositor server(offers);
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        test_support::TempDir dir;

        tovik::Run started;
        // The clock is read on both sides of start(), as the moment the timer is armed is not
        // known exactly: its deadline must lie between before + SESSION_SAVE_PERIOD and after +
        // SESSION_SAVE_PERIOD.
        const auto before = platform::Clock::now();
        ASSERT_TRUE(start(started, std::make_unique<SessionApp>(dir.path(), c.window, c.session)));
        const auto after = platform::Clock::now();
        // start() may return with requests still under way; after the roundtrip the compositor has
        // handled them all, so a request absent from the list was not sent.
        ASSERT_TRUE(started.connection->roundtrip());
        const std::vector<std::string> sent = without_ids(server.take());

        if (c.session) {
            EXPECT_THAT(sent, Contains("xdg_session_manager_v1.get_session new 1 \"abc\""));
            const std::optional<platform::TimePoint> timer = started.reactor->next_timer();
            ASSERT_TRUE(timer);
            EXPECT_GE(*timer, before + SESSION_SAVE_PERIOD);
            EXPECT_LE(*timer, after + SESSION_SAVE_PERIOD);
        } else {
            EXPECT_THAT(sent, Not(Contains(HasSubstr("xdg_session_manager_v1"))));
            // No timer of any kind is armed here, so one found in the other cases can only come
            // from the session state.
            EXPECT_FALSE(started.reactor->next_timer());
        }
        if (c.registered)
            EXPECT_THAT(sent, Contains("xdg_session_v1.add_toplevel new  \"main\""));
        else
            EXPECT_THAT(sent, Not(Contains(HasSubstr("add_toplevel"))));
    }
}

// Event opcodes: the configures of xdg_toplevel and xdg_surface, a frame callback's done.
constexpr uint32_t TOPLEVEL_CONFIGURE = 0, SURFACE_CONFIGURE = 0, CALLBACK_DONE = 0;

// Notes each size it is told, in order, so that a test can check both how often it was told and
// what the last size was.
class WindowApp final : public App {
public:
    explicit WindowApp(bool fullscreen, bool window) : m_fullscreen(fullscreen), m_window(window) {}
    std::string app_id() const override { return "org.example.window"; }
    Element view() const override { return Element::Column{}; }
    bool fullscreen() const override { return m_fullscreen; }
    std::optional<WindowConfig> window_config() const override {
        if (!m_window) return std::nullopt;
        return WindowConfig{.title = "Window", .app_id = app_id()};
    }
    void on_surface_resized(uint32_t width, uint32_t height) override { resized.emplace_back(width, height); }
    std::vector<std::pair<uint32_t, uint32_t>> resized;

private:
    bool m_fullscreen, m_window;
};

// The id of the object the first recorded request matching `format` (one %u) made.
unsigned made_id(const std::vector<std::string>& lines, const char* format) {
    // The `%*u` in a format skips the id of the object the request was made on, so only the new
    // object's id is stored and counted. Text after the last conversion is not checked.
    for (const std::string& line : lines) {
        unsigned id = 0;
        if (std::sscanf(line.c_str(), format, &id) == 1) return id;
    }
    // Wayland gives no object the id 0, so it can stand for "not found"; callers assert on it
    // before they use the id.
    return 0;
}

TEST(MainWindow, AskedForFullScreenBeforeItsFirstCommitOnlyWhenTheApplicationWantsIt) {
    struct Case {
        const char* name;
        bool fullscreen, window;
    };
    const Case cases[] = {
        {"fallback window of a full-screen application", true, false},
        {"window the application asked for, full screen", true, true},
        {"fallback window", false, false},
        {"window the application asked for", false, true},
    };
    setenv("TOVIK_FORCE_SOFTWARE", "1", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No layer shell is offered, so an application without a window config gets the fallback
        // window instead of a layer surface.
        RecordingCompositor server({{&wl_compositor_interface, 4}, {&wl_shm_interface, 1}, {&xdg_wm_base_interface, 2}});
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        tovik::Run started;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(start(started, std::make_unique<WindowApp>(c.fullscreen, c.window)));
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started.connection->roundtrip());
        const std::vector<std::string> sent = without_ids(server.take());
        // A request that was not sent is found at end(), which does not lie before the commit. The
        // one comparison below thus checks that full screen was asked for and that it came first.
        const auto fullscreen = std::ranges::find(sent, "xdg_toplevel.set_fullscreen nil");
        const auto commit = std::ranges::find(sent, "wl_surface.commit");
        ASSERT_NE(commit, sent.end());
        if (c.fullscreen)
            EXPECT_LT(fullscreen, commit) << "asked for with the window's first state";
        else
            EXPECT_EQ(fullscreen, sent.end());
    }
}

// A configure that brings the size in force, as one that only adds the activated state does, is
// acked and committed, and draws nothing, rebuilds nothing and tells the application nothing; a
// new size draws and is told.
TEST(MainWindow, AConfigureOfTheSameSizeIsAckedWithoutAFrame) {
    setenv("TOVIK_FORCE_SOFTWARE", "1", 1);
    RecordingCompositor server({{&wl_compositor_interface, 4}, {&wl_shm_interface, 1}, {&xdg_wm_base_interface, 2}});
    setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
    tovik::Run started;
    auto owned = std::make_unique<WindowApp>(true, false);
    // Moving the unique_ptr passes on ownership but leaves the object where it is, so this
    // reference still reaches the application after start() has taken it.
    WindowApp& app = *owned;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start(started, std::move(owned)));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started.connection->roundtrip());
    // The ids are kept here, since the events below must name the very objects the client made.
    // Taking the list also empties it, so a set_fullscreen seen later would be a second one.
    const std::vector<std::string> made = server.take();
    const unsigned xdg_surface = made_id(made, "xdg_wm_base@%*u.get_xdg_surface new@%u");
    const unsigned toplevel = made_id(made, "xdg_surface@%*u.get_toplevel new@%u");
    ASSERT_NE(xdg_surface, 0u);
    ASSERT_NE(toplevel, 0u);

    struct Case {
        const char* name;
        int32_t width, height;
        std::vector<uint32_t> states;
        bool draws;
        std::pair<uint32_t, uint32_t> size;  // the window's size afterwards
    };
    // The size in force carries over from case to case, so their order matters. After 1280 × 720 a
    // proposal of 0 × 0 leaves the choice to the client, which takes 800 × 600 and draws; the last
    // case then proposes just that size and must draw nothing.
    const Case cases[] = {
        {"the first, full screen", 1280, 720, {XDG_TOPLEVEL_STATE_FULLSCREEN}, true, {1280, 720}},
        {"the same size, activated",
         1280,
         720,
         {XDG_TOPLEVEL_STATE_FULLSCREEN, XDG_TOPLEVEL_STATE_ACTIVATED},
         false,
         {1280, 720}},
        {"the same size again", 1280, 720, {XDG_TOPLEVEL_STATE_FULLSCREEN}, false, {1280, 720}},
        {"a proposal of 0 × 0 after full screen was left", 0, 0, {}, true, {800, 600}},
        {"800 × 600 proposed, the size in force", 800, 600, {}, false, {800, 600}},
    };
    // Raised before each use, so the first configure carries 11. As no serial comes twice, an ack
    // can only answer the configure of its own case.
    uint32_t serial = 10;
    size_t told = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++serial;
        // The toplevel's event only announces size and states; the xdg_surface configure that
        // follows closes the group and carries the serial to ack, so it has to come last.
        server.with_client([&](wl_client* client) {
            wl_array states;
            wl_array_init(&states);
            for (uint32_t state : c.states)
                *static_cast<uint32_t*>(wl_array_add(&states, sizeof state)) = state;
            wl_resource_post_event(RecordingCompositor::object(client, toplevel), TOPLEVEL_CONFIGURE, c.width,
                                   c.height, &states);
            // Posting the event has already copied the array's contents into the message, so it
            // can be released at once.
            wl_array_release(&states);
            wl_resource_post_event(RecordingCompositor::object(client, xdg_surface), SURFACE_CONFIGURE, serial);
        });
        // The order is needed: the first roundtrip brings the configure to the client, finish_turn
        // does the work that follows from it, and the second roundtrip makes sure the compositor
        // has recorded the answer.
        ASSERT_TRUE(started.connection->roundtrip());
        finish_turn(*started.app_data);
        ASSERT_TRUE(started.connection->roundtrip());
        const std::vector<std::string> raw = server.take();
        const std::vector<std::string> sent = without_ids(raw);
        EXPECT_THAT(sent, Contains(fmt::format("xdg_surface.ack_configure {}", serial)));
        EXPECT_THAT(sent, Contains("wl_surface.commit")) << "the ack takes effect";
        EXPECT_THAT(sent, Not(Contains("xdg_toplevel.set_fullscreen nil"))) << "asked for once, at the start";
        const bool attached = std::ranges::any_of(sent, [](const std::string& line) {
            return line.starts_with("wl_surface.attach");
        });
        EXPECT_EQ(attached, c.draws);
        if (c.draws) {
            told += 1;
            // Geometry and buffer must both have the new size. At scale 1 with 4 bytes a pixel,
            // 1280 × 720 gives rows of 5120 bytes and 800 × 600 rows of 3200.
            EXPECT_THAT(sent, Contains(fmt::format("xdg_surface.set_window_geometry 0 0 {} {}", c.size.first,
                                                   c.size.second)));
            // Wherever the pool has room for it.
            EXPECT_THAT(sent, Contains(testing::ContainsRegex(fmt::format(
                                  "create_buffer new [0-9]+ {} {} {} ", c.size.first, c.size.second, c.size.first * 4))));
            // The frame is shown: its callback comes, and the next configure finds nothing waiting.
            const unsigned callback = made_id(raw, "wl_surface@%*u.frame new@%u");
            ASSERT_NE(callback, 0u);
            // A frame callback fires once and is gone after done, so the server destroys its
            // resource itself. Without the event the client would still be waiting for this frame
            // when the next case begins.
            server.with_client([&](wl_client* client) {
                wl_resource* done = RecordingCompositor::object(client, callback);
                wl_resource_post_event(done, CALLBACK_DONE, 0u);
                wl_resource_destroy(done);
            });
            ASSERT_TRUE(started.connection->roundtrip());
        }
        // Fatal on a mismatch, so back() below is not called on an empty list. Over the five cases
        // the count goes 1, 1, 1, 2, 2.
        ASSERT_EQ(app.resized.size(), told) << "the application hears of new sizes only";
        if (told > 0) {
            EXPECT_EQ(app.resized.back(), c.size);
        }
        // Holds whether or not the case drew: a new size was drawn within the turn, and an
        // unchanged one must not leave a repaint behind for later.
        EXPECT_FALSE(started.app_data->surfaces.main.redraw.dirty);
    }
}

}  // namespace
}  // namespace tovik
