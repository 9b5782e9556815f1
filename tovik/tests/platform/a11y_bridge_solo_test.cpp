// The bridge against a session bus and an accessibility bus of the test's own (two dbus-daemon
// processes), with the test playing the bus launcher on the one and the registry on the other.

#include "platform/a11y_bridge/a11y_bridge.hpp"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "../support/a11y_bus.hpp"

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;

using test_support::BusClient;
using test_support::Buses;
using test_support::Daemon;
using test_support::Desktop;
using test_support::eventually;
using test_support::has_state;
using test_support::kLauncher;
using test_support::kStatus;
using test_support::Listener;
using test_support::registry;
using test_support::send_status;
using test_support::Service;

// A bridge over an empty tree that counts how often it was activated and deactivated.
struct CountingBridge {
    std::atomic<int> activations = 0, deactivations = 0;
    A11yBridge bridge{{.activate = [this] { ++activations; return A11yTreeUpdate{}; },
                       .action = [](A11yActionRequest) {},
                       .deactivate = [this] { ++deactivations; }}};
};

TEST(A11yBridge, ConnectsAgainWhenTheAccessibilityBusDrops) {
    Desktop desktop;
    Buses& buses = desktop.buses;

    CountingBridge counted;
    A11yBridge& bridge = counted.bridge;
    const std::atomic<int>& activations = counted.activations;
    const std::atomic<int>& deactivations = counted.deactivations;
    ASSERT_TRUE(eventually([&] { return bridge.active(); }));
    EXPECT_EQ(buses.embeds, 1);

    // The accessibility bus goes and comes back at its address while the launcher stays.
    desktop.registry_service.reset();
    desktop.a11y.reset();
    ASSERT_TRUE(eventually([&] { return deactivations == 1; }));
    EXPECT_FALSE(bridge.active());
    desktop.a11y = std::make_unique<Daemon>(desktop.dir.path() / "a11y");
    desktop.registry_service = registry(buses);
    ASSERT_TRUE(eventually([&] { return activations == 2; }));
    EXPECT_TRUE(bridge.active());
    EXPECT_EQ(buses.embeds, 2);
}

TEST(A11yBridge, EmbedsAgainInARegistryThatStartsAgain) {
    Desktop desktop;
    Buses& buses = desktop.buses;
    CountingBridge counted;
    A11yBridge& bridge = counted.bridge;
    const std::atomic<int>& activations = counted.activations;
    const std::atomic<int>& deactivations = counted.deactivations;
    ASSERT_TRUE(eventually([&] { return bridge.active() && buses.events_asked == 1; }));

    desktop.registry_service.reset();
    desktop.registry_service = registry(buses);
    EXPECT_TRUE(eventually([&] { return buses.embeds == 2 && buses.events_asked == 2; }));
    EXPECT_TRUE(bridge.active());
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(deactivations, 0);
}

// A screen reader that registers its key listener while the registry embeds the application is
// counted, and known once the bridge is active: the bridge asks for the listeners before it
// embeds, and heeds the registry's signals from that first answer on.
TEST(A11yBridge, KnowsAKeyListenerRegisteredWhileItIsEmbedded) {
    Desktop desktop;
    desktop.buses.listener_at_embed = true;
    CountingBridge counted;
    ASSERT_TRUE(eventually([&] { return counted.bridge.active(); }));
    EXPECT_TRUE(counted.bridge.listens_to_keys());
}

TEST(A11yBridge, ShowsTheWindowsFocusOnTheRootWindow) {
    Desktop desktop;
    Listener listener(desktop.buses.a11y_address);
    A11yTreeUpdate one_window{.nodes = {{1, A11yNode{.role = A11yRole::Window, .label = "tovik"}}}};
    A11yBridge bridge({.activate = [&] { return one_window; }, .action = [](A11yActionRequest) {}, .deactivate = [] {}});
    ASSERT_TRUE(eventually([&] { return bridge.active(); }));

    constexpr const char* root = "/org/a11y/atspi/accessible/1";
    constexpr uint32_t kActive = 1;
    const auto heard_after = [&](size_t from) {
        const std::vector<std::string> heard = listener.heard();
        return std::vector<std::string>(heard.begin() + static_cast<ptrdiff_t>(std::min(from, heard.size())), heard.end());
    };
    const std::vector<std::string> activated = {"Activate  0 /org/a11y/atspi/accessible/1",
                                                "StateChanged active 1 /org/a11y/atspi/accessible/1"};
    const std::vector<std::string> deactivated = {"Deactivate  0 /org/a11y/atspi/accessible/1",
                                                  "StateChanged active 0 /org/a11y/atspi/accessible/1"};

    bridge.set_window_focus(true);
    ASSERT_TRUE(eventually([&] { return listener.heard().size() == 2; })) << fmt::format("{}", listener.heard());
    EXPECT_EQ(listener.heard(), activated);
    EXPECT_TRUE(has_state(desktop.buses.a11y_address, listener.sender(), root, kActive));

    // Being told the same twice says nothing the second time.
    bridge.set_window_focus(false);
    bridge.set_window_focus(false);
    ASSERT_TRUE(eventually([&] { return listener.heard().size() >= 4; }));
    bridge.set_window_focus(true);
    ASSERT_TRUE(eventually([&] { return listener.heard().size() >= 6; }));
    std::vector<std::string> expected = deactivated;
    expected.insert(expected.end(), activated.begin(), activated.end());
    EXPECT_EQ(heard_after(2), expected);

    bridge.set_window_focus(false);
    ASSERT_TRUE(eventually([&] { return listener.heard().size() >= 8; }));
    EXPECT_FALSE(has_state(desktop.buses.a11y_address, listener.sender(), root, kActive));
}

// A window that gets the keyboard tells again which widget has the focus, as GTK's does: a screen
// reader passes over a focus it heard of while the window was inactive.
TEST(A11yBridge, TellsTheFocusAgainWhenTheWindowGetsTheKeyboard) {
    Desktop desktop;
    Listener listener(desktop.buses.a11y_address);
    const A11yTreeUpdate tree{
        .nodes = {{1, A11yNode{.role = A11yRole::Window, .children = {2}}}, {2, A11yNode{.role = A11yRole::TextInput}}},
        .focus = 2};
    A11yBridge bridge({.activate = [&] { return tree; }, .action = [](A11yActionRequest) {}, .deactivate = [] {}});
    ASSERT_TRUE(eventually([&] { return bridge.active(); }));
    bridge.set_window_focus(true);
    ASSERT_TRUE(eventually([&] { return listener.heard().size() >= 3; })) << fmt::format("{}", listener.heard());
    EXPECT_EQ(listener.heard(), (std::vector<std::string>{"Activate  0 /org/a11y/atspi/accessible/1",
                                                          "StateChanged active 1 /org/a11y/atspi/accessible/1",
                                                          "StateChanged focused 1 /org/a11y/atspi/accessible/2"}));
    bridge.set_window_focus(false);
    ASSERT_TRUE(eventually([&] { return listener.heard().size() >= 5; }));
    EXPECT_EQ(listener.heard().back(), "StateChanged active 0 /org/a11y/atspi/accessible/1");
}

// A window that got the keyboard before the registry knew the application is activated once it
// does: a screen reader that was there first hears of no window otherwise. Told before or after
// the bridge is active, the focus gives the same events.
TEST(A11yBridge, AWindowFocusedBeforeTheBridgeIsActiveIsActivatedThen) {
    Desktop desktop;
    Listener listener(desktop.buses.a11y_address);
    const A11yTreeUpdate one_window{.nodes = {{1, A11yNode{.role = A11yRole::Window, .label = "tovik"}}}};
    A11yBridge bridge(
        {.activate = [&] { return one_window; }, .action = [](A11yActionRequest) {}, .deactivate = [] {}});
    bridge.set_window_focus(true);
    ASSERT_TRUE(eventually([&] { return listener.heard().size() >= 2; })) << fmt::format("{}", listener.heard());
    EXPECT_EQ(listener.heard(), (std::vector<std::string>{"Activate  0 /org/a11y/atspi/accessible/1",
                                                          "StateChanged active 1 /org/a11y/atspi/accessible/1"}));
}

// A round trip from `from` with every other connection of this process on its bus, the bridge's
// among them: each has handled what `from` sent before once it answers (sd-bus answers the Peer
// interface itself, in order with the rest).
void pinged_after(sd_bus* from) {
    const char* self = nullptr;
    ASSERT_GE(sd_bus_get_unique_name(from, &self), 0);
    char** names = nullptr;
    ASSERT_GE(sd_bus_list_names(from, &names, nullptr), 0);
    for (char** name = names; *name; ++name) {
        sd_bus_creds* creds = nullptr;
        pid_t pid = 0;
        if (**name == ':' && std::string_view(*name) != self &&
            sd_bus_get_name_creds(from, *name, SD_BUS_CREDS_PID, &creds) >= 0 && sd_bus_creds_get_pid(creds, &pid) >= 0 &&
            pid == ::getpid()) {
            EXPECT_GE(sd_bus_call_method(from, *name, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, ""), 0)
                << *name;
        }
        sd_bus_creds_unref(creds);
        std::free(*name);
    }
    std::free(names);
}

// What silences the bridge or takes it off the bus counts only from the registry's and the
// launcher's owners: the same signals from an ordinary client change nothing.
TEST(A11yBridge, HeedsOnlyTheRegistryAndTheLauncher) {
    Desktop desktop;
    Buses& buses = desktop.buses;
    Listener listener(buses.a11y_address);
    std::atomic<int> deactivations = 0;
    A11yTreeUpdate one_window{.nodes = {{1, A11yNode{.role = A11yRole::Window, .label = "tovik"}}}};
    A11yBridge bridge(
        {.activate = [&] { return one_window; }, .action = [](A11yActionRequest) {}, .deactivate = [&] { ++deactivations; }});
    ASSERT_TRUE(eventually([&] { return bridge.active() && buses.events_asked == 1; }));

    BusClient forger(buses.a11y_address);
    for (int k = 0; k < 5; ++k)
        ASSERT_GE(sd_bus_emit_signal(forger.get(), "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                                     "EventListenerDeregistered", "ss", ":1.999", "object:state-changed:"),
                  0);
    // Answered once the signals before it were seen.
    std::string bridge_name;
    {
        std::lock_guard lock(buses.mutex);
        bridge_name = buses.embedded;
    }
    ASSERT_GE(sd_bus_call_method(forger.get(), bridge_name.c_str(), "/org/a11y/atspi/accessible/root",
                                 "org.a11y.atspi.Accessible", "GetRole", nullptr, nullptr, ""),
              0);
    bridge.set_window_focus(true);
    EXPECT_TRUE(eventually([&] { return listener.heard().size() == 2; })) << "the forged signals silenced the bridge";

    BusClient session_forger(desktop.session.address());
    ASSERT_GE(send_status(session_forger.get(), false), 0);
    pinged_after(session_forger.get());
    EXPECT_EQ(deactivations, 0) << "a forged status took the bridge off";
    EXPECT_TRUE(bridge.active());

    desktop.launcher->bus().with([](sd_bus* bus) { send_status(bus, false); });
    EXPECT_TRUE(eventually([&] { return deactivations == 1; }));
}

// A socket that takes connections and never says a word, as a hung bus would.
class SilentSocket {
public:
    explicit SilentSocket(const std::filesystem::path& path) : m_address("unix:path=" + path.native()) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
        path.native().copy(address.sun_path, sizeof address.sun_path - 1);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
            ::listen(m_fd, 8) < 0)
            throw std::runtime_error("cannot listen on " + path.native());
    }
    ~SilentSocket() { ::close(m_fd); }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    const std::string& address() const { return m_address; }
    bool connected() const {
        pollfd pending{m_fd, POLLIN, 0};
        return ::poll(&pending, 1, 0) == 1;
    }

private:
    std::string m_address;
    int m_fd = -1;
};

// Whether dropping `owner`, which ends its bridge, is done within `limit`; the drop is waited
// for either way, on a thread of its own so that the limit can be checked.
template <typename Owner>
bool dropped_within(std::unique_ptr<Owner>& owner, std::chrono::milliseconds limit) {
    std::atomic<bool> gone = false;
    std::thread stop([&] {
        owner.reset();
        gone = true;
    });
    const bool in_time = eventually([&] { return gone.load(); }, limit);
    stop.join();
    return in_time;
}

TEST(A11yBridge, StopsAtOnceWhileTheAccessibilityBusNeverAnswers) {
    const test_support::TempDir dir;
    Daemon session(dir.path() / "session");
    SilentSocket silent(dir.path() / "a11y");
    Buses buses;
    buses.a11y_address = silent.address();
    Service launcher(session.address(), "org.a11y.Bus", "/org/a11y/bus",
                     {{"org.a11y.Bus", kLauncher}, {"org.a11y.Status", kStatus}}, &buses);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);

    auto bridge = std::make_unique<A11yBridge>(
        A11yCallbacks{.activate = [] { return A11yTreeUpdate{}; }, .action = [](A11yActionRequest) {}, .deactivate = [] {}});
    ASSERT_TRUE(eventually([&] { return silent.connected(); }));
    // The loop's calls come back at once, and so does the end of the run: a stop that waited for
    // an answer would wait for sd-bus's call timeout of 25 s, or for good.
    bridge->set_window_focus(true);
    bridge->update_if_active([] { return A11yTreeUpdate{}; });
    EXPECT_TRUE(dropped_within(bridge, 20s));
}

// The process's resident memory in bytes.
size_t resident_bytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// sd-bus reads a message that keeps coming in one go, whatever the bridge's flag says between
// messages: a client's one huge call (a SetTextContents of 64 MiB) must not hold the end of the
// run while the bridge reads it.
TEST(A11yBridge, StopsAtOnceWhileItReadsOneHugeCall) {
    Desktop desktop;
    auto counted = std::make_unique<CountingBridge>();
    ASSERT_TRUE(eventually([&] { return counted->bridge.active(); }));
    std::string bridge_name;
    {
        std::lock_guard lock(desktop.buses.mutex);
        bridge_name = desktop.buses.embedded;
    }

    BusClient client(desktop.buses.a11y_address);
    sd_bus_message* raw = nullptr;
    ASSERT_GE(sd_bus_message_new_method_call(client.get(), &raw, bridge_name.c_str(), "/org/a11y/atspi/accessible/root",
                                             "org.a11y.atspi.EditableText", "SetTextContents"),
              0);
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> call(raw, sd_bus_message_unref);
    const std::string text(size_t{64} << 20, 'x');
    ASSERT_GE(sd_bus_message_append(raw, "s", text.c_str()), 0);
    ASSERT_GE(sd_bus_send(client.get(), raw, nullptr), 0);
    ASSERT_GE(sd_bus_flush(client.get()), 0);
    // The bus checks the message before it hands it on; the bridge is reading it once this
    // process's memory grows.
    const size_t before = resident_bytes();
    ASSERT_TRUE(eventually([&] { return resident_bytes() > before + (size_t{16} << 20); }, 120s));

    // The read that held the end went on for 95 s and more under the sanitizers; the stop takes
    // one last copy of the buffer there, which a loaded machine slows several times over, and
    // only a stop that waits for the read reaches the bound.
    EXPECT_TRUE(dropped_within(counted, 60s));
}

}  // namespace
}  // namespace tovik::platform
