#pragma once
// The accessibility buses of a desktop, for tests: two dbus-daemon processes of the test's own,
// with the test playing the bus launcher on the session bus and the registry on the
// accessibility bus, and an assistive technology that listens. A test that uses them points the
// process's session bus at its daemon, so it is a binary of its own.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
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
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <poll.h>
#include <systemd/sd-bus.h>

#include "temp_dir.hpp"

extern char** environ;

namespace tovik::test_support {

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A dbus-daemon listening on a socket at `path`, stopped on destruction.
class Daemon {
public:
    explicit Daemon(const std::filesystem::path& path) : m_address("unix:path=" + path.native()) {
        std::filesystem::remove(path);
        // The daemon prints its address once it listens; the socket file alone shows up at its
        // bind, before a connection is accepted.
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        const std::string address_arg = "--address=" + m_address;
        std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                                   const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"),
                                   const_cast<char*>(address_arg.c_str()), const_cast<char*>("--print-address=3"),
                                   nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        const int spawned = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        if (spawned != 0) {
            ::close(ready[0]);
            throw std::runtime_error("cannot start dbus-daemon");
        }
        pollfd answer{ready[0], POLLIN, 0};
        char byte = 0;
        const bool listening = ::poll(&answer, 1, 10'000) == 1 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!listening) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            throw std::runtime_error("dbus-daemon does not listen");
        }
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
    // The keystroke listeners the registry says it has, the keysym its listener consumes, and
    // whether the registry answers the keys at all; what it heard, one "press|release keysym
    // text" line per key (under `mutex`).
    std::atomic<int> keystroke_listeners = 0;
    std::atomic<bool> listener_at_embed = false;  // one registers while Embed is handled
    std::atomic<uint32_t> consumed_keysym = 0;
    std::atomic<bool> answers_keys = true;
    std::vector<std::string> keys;
};

inline int get_address(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "s", static_cast<Buses*>(userdata)->a11y_address.c_str());
}

inline int get_enabled(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                sd_bus_error*) {
    return sd_bus_message_append(reply, "b", std::string_view(property) == "IsEnabled");
}

inline int embed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& buses = *static_cast<Buses*>(userdata);
    const char *name = nullptr, *path = nullptr;
    if (int r = sd_bus_message_read(m, "(so)", &name, &path); r < 0) return r;
    {
        std::lock_guard lock(buses.mutex);
        buses.embedded = name;
    }
    ++buses.embeds;
    // The registry tells of a new listener before it answers the call that registered it.
    if (buses.listener_at_embed.exchange(false)) {
        ++buses.keystroke_listeners;
        if (int r = sd_bus_emit_signal(sd_bus_message_get_bus(m), "/org/a11y/atspi/registry/deviceeventcontroller",
                                       "org.a11y.atspi.DeviceEventListener", "KeystrokeListenerRegistered",
                                       "(souua(iisi)u(bbb))", ":1.999", "/org/a11y/atspi/listeners/0", 0u, 0u, 0, 0u, 1,
                                       0, 0);
            r < 0)
            return r;
    }
    return sd_bus_reply_method_return(m, "(so)", sd_bus_message_get_destination(m), "/org/a11y/atspi/accessible/root");
}

// One assistive technology listens for state changes.
inline int registered_events(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const int r = sd_bus_reply_method_return(m, "a(ss)", 1, ":1.999", "object:state-changed:");
    ++static_cast<Buses*>(userdata)->events_asked;
    return r;
}

inline int keystroke_listeners(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& buses = *static_cast<Buses*>(userdata);
    sd_bus_message* raw = nullptr;
    if (int r = sd_bus_message_new_method_return(m, &raw); r < 0) return r;
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> reply(raw, sd_bus_message_unref);
    if (int r = sd_bus_message_open_container(raw, 'a', "(souua(iisi)u(bbb))"); r < 0) return r;
    for (int k = 0; k < buses.keystroke_listeners; ++k)
        if (int r = sd_bus_message_append(raw, "(souua(iisi)u(bbb))", ":1.999", "/org/a11y/atspi/listeners/0", 0u, 0u,
                                          0, 0u, 1, 0, 0);
            r < 0)
            return r;
    if (int r = sd_bus_message_close_container(raw); r < 0) return r;
    return sd_bus_send(nullptr, raw, nullptr);
}

// The listener hears the key and consumes the one keysym; a registry that does not answer keeps
// the call unanswered. The key is read as at-spi2-registryd reads it, with a 16-bit key code and
// modifiers.
inline int notify_listeners(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& buses = *static_cast<Buses*>(userdata);
    uint32_t type = 0;
    int16_t keycode = 0, modifiers = 0;
    int32_t keysym = 0, time = 0;
    const char* text = nullptr;
    int is_text = 0;
    if (int r = sd_bus_message_read(m, "(uinnisb)", &type, &keysym, &keycode, &modifiers, &time, &text, &is_text);
        r < 0)
        return r;
    {
        std::lock_guard lock(buses.mutex);
        buses.keys.push_back(fmt::format("{} {} {}", type == 0 ? "press" : "release", keysym, text));
    }
    if (!buses.answers_keys) return 1;
    return sd_bus_reply_method_return(m, "b", static_cast<uint32_t>(keysym) == buses.consumed_keysym);
}

inline const sd_bus_vtable kLauncher[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetAddress", "", "s", get_address, 0),
    SD_BUS_VTABLE_END,
};

inline const sd_bus_vtable kStatus[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("IsEnabled", "b", get_enabled, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ScreenReaderEnabled", "b", get_enabled, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

inline const sd_bus_vtable kSocket[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Embed", "(so)", "(so)", embed, 0),
    SD_BUS_VTABLE_END,
};

inline const sd_bus_vtable kRegistry[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetRegisteredEvents", "", "a(ss)", registered_events, 0),
    SD_BUS_VTABLE_END,
};

inline const sd_bus_vtable kDeviceEventController[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetKeystrokeListeners", "", "a(souua(iisi)u(bbb))", keystroke_listeners, 0),
    SD_BUS_METHOD("NotifyListenersSync", "(uinnisb)", "b", notify_listeners, 0),
    SD_BUS_VTABLE_END,
};

inline std::unique_ptr<Service> registry(Buses& buses) {
    return std::make_unique<Service>(
        buses.a11y_address, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
        std::vector<Vtable>{{"org.a11y.atspi.Socket", kSocket},
                            {"org.a11y.atspi.Registry", kRegistry, "/org/a11y/atspi/registry"},
                            {"org.a11y.atspi.DeviceEventController", kDeviceEventController,
                             "/org/a11y/atspi/registry/deviceeventcontroller"}},
        &buses);
}

// The launcher's signal that the bus turned assistive technologies on or off.
inline int send_status(sd_bus* bus, bool enabled) {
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
    TempDir dir;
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
inline bool has_state(const std::string& address, const std::string& owner, const char* path, uint32_t bit) {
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

}  // namespace tovik::test_support
