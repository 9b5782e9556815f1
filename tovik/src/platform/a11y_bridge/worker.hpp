#pragma once
// The bridge's thread and what it shares with the toolkit's: the state handed across, the names
// of the bus's objects and interfaces, and the worker that owns both buses and answers for the
// published tree. Internal to the bridge and its test support; the toolkit sees a11y_bridge.hpp.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include "platform/a11y_bridge/callbacks.hpp"
#include "platform/atspi_model.hpp"
#include "platform/fd.hpp"

namespace tovik::platform::a11y_bridge {

struct Shared {
    A11yCallbacks callbacks;
    UniqueFd wake;  // tells the bridge's thread that something below changed
    std::atomic<bool> active = false;
    std::atomic<bool> tree_request = false;

    std::mutex mutex;
    std::optional<A11yTreeUpdate> pending;
    std::optional<std::pair<A11yBounds, A11yBounds>> bounds;
    std::optional<bool> window_focus;
    // Keys for the keystroke listeners, numbered, and the answer to the last one the loop thread
    // waits for (all under `mutex`); `key_late` while an answer is overdue.
    std::atomic<bool> key_listeners = false;
    uint64_t key_number = 0;
    std::vector<std::pair<uint64_t, A11yKeyEvent>> keys;
    std::optional<std::pair<uint64_t, bool>> key_answer;
    bool key_late = false;
    std::condition_variable key_answered;
    // Looked at between any two messages, so that no bus client holds the end of the run.
    std::atomic<bool> stop = false;
    std::thread thread;
    // Copies of the buses' sockets, which the end of the run shuts down: sd-bus reads a message
    // that keeps coming (one 100 MB call) in one go, and no flag between messages interrupts it.
    std::mutex sockets_mutex;
    UniqueFd session_socket, a11y_socket;

    void signal() const noexcept {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake.get(), &one, sizeof one);
    }

    // `slot` follows the socket of `bus` (none: forgets it).
    void hold_socket(UniqueFd& slot, sd_bus* bus) {
        UniqueFd copy(bus ? ::fcntl(sd_bus_get_fd(bus), F_DUPFD_CLOEXEC, 0) : -1);
        std::lock_guard lock(sockets_mutex);
        slot = std::move(copy);
        if (stop && slot) ::shutdown(slot.get(), SHUT_RDWR);
    }

    // The answer for key `number`: the loop thread waiting for it goes on.
    void answer_key(uint64_t number, bool consumed) {
        {
            std::lock_guard lock(mutex);
            key_answer = std::pair{number, consumed};
            if (number == key_number) key_late = false;
        }
        key_answered.notify_all();
    }

    void shut_sockets() {
        std::lock_guard lock(sockets_mutex);
        for (const UniqueFd* socket : {&session_socket, &a11y_socket})
            if (*socket) ::shutdown(socket->get(), SHUT_RDWR);
    }
};

inline constexpr const char* kAccessiblePrefix = "/org/a11y/atspi/accessible";
inline constexpr const char* kAppPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";
inline constexpr const char* kRegistry = "org.a11y.atspi.Registry";

inline constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
inline constexpr const char* kApplication = "org.a11y.atspi.Application";
inline constexpr const char* kComponent = "org.a11y.atspi.Component";
inline constexpr const char* kAction = "org.a11y.atspi.Action";
inline constexpr const char* kValue = "org.a11y.atspi.Value";
inline constexpr const char* kText = "org.a11y.atspi.Text";
inline constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
inline constexpr const char* kCache = "org.a11y.atspi.Cache";
inline constexpr const char* kCachePath = "/org/a11y/atspi/cache";
inline constexpr const char* kDeviceEventController = "org.a11y.atspi.DeviceEventController";
inline constexpr const char* kDeviceEventControllerPath = "/org/a11y/atspi/registry/deviceeventcontroller";

struct BusUnref {
    void operator()(sd_bus* bus) const noexcept { sd_bus_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;

struct MessageUnref {
    void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// An object of ours: the application, or one node of the published tree.
struct Target {
    bool app = false;
    NodeId id = 0;
    const A11yNode* node = nullptr;
};

class Worker {
public:
    explicit Worker(Shared& shared) : m_shared(shared) {}
    ~Worker() { drop_a11y(); }

    void run();

private:
    // Session bus: where the accessibility bus is and whether it is enabled.
    void watch_session();
    void query_status();
    void follow_status();
    void request_address();
    static int on_name_owner(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_launcher_owner(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_status(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_status_changed(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_address(sd_bus_message* m, void* self, sd_bus_error*);
    void read_status(sd_bus_message* m);

    // Accessibility bus: registration, objects, events.
    bool connect_a11y(const char* address);
    void retry_later();
    static int on_matched(sd_bus_message* m, void* self, sd_bus_error*);
    void embed();
    static int on_embedded(sd_bus_message* m, void* self, sd_bus_error*);
    void heard_registry(sd_bus_message* reply);
    static int on_registered_events(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_registry_owner(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_listener(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_keystroke_listeners(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_keystroke_listener(sd_bus_message* m, void* self, sd_bus_error*);
    void count_keystroke_listeners(std::optional<int> count);
    void send_key(uint64_t number, const A11yKeyEvent& key);
    static int on_key_answer(sd_bus_message* m, void* self, sd_bus_error*);
    void activate();
    void drop_a11y();
    void take_shared();
    void apply(A11yTreeUpdate update);
    void emit(const std::string& path, const char* interface, const char* member, std::string_view minor, int32_t d1,
              int32_t d2, const std::variant<int32_t, std::string, double, NodeId>& value);
    void emit_event(const atspi::Event& event);
    // The window's keyboard focus as the bus tells it: its activation or deactivation, the root's
    // active state and, once it is active, the focused widget's focus again.
    void tell_window_focus();
    bool events_wanted() const { return !m_listeners || *m_listeners > 0; }

public:
    // Used by the object tables.
    std::optional<Target> resolve(const char* path) const;
    std::string path_of(NodeId id) const;
    int append_ref(sd_bus_message* m, NodeId id) const;  // a node, or the null object for 0
    int append_app_ref(sd_bus_message* m) const;
    int append_parent(sd_bus_message* m, const Target& target) const;
    bool offers(const Target& target, std::string_view interface) const;
    std::vector<const char*> interfaces(const Target& target) const;
    std::string name(const Target& target) const;
    uint32_t role(const Target& target) const;
    atspi::StateSet states(const Target& target) const;
    std::vector<NodeId> children(const Target& target) const;
    std::optional<A11yBounds> bounds(NodeId id) const;
    // (x, y) of the coordinate type's origin in the tree's unit.
    std::pair<double, double> origin(NodeId id, uint32_t coord_type) const;
    std::optional<NodeId> node_at(NodeId from, double x, double y) const;
    void request(A11yAction action, NodeId target, decltype(A11yActionRequest::data) data = {});
    int append_cache_item(sd_bus_message* m, const Target& target) const;
    const atspi::PublishedTree& tree() const { return m_tree; }
    void show(A11yTreeUpdate update) { m_tree = atspi::PublishedTree::from(std::move(update)); }
    int32_t& app_id() { return m_app_id; }

private:
    Shared& m_shared;
    BusPtr m_session;
    BusPtr m_a11y;
    // The unique names that own the launcher's name on the session bus and the registry's on the
    // accessibility bus, empty for none: their signals are heeded, the same from anyone else not.
    std::string m_launcher;
    std::string m_registry;
    bool m_enabled = false, m_screen_reader = false;
    bool m_address_asked = false;
    bool m_drop_wanted = false;  // set inside the accessibility bus's callbacks, carried out after them
    // A connection that failed or dropped on its own is tried again at m_retry_at (monotonic µs,
    // 0 for none), later after each failure in a row.
    uint64_t m_retry_at = 0;
    int m_failures = 0;
    uint64_t m_active_since = 0;
    std::string m_unique_name;
    std::string m_desktop_name;
    std::string m_desktop_path = kNullPath;
    std::optional<int> m_listeners;  // none: unknown, so every event is sent
    std::optional<int> m_keystroke_listeners;            // none: unknown, so no key is sent
    std::unordered_map<uint64_t, uint64_t> m_key_calls;  // a key call's cookie: its key's number
    atspi::PublishedTree m_tree;
    A11yBounds m_outer{}, m_inner{};
    bool m_window_active = false;
    int32_t m_app_id = 0;
};

// The worker a callback of sd-bus was registered with.
inline Worker& worker(void* userdata) { return *static_cast<Worker*>(userdata); }

uint64_t now_us() noexcept;

}  // namespace tovik::platform::a11y_bridge
