// The bridge against a session bus and an accessibility bus of the test's own (two dbus-daemon
// processes), with the test playing the bus launcher on the one and the registry on the other. A
// binary of its own: it points the process's session bus at its daemon.

#include "platform/a11y_bridge.hpp"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "../support/temp_dir.hpp"

extern char** environ;

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A dbus-daemon listening on a socket at `path`, stopped on destruction.
class Daemon {
public:
    explicit Daemon(const std::filesystem::path& path) : m_address("unix:path=" + path.native()) {
        std::filesystem::remove(path);
        const std::string address_arg = "--address=" + m_address;
        std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                                   const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"),
                                   const_cast<char*>(address_arg.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("cannot start dbus-daemon");
        if (!eventually([&] { return std::filesystem::exists(path); }))
            throw std::runtime_error("dbus-daemon does not listen");
    }
    ~Daemon() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    const std::string& address() const { return m_address; }

private:
    std::string m_address;
    pid_t m_pid = -1;
};

// A client connection to the bus at `address`. Once `start_processing` is called its messages
// are processed on a thread of its own, which stops before the connection closes.
class BusClient {
public:
    explicit BusClient(const std::string& address) {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) throw std::runtime_error("sd_bus_new");
        m_bus.reset(bus);
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0)
            throw std::runtime_error("cannot connect to " + address);
    }
    ~BusClient() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    sd_bus* get() const { return m_bus.get(); }
    void start_processing() {
        m_thread = std::thread([this] {
            while (!m_stop) {
                {
                    std::lock_guard lock(m_mutex);
                    while (sd_bus_process(get(), nullptr) > 0) {
                    }
                }
                sd_bus_wait(get(), 20'000);
            }
        });
    }
    // Runs `use(bus)` between two turns of the processing thread.
    template <typename Use>
    void with(Use&& use) {
        std::lock_guard lock(m_mutex);
        use(get());
        sd_bus_flush(get());
    }

private:
    struct Close {
        void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
    };
    std::unique_ptr<sd_bus, Close> m_bus;
    std::mutex m_mutex;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

struct Vtable {
    const char* interface;
    const sd_bus_vtable* table;
    const char* path = nullptr;  // none: the service's
};

// Owns `name` on the bus at `address` and serves the tables at `path` from a thread of its own.
class Service {
public:
    Service(const std::string& address, const char* name, const char* path, std::vector<Vtable> tables,
            void* userdata)
        : m_bus(address) {
        for (const Vtable& table : tables)
            if (sd_bus_add_object_vtable(m_bus.get(), nullptr, table.path ? table.path : path, table.interface,
                                         table.table, userdata) < 0)
                throw std::runtime_error("cannot serve " + std::string(table.interface));
        if (sd_bus_request_name(m_bus.get(), name, 0) < 0) throw std::runtime_error("cannot own " + std::string(name));
        m_bus.start_processing();
    }

    BusClient& bus() { return m_bus; }

private:
    BusClient m_bus;
};

struct Buses {
    std::string a11y_address;
    std::atomic<int> embeds = 0;
    std::atomic<int> events_asked = 0;
    std::mutex mutex;
    std::string embedded;  // the bridge's name on the accessibility bus
};

int get_address(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "s", static_cast<Buses*>(userdata)->a11y_address.c_str());
}

int get_enabled(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                sd_bus_error*) {
    return sd_bus_message_append(reply, "b", std::string_view(property) == "IsEnabled");
}

int embed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& buses = *static_cast<Buses*>(userdata);
    const char *name = nullptr, *path = nullptr;
    if (int r = sd_bus_message_read(m, "(so)", &name, &path); r < 0) return r;
    {
        std::lock_guard lock(buses.mutex);
        buses.embedded = name;
    }
    ++buses.embeds;
    return sd_bus_reply_method_return(m, "(so)", sd_bus_message_get_destination(m), "/org/a11y/atspi/accessible/root");
}

// One assistive technology listens for state changes.
int registered_events(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const int r = sd_bus_reply_method_return(m, "a(ss)", 1, ":1.999", "object:state-changed:");
    ++static_cast<Buses*>(userdata)->events_asked;
    return r;
}

const sd_bus_vtable kLauncher[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetAddress", "", "s", get_address, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kStatus[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("IsEnabled", "b", get_enabled, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ScreenReaderEnabled", "b", get_enabled, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kSocket[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Embed", "(so)", "(so)", embed, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kRegistry[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetRegisteredEvents", "", "a(ss)", registered_events, 0),
    SD_BUS_VTABLE_END,
};

std::unique_ptr<Service> registry(Buses& buses) {
    return std::make_unique<Service>(
        buses.a11y_address, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
        std::vector<Vtable>{{"org.a11y.atspi.Socket", kSocket},
                            {"org.a11y.atspi.Registry", kRegistry, "/org/a11y/atspi/registry"}},
        &buses);
}

// The launcher's signal that the bus turned assistive technologies on or off.
int send_status(sd_bus* bus, bool enabled) {
    sd_bus_message* raw = nullptr;
    if (int r = sd_bus_message_new_signal(bus, &raw, "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                          "PropertiesChanged");
        r < 0)
        return r;
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> signal(raw, sd_bus_message_unref);
    if (int r = sd_bus_message_append(raw, "sa{sv}as", "org.a11y.Status", 2, "IsEnabled", "b", enabled,
                                      "ScreenReaderEnabled", "b", enabled, 0);
        r < 0)
        return r;
    return sd_bus_send(bus, raw, nullptr);
}

// The session bus with the launcher on it, and the accessibility bus it names with the registry;
// the process's session bus is this one.
struct Desktop {
    test_support::TempDir dir;
    Daemon session{dir.path() / "session"};
    std::unique_ptr<Daemon> a11y = std::make_unique<Daemon>(dir.path() / "a11y");
    Buses buses;
    std::unique_ptr<Service> launcher;
    std::unique_ptr<Service> registry_service;

    Desktop() {
        buses.a11y_address = a11y->address();
        launcher = std::make_unique<Service>(session.address(), "org.a11y.Bus", "/org/a11y/bus",
                                             std::vector<Vtable>{{"org.a11y.Bus", kLauncher}, {"org.a11y.Status", kStatus}},
                                             &buses);
        registry_service = registry(buses);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
    }
};

TEST(A11yBridge, ConnectsAgainWhenTheAccessibilityBusDrops) {
    Desktop desktop;
    Buses& buses = desktop.buses;

    std::atomic<int> activations = 0, deactivations = 0;
    A11yBridge bridge({.activate = [&] { ++activations; return A11yTreeUpdate{}; },
                       .action = [](A11yActionRequest) {},
                       .deactivate = [&] { ++deactivations; }});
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
    std::atomic<int> activations = 0, deactivations = 0;
    A11yBridge bridge({.activate = [&] { ++activations; return A11yTreeUpdate{}; },
                       .action = [](A11yActionRequest) {},
                       .deactivate = [&] { ++deactivations; }});
    ASSERT_TRUE(eventually([&] { return bridge.active() && buses.events_asked == 1; }));

    desktop.registry_service.reset();
    desktop.registry_service = registry(buses);
    EXPECT_TRUE(eventually([&] { return buses.embeds == 2 && buses.events_asked == 2; }));
    EXPECT_TRUE(bridge.active());
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(deactivations, 0);
}

// An assistive technology on the accessibility bus: it hears the window events and the state
// changes the bridge sends, as "Member minor detail1" lines.
class Listener {
public:
    explicit Listener(const std::string& address) : m_bus(address) {
        for (const char* match : {"type='signal',interface='org.a11y.atspi.Event.Window'",
                                  "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'"})
            if (sd_bus_add_match(m_bus.get(), nullptr, match, on_signal, this) < 0) throw std::runtime_error("match");
        m_bus.start_processing();
    }

    std::vector<std::string> heard() const {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }
    std::string sender() const {
        std::lock_guard lock(m_mutex);
        return m_sender;
    }

private:
    static int on_signal(sd_bus_message* m, void* self, sd_bus_error*) {
        auto& listener = *static_cast<Listener*>(self);
        const char* minor = nullptr;
        int32_t detail1 = 0, detail2 = 0;
        if (sd_bus_message_read(m, "sii", &minor, &detail1, &detail2) < 0) return 0;
        std::lock_guard lock(listener.m_mutex);
        listener.m_sender = sd_bus_message_get_sender(m);
        listener.m_heard.push_back(fmt::format("{} {} {} {}", sd_bus_message_get_member(m), minor, detail1,
                                               sd_bus_message_get_path(m)));
        return 0;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_heard;
    std::string m_sender;
    BusClient m_bus;  // last: its thread stops before what the signals are recorded in goes
};

// Whether the bus shows the state `bit` on the object at `path` of `owner`.
bool has_state(const std::string& address, const std::string& owner, const char* path, uint32_t bit) {
    const BusClient bus(address);
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus.get(), owner.c_str(), path, "org.a11y.atspi.Accessible", "GetState", nullptr, &reply, "") <
        0)
        return false;
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> message(reply, sd_bus_message_unref);
    const uint32_t* words = nullptr;
    size_t size = 0;
    if (sd_bus_message_read_array(reply, 'u', reinterpret_cast<const void**>(&words), &size) < 0 || size < 8)
        return false;
    return (words[bit / 32] >> (bit % 32) & 1u) != 0;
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
    sd_bus_flush(session_forger.get());
    EXPECT_FALSE(eventually([&] { return deactivations > 0; }, 500ms)) << "a forged status took the bridge off";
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
    // The loop's calls come back at once, and so does the end of the run.
    bridge->set_window_focus(true);
    bridge->update_if_active([] { return A11yTreeUpdate{}; });
    std::atomic<bool> gone = false;
    std::thread stop([&] {
        bridge.reset();
        gone = true;
    });
    EXPECT_TRUE(eventually([&] { return gone.load(); }, 2s));
    stop.join();
}

}  // namespace
}  // namespace tovik::platform
