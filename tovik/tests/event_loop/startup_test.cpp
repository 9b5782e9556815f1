// Start-up against a compositor of the test's own that records every request: which main surface
// joins the compositor's session, and the save timer an application with session state gets.

#include "event_loop/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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

TEST(StartUp, OnlyAWindowTheApplicationAskedForJoinsTheSessionAndSessionStateArmsTheSaveTimer) {
    struct Case {
        const char* name;
        bool window, layer_shell, session;
        bool registered;
    };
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
        const auto before = platform::Clock::now();
        ASSERT_TRUE(start(started, std::make_unique<SessionApp>(dir.path(), c.window, c.session)));
        const auto after = platform::Clock::now();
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
            EXPECT_FALSE(started.reactor->next_timer());
        }
        if (c.registered)
            EXPECT_THAT(sent, Contains("xdg_session_v1.add_toplevel new  \"main\""));
        else
            EXPECT_THAT(sent, Not(Contains(HasSubstr("add_toplevel"))));
    }
}

}  // namespace
}  // namespace tovik
