// The worker on the session bus (where the accessibility bus is, whether it is enabled) and on
// the accessibility bus (connecting, registering with the registry, counting its listeners).

#include "platform/a11y_bridge/worker.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/a11y_bridge/interfaces.hpp"

namespace tovik::platform::a11y_bridge {

namespace {

// An asynchronous call that never starts a service: the accessibility bus is used only when
// something already runs it.
int call_async(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member,
               sd_bus_message_handler_t callback, void* userdata, const char* first = nullptr,
               const char* second = nullptr) {
    sd_bus_message* raw = nullptr;
    if (int r = sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member); r < 0) return r;
    MessagePtr call(raw);
    sd_bus_message_set_auto_start(raw, 0);
    if (first)
        if (int r = sd_bus_message_append(raw, "s", first); r < 0) return r;
    if (second)
        if (int r = sd_bus_message_append(raw, "s", second); r < 0) return r;
    return sd_bus_call_async(bus, nullptr, raw, callback, userdata, 0);
}

}  // namespace

void Worker::watch_session() {
    sd_bus* bus = m_session.get();
    sd_bus_add_match_async(bus, nullptr,
                           "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.a11y.Bus'",
                           on_name_owner, nullptr, this);
    sd_bus_add_match_async(bus, nullptr,
                           "type='signal',path='/org/a11y/bus',interface='org.freedesktop.DBus.Properties',"
                           "member='PropertiesChanged',arg0='org.a11y.Status'",
                           on_status_changed, nullptr, this);
    call_async(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
               on_launcher_owner, this, "org.a11y.Bus");
}

void Worker::query_status() {
    call_async(m_session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll", on_status,
               this, "org.a11y.Status");
}

int Worker::on_name_owner(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    w.m_launcher = new_owner ? new_owner : "";
    w.m_enabled = w.m_screen_reader = false;
    w.drop_a11y();  // a new bus launcher means a new accessibility bus
    w.m_failures = 0;
    if (!w.m_launcher.empty()) w.query_status();
    return 0;
}

int Worker::on_launcher_owner(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char* owner = nullptr;
    // An error says the name has no owner yet: its NameOwnerChanged comes when it gets one.
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &owner) < 0) return 0;
    w.m_launcher = owner;
    w.query_status();
    return 0;
}

void Worker::read_status(sd_bus_message* m) {
    if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        int value = 0;
        if (sd_bus_message_read(m, "s", &key) < 0) return;
        const std::string_view name = key;
        if ((name == "IsEnabled" || name == "ScreenReaderEnabled") && sd_bus_message_read(m, "v", "b", &value) >= 0)
            (name == "IsEnabled" ? m_enabled : m_screen_reader) = value;
        else if (sd_bus_message_skip(m, "v") < 0)
            return;
        if (sd_bus_message_exit_container(m) < 0) return;
    }
    sd_bus_message_exit_container(m);
}

int Worker::on_status(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    if (sd_bus_message_is_method_error(m, nullptr)) return 0;
    w.read_status(m);
    w.follow_status();
    return 0;
}

int Worker::on_status_changed(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char* interface = nullptr;
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender || w.m_launcher != sender || sd_bus_message_read(m, "s", &interface) < 0) return 0;
    w.read_status(m);
    w.follow_status();
    return 0;
}

// Connects while the bus says assistive technologies are enabled, and drops the connection when
// it stops saying so.
void Worker::follow_status() {
    const bool wanted = !m_launcher.empty() && (m_enabled || m_screen_reader);
    if (wanted && !m_a11y && !m_address_asked) request_address();
    if (!wanted) {
        drop_a11y();
        m_retry_at = 0;
        m_failures = 0;
    }
}

// 1 s after the first failure, doubling up to a minute; a connection that lived a minute starts
// the count again.
void Worker::retry_later() {
    const uint64_t now = now_us();
    if (m_active_since && now - m_active_since > 60'000'000u) m_failures = 0;
    m_active_since = 0;
    m_retry_at = now + std::min<uint64_t>(uint64_t{1'000'000} << std::min(m_failures, 6), 60'000'000);
    ++m_failures;
}

void Worker::request_address() {
    m_address_asked = true;
    m_retry_at = 0;
    call_async(m_session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", on_address, this);
}

int Worker::on_address(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char* address = nullptr;
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &address) < 0) {
        w.m_address_asked = false;
        w.retry_later();
        return 0;
    }
    if (!w.m_address_asked || w.m_a11y || !(w.m_enabled || w.m_screen_reader)) return 0;
    if (!w.connect_a11y(address)) {
        w.m_address_asked = false;
        w.retry_later();
    }
    return 0;
}

// False when no connection was made; once it is made, a failure asks for its drop.
bool Worker::connect_a11y(const char* address) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) return false;
    BusPtr bus(raw);
    if (sd_bus_set_address(raw, address) < 0 || sd_bus_set_bus_client(raw, 1) < 0 || sd_bus_start(raw) < 0)
        return false;
    for (const Table& table : kTables)
        if (sd_bus_add_fallback_vtable(raw, nullptr, kAccessiblePrefix, table.interface, table.vtable, find_object,
                                       this) < 0)
            return false;
    if (sd_bus_add_object_vtable(raw, nullptr, kCachePath, kCache, kCacheTable, this) < 0) return false;
    sd_bus_add_match_async(raw, nullptr,
                           "type='signal',interface='org.a11y.atspi.Registry',member='EventListenerRegistered'",
                           on_listener, nullptr, this);
    sd_bus_add_match_async(raw, nullptr,
                           "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.a11y.atspi.Registry'",
                           on_registry_owner, nullptr, this);
    for (const char* match :
         {"type='signal',interface='org.a11y.atspi.DeviceEventListener',member='KeystrokeListenerRegistered'",
          "type='signal',interface='org.a11y.atspi.DeviceEventListener',member='KeystrokeListenerDeregistered'"})
        sd_bus_add_match_async(raw, nullptr, match, on_keystroke_listener, nullptr, this);
    // The bus answers the hello before it answers this, so from then on our unique name is known
    // without waiting. Asked for earlier, it would block this thread until the bus answers, and
    // with it the end of the run, which joins the thread.
    if (sd_bus_add_match_async(raw, nullptr,
                               "type='signal',interface='org.a11y.atspi.Registry',member='EventListenerDeregistered'",
                               on_listener, on_matched, this) < 0)
        return false;
    m_a11y = std::move(bus);
    m_shared.hold_socket(m_shared.a11y_socket, m_a11y.get());
    return true;
}

int Worker::on_matched(sd_bus_message*, void* self, sd_bus_error*) {
    worker(self).embed();
    return 0;
}

// Registers the application with the registry, embedding its root; every reference we hand out
// carries our unique name. The listeners are asked for first: the registry answers in order, so
// both counts are known before any client can find the application, and a listener registered
// after that is heard as a signal the registry sends before it answers the registration.
void Worker::embed() {
    sd_bus* bus = m_a11y.get();
    const char* unique = nullptr;
    if (sd_bus_is_ready(bus) <= 0 || sd_bus_get_unique_name(bus, &unique) < 0) {
        m_drop_wanted = true;
        return;
    }
    m_unique_name = unique;
    call_async(bus, kRegistry, "/org/a11y/atspi/registry", kRegistry, "GetRegisteredEvents", on_registered_events,
               this);
    call_async(bus, kRegistry, kDeviceEventControllerPath, kDeviceEventController, "GetKeystrokeListeners",
               on_keystroke_listeners, this);
    sd_bus_message* call_raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &call_raw, kRegistry, kAppPath, "org.a11y.atspi.Socket", "Embed") < 0) {
        m_drop_wanted = true;
        return;
    }
    MessagePtr call(call_raw);
    if (sd_bus_message_append(call_raw, "(so)", m_unique_name.c_str(), kAppPath) < 0 ||
        sd_bus_call_async(bus, nullptr, call_raw, on_embedded, this, 0) < 0) {
        m_drop_wanted = true;
        return;
    }
}

int Worker::on_embedded(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char *name = nullptr, *path = nullptr;
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "(so)", &name, &path) < 0) {
        w.m_drop_wanted = true;
        return 0;
    }
    w.heard_registry(m);
    w.m_desktop_name = name;
    w.m_desktop_path = path;
    if (!w.m_shared.active) w.activate();
    return 0;
}

// A registry that starts again knows no application: it is embedded in the new one, whose
// listeners are counted again.
int Worker::on_registry_owner(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    w.m_registry = new_owner;
    w.m_listeners.reset();
    w.count_keystroke_listeners(std::nullopt);
    if (!w.m_registry.empty()) w.embed();
    return 0;
}

namespace {

// How many elements the array a reply holds; none for an error or another reply.
std::optional<int> reply_array_size(sd_bus_message* m) {
    if (sd_bus_message_is_method_error(m, nullptr)) return std::nullopt;
    const char* contents = nullptr;
    char type = 0;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'a') return std::nullopt;
    if (sd_bus_message_enter_container(m, 'a', contents) < 0) return std::nullopt;
    int count = 0;
    while (sd_bus_message_skip(m, contents) > 0) ++count;
    return count;
}

}  // namespace

// A reply comes from the registry's owner when the call reached it: its signals are heeded from
// the first reply on, so that none sent between two replies is lost. A new owner is told by
// NameOwnerChanged, which comes after.
void Worker::heard_registry(sd_bus_message* reply) {
    if (const char* sender = sd_bus_message_get_sender(reply)) m_registry = sender;
}

int Worker::on_registered_events(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const std::optional<int> count = reply_array_size(m);
    if (!count) return 0;
    w.heard_registry(m);
    w.m_listeners = count;
    return 0;
}

int Worker::on_keystroke_listeners(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const std::optional<int> count = reply_array_size(m);
    if (!count) return 0;
    w.heard_registry(m);
    w.count_keystroke_listeners(count);
    return 0;
}

// A listener registered or gone, heard from the registry once it was counted.
int Worker::on_keystroke_listener(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char* sender = sd_bus_message_get_sender(m);
    if (!w.m_keystroke_listeners || !sender || w.m_registry != sender) return 0;
    const bool added = std::string_view(sd_bus_message_get_member(m)) == "KeystrokeListenerRegistered";
    w.count_keystroke_listeners(std::max(0, *w.m_keystroke_listeners + (added ? 1 : -1)));
    return 0;
}

void Worker::count_keystroke_listeners(std::optional<int> count) {
    m_keystroke_listeners = count;
    m_shared.key_listeners = count && *count > 0;
}

int Worker::on_listener(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char* sender = sd_bus_message_get_sender(m);
    if (!w.m_listeners || !sender || w.m_registry != sender) return 0;
    const bool added = std::string_view(sd_bus_message_get_member(m)) == "EventListenerRegistered";
    w.m_listeners = std::max(0, *w.m_listeners + (added ? 1 : -1));
    return 0;
}

void Worker::activate() {
    m_active_since = now_us();
    m_shared.active = true;
    m_shared.tree_request = true;
    A11yTreeUpdate initial = m_shared.callbacks.activate ? m_shared.callbacks.activate() : A11yTreeUpdate{};
    m_tree = atspi::PublishedTree::from(std::move(initial));
    // A window that got the keyboard before the registry knew the application is activated now:
    // a screen reader hears of no window otherwise.
    if (m_window_active) tell_window_focus();
}

// Never called from inside the accessibility bus's own callbacks: those set m_drop_wanted.
void Worker::drop_a11y() {
    m_drop_wanted = false;
    m_address_asked = false;
    if (!m_a11y) return;
    m_shared.hold_socket(m_shared.a11y_socket, nullptr);
    m_a11y.reset();
    m_listeners.reset();
    count_keystroke_listeners(std::nullopt);
    m_key_calls.clear();
    m_registry.clear();
    m_tree = {};
    if (m_shared.active.exchange(false) && m_shared.callbacks.deactivate) m_shared.callbacks.deactivate();
}

}  // namespace tovik::platform::a11y_bridge
