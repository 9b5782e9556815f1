// The bridge against a session bus and an accessibility bus of the test's own (two dbus-daemon
// processes), with the test playing the bus launcher on the one and the registry on the other. A
// binary of its own: it points the process's session bus at its daemon.

#include "platform/a11y_bridge.hpp"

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
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

struct Vtable {
    const char* interface;
    const sd_bus_vtable* table;
};

// Owns `name` on the bus at `address` and serves the tables at `path` from a thread of its own.
class Service {
public:
    Service(const std::string& address, const char* name, const char* path, std::vector<Vtable> tables,
            void* userdata) {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) throw std::runtime_error("sd_bus_new");
        m_bus = bus;
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0)
            throw std::runtime_error("cannot connect to " + address);
        for (const Vtable& table : tables)
            if (sd_bus_add_object_vtable(bus, nullptr, path, table.interface, table.table, userdata) < 0)
                throw std::runtime_error("cannot serve " + std::string(table.interface));
        if (sd_bus_request_name(bus, name, 0) < 0) throw std::runtime_error("cannot own " + std::string(name));
        m_thread = std::thread([this] {
            while (!m_stop) {
                while (sd_bus_process(m_bus, nullptr) > 0) {
                }
                sd_bus_wait(m_bus, 20'000);
            }
        });
    }
    ~Service() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        sd_bus_flush_close_unref(m_bus);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

private:
    sd_bus* m_bus = nullptr;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

struct Buses {
    std::string a11y_address;
    std::atomic<int> embeds = 0;
};

int get_address(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "s", static_cast<Buses*>(userdata)->a11y_address.c_str());
}

int get_enabled(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                sd_bus_error*) {
    return sd_bus_message_append(reply, "b", std::string_view(property) == "IsEnabled");
}

int embed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    ++static_cast<Buses*>(userdata)->embeds;
    return sd_bus_reply_method_return(m, "(so)", sd_bus_message_get_destination(m), "/org/a11y/atspi/accessible/root");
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

std::unique_ptr<Service> registry(Buses& buses) {
    return std::make_unique<Service>(buses.a11y_address, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                     std::vector<Vtable>{{"org.a11y.atspi.Socket", kSocket}}, &buses);
}

TEST(A11yBridge, ConnectsAgainWhenTheAccessibilityBusDrops) {
    const test_support::TempDir dir;
    Daemon session(dir.path() / "session");
    auto a11y = std::make_unique<Daemon>(dir.path() / "a11y");
    Buses buses;
    buses.a11y_address = a11y->address();
    Service launcher(session.address(), "org.a11y.Bus", "/org/a11y/bus",
                     {{"org.a11y.Bus", kLauncher}, {"org.a11y.Status", kStatus}}, &buses);
    auto registry_service = registry(buses);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);

    std::atomic<int> activations = 0, deactivations = 0;
    A11yBridge bridge({.activate = [&] { ++activations; return A11yTreeUpdate{}; },
                       .action = [](A11yActionRequest) {},
                       .deactivate = [&] { ++deactivations; }});
    ASSERT_TRUE(eventually([&] { return bridge.active(); }));
    EXPECT_EQ(buses.embeds, 1);

    // The accessibility bus goes and comes back at its address while the launcher stays.
    registry_service.reset();
    a11y.reset();
    ASSERT_TRUE(eventually([&] { return deactivations == 1; }));
    EXPECT_FALSE(bridge.active());
    a11y = std::make_unique<Daemon>(dir.path() / "a11y");
    registry_service = registry(buses);
    ASSERT_TRUE(eventually([&] { return activations == 2; }));
    EXPECT_TRUE(bridge.active());
    EXPECT_EQ(buses.embeds, 2);
}

}  // namespace
}  // namespace tovik::platform
