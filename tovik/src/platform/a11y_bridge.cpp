/*
 * Exposes a user interface's accessibility tree to assistive technologies over D-Bus, following
 * AT-SPI, from a thread of its own. The worker watches the session bus, connects to the
 * accessibility bus once that is wanted, embeds itself in the registry and then answers calls from
 * the tree it last took over. The handler tables turn an object path into a target and read that
 * tree, so the tree, the targets and the handlers belong to one thread. The owner posts trees,
 * bounds and focus into a mutex-guarded mailbox and raises an eventfd; the worker compares old and
 * new tree and emits the differences as events. Requests from clients go the other way, through
 * callbacks run on the worker's thread. Ending the run needs the stop flag, then the socket
 * shutdown, then the wake-up, then the join.
 */
#include "platform/a11y_bridge.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include "platform/atspi_model.hpp"
#include "platform/fd.hpp"
#include "platform/utf8.hpp"

namespace tovik::platform {

// What the owner's thread and the worker's thread share. The flags are atomics, the mailbox of
// optionals goes under `mutex`, and the socket copies under `sockets_mutex`; everything else the
// worker knows stays in the worker and needs no lock.
struct A11yBridge::Shared {
    A11yCallbacks callbacks;
    UniqueFd wake;  // tells the bridge's thread that something below changed
    // True from the registry's first answer to Embed until the connection is dropped. Trees that
    // reach the worker while it is false are discarded.
    std::atomic<bool> active = false;
    // Raised by activation and lowered either by the owner's asking for it or by a publish, so one
    // activation asks for one tree.
    std::atomic<bool> tree_request = false;

    // Guards the three optionals below. Each holds the newest value not yet taken, or nothing: a
    // second post before the worker wakes replaces the first, so the worker may skip states in
    // between but not end on an old one.
    std::mutex mutex;
    std::optional<A11yTreeUpdate> pending;
    // The outer rectangle first, the inner second, the order in which take_shared unpacks them.
    std::optional<std::pair<A11yBounds, A11yBounds>> bounds;
    std::optional<bool> window_focus;
    // Looked at between any two messages, so that no bus client holds the end of the run.
    std::atomic<bool> stop = false;
    // Works on a plain pointer to this struct, so it has to be joined before the struct goes away.
    std::thread thread;
    // Copies of the buses' sockets, which the end of the run shuts down: sd-bus reads a message
    // that keeps coming (one 100 MB call) in one go, and no flag between messages interrupts it.
    std::mutex sockets_mutex;
    // They are duplicates because the owner's thread may then shut a connection down without
    // touching the sd_bus object, which is not made for use from two threads.
    UniqueFd session_socket, a11y_socket;

    // An eventfd adds up what is written, so several signals before the worker reads become one
    // wake-up. The result is ignored on purpose: the non-blocking write is refused for a full
    // counter, and then the descriptor is readable anyway.
    void signal() const noexcept {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake.get(), &one, sizeof one);
    }

    // `slot` follows the socket of `bus` (none: forgets it).
    void hold_socket(UniqueFd& slot, sd_bus* bus) {
        // A duplicated descriptor refers to the same open socket, so a shutdown through the copy
        // also ends the bus's reads on the original. Without a bus the descriptor is -1, which
        // empties the slot.
        UniqueFd copy(bus ? ::fcntl(sd_bus_get_fd(bus), F_DUPFD_CLOEXEC, 0) : -1);
        std::lock_guard lock(sockets_mutex);
        slot = std::move(copy);
        // Covers a run that ends while a connection is being made. If shut_sockets came first it
        // found the old slot, but `stop` was set before it took the lock, so it is seen here; if
        // it comes later it finds the new copy.
        if (stop && slot) ::shutdown(slot.get(), SHUT_RDWR);
    }

    // Called by the owner's thread once `stop` is set. It shuts the connections but closes no
    // descriptor, so the numbers the worker is polling stay its own.
    void shut_sockets() {
        std::lock_guard lock(sockets_mutex);
        for (const UniqueFd* socket : {&session_socket, &a11y_socket})
            if (*socket) ::shutdown(socket->get(), SHUT_RDWR);
    }
};

namespace {

// A node's path is this, a slash and its id in decimal, such as /org/a11y/atspi/accessible/42. The
// same prefix is what the fallback tables are registered under.
constexpr const char* kAccessiblePrefix = "/org/a11y/atspi/accessible";
// Has to remain the prefix above plus "/root", because resolve recognises the application by what
// follows the prefix.
constexpr const char* kAppPath = "/org/a11y/atspi/accessible/root";
// Together with an empty bus name this is the reference to no object.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
// Used both as the registry's bus name and as the interface its listener calls and signals belong
// to.
constexpr const char* kRegistry = "org.a11y.atspi.Registry";

// These interface names key the table list and are compared in Worker::offers, so a new interface
// needs an entry in both places.
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr const char* kCache = "org.a11y.atspi.Cache";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";

// Closes without flushing first: messages still queued on the connection are dropped, and the
// thread does not wait for the bus to take them.
struct BusUnref {
    void operator()(sd_bus* bus) const noexcept { sd_bus_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;

// Gives back the one reference that each sd_bus_message_new_* call hands out, so the early returns
// on a failed append leak nothing.
struct MessageUnref {
    void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// Rounds to the nearest integer, halves away from zero, and holds the result in range: 2.5 gives
// 3, -2.5 gives -3, 1e12 gives 2147483647. NaN has to go first, since clamp lets it through, and
// converting NaN or an out-of-range double to an integer is undefined.
int32_t to_i32(double value) noexcept {
    if (std::isnan(value)) return 0;
    value = std::clamp(std::round(value), -2147483648.0, 2147483647.0);
    return static_cast<int32_t>(value);
}

// An object of ours: the application, or one node of the published tree.
struct Target {
    bool app = false;
    NodeId id = 0;
    // Borrowed from the published tree and null for the application. A target serves one call and
    // is not kept, because the next tree replaces the nodes.
    const A11yNode* node = nullptr;
};

}  // namespace

// The bus side of the bridge. Its members are used by one thread, from run and from the sd-bus
// callbacks that run causes, so they carry no locks. Callbacks get the worker back as their
// userdata, which is why it must outlive both connections.
class A11yBridge::Worker {
public:
    explicit Worker(Shared& shared) : m_shared(shared) {}
    // Lets an owner that was told of an activation also hear of the deactivation, whichever way
    // run came to return.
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
    static int on_registered_events(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_registry_owner(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_listener(sd_bus_message* m, void* self, sd_bus_error*);
    void activate();
    void drop_a11y();
    void take_shared();
    void apply(A11yTreeUpdate update);
    void emit(const std::string& path, const char* interface, const char* member, std::string_view minor, int32_t d1,
              int32_t d2, const std::variant<int32_t, std::string, double, NodeId>& value);
    void emit_event(const atspi::Event& event);
    // An unknown listener count is treated as someone listening, so that nothing is missed before
    // the registry has answered; a known count of zero saves the comparison of trees.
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
    // Replaces the tree without emitting events; the runner at the end of the file uses it, having
    // nobody to tell.
    void show(A11yTreeUpdate update) { m_tree = atspi::PublishedTree::from(std::move(update)); }
    // A reference, so that the property's setter can read the new value straight into the member.
    int32_t& app_id() { return m_app_id; }

private:
    Shared& m_shared;
    BusPtr m_session;
    BusPtr m_a11y;
    // The unique names that own the launcher's name on the session bus and the registry's on the
    // accessibility bus, empty for none: their signals are heeded, the same from anyone else not.
    std::string m_launcher;
    std::string m_registry;
    // Either flag alone is enough to want a connection.
    bool m_enabled = false, m_screen_reader = false;
    // Set from the GetAddress call on and left set while connected; a failed attempt or drop_a11y
    // clears it. An answer that finds it cleared belongs to a request that was given up.
    bool m_address_asked = false;
    bool m_drop_wanted = false;  // set inside the accessibility bus's callbacks, carried out after them
    // A connection that failed or dropped on its own is tried again at m_retry_at (monotonic µs,
    // 0 for none), later after each failure in a row.
    uint64_t m_retry_at = 0;
    // Failures in a row, which set the next delay. A new launcher, or the wish for a connection
    // going away, resets it.
    int m_failures = 0;
    uint64_t m_active_since = 0;
    // Our name on the accessibility bus, the first half of each reference we hand out. It is known
    // from embed on.
    std::string m_unique_name;
    // The registry's desktop object, taken from its answer to Embed: the parent of our
    // application. Until then the pair reads as the null object.
    std::string m_desktop_name;
    std::string m_desktop_path = kNullPath;
    std::optional<int> m_listeners;  // none: unknown, so every event is sent
    atspi::PublishedTree m_tree;
    // The window's rectangles as the owner last posted them. The outer one places the tree on the
    // screen, the inner one stands in for a root node without bounds.
    A11yBounds m_outer{}, m_inner{};
    // Goes into the states of nodes as well as the window events, so a change of focus matters
    // even when no new tree comes.
    bool m_window_active = false;
    int32_t m_app_id = 0;
};

namespace {

using Worker = A11yBridge::Worker;

// Uses the monotonic clock because sd_bus_get_timeout gives its deadlines on the same one, and run
// compares the two. For example 5 s and 250,000 ns give 5,000,250.
uint64_t now_us() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Valid because the registrations and calls that use it hand over a Worker pointer as userdata;
// the cast itself checks nothing.
Worker& worker(void* userdata) { return *static_cast<Worker*>(userdata); }

// Returns the negative errno that sd_bus_error_set derives from the name, so a handler can return
// it directly and sd-bus sends the error.
int no_object(sd_bus_error* error) {
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.UnknownObject", "no such object");
}

// Which of our objects answer a method or property: the nodes alone, or the application too.
enum class Answers : bool { Nodes, NodesAndApplication };

// The object of ours at `path` that answers; none for an unknown path, and for the application
// where only nodes answer.
std::optional<Target> answering(const Worker& w, const char* path, Answers answers) {
    std::optional<Target> target = w.resolve(path);
    if (target && target->app && answers == Answers::Nodes) return std::nullopt;
    return target;
}

// Builds the reply to `call` with `fill(reply)` and sends it, unless the caller wants none.
template <typename Fill>
int send_reply(sd_bus_message* call, Fill&& fill) {
    // The reply goes into an owning pointer as soon as it exists, so a failing `fill` drops the
    // half-built message and its error code goes back to sd-bus instead.
    sd_bus_message* raw = nullptr;
    if (int r = sd_bus_message_new_method_return(call, &raw); r < 0) return r;
    MessagePtr reply(raw);
    if (int r = fill(raw); r < 0) return r;
    // Tested after `fill` because `fill` also does the method's work: a DoAction sent without
    // wanting a reply still has to act. The call runner relies on this too, as it asks for no
    // reply.
    if (!sd_bus_message_get_expect_reply(call)) return 0;
    // A null bus means the connection the message was made on.
    return sd_bus_send(nullptr, raw, nullptr);
}

// What a method of our objects does: reads the call's arguments and appends the reply's values.
using MethodBody = int (*)(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply);
// What reading a property of our objects appends to the reply.
using PropertyBody = int (*)(Worker& w, const Target& target, const char* property, sd_bus_message* reply);

// The sd-bus handler of a method: the object the call is addressed to answers, anything else is
// an unknown object.
template <MethodBody body, Answers answers = Answers::Nodes>
int method(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    // The body is a template argument, not a captured value, so each instance is a plain function
    // whose address can stand in a constant sd-bus table.
    Worker& w = worker(userdata);
    // find_object has already accepted this path, but it passes on the worker and not the target,
    // so the path is resolved again here.
    const std::optional<Target> target = answering(w, sd_bus_message_get_path(call), answers);
    if (!target) return no_object(error);
    return send_reply(call, [&](sd_bus_message* reply) { return body(w, *target, call, reply); });
}

// The sd-bus getter of a property, its object looked up as for a method.
template <PropertyBody body, Answers answers = Answers::Nodes>
int property(sd_bus*, const char* path, const char*, const char* name, sd_bus_message* reply, void* userdata,
             sd_bus_error* error) {
    // Unlike a method, a getter is given the reply already open and only appends its value; sd-bus
    // sends it.
    Worker& w = worker(userdata);
    const std::optional<Target> target = answering(w, path, answers);
    if (!target) return no_object(error);
    return body(w, *target, name, reply);
}

// ---- org.a11y.atspi.Accessible ----

int get_name(Worker& w, const Target& target, const char*, sd_bus_message* reply) {
    return sd_bus_message_append(reply, "s", w.name(target).c_str());
}

// Needs no target: the path has been accepted by find_object before a getter is called, and the
// answer is the same for each object.
int get_empty_string(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "");
}

int get_parent(Worker& w, const Target& target, const char*, sd_bus_message* reply) {
    return w.append_parent(reply, target);
}

int get_child_count(Worker& w, const Target& target, const char*, sd_bus_message* reply) {
    // Counts the same list that GetChildren and GetChildAtIndex read, so the three agree for one
    // tree.
    return sd_bus_message_append(reply, "i", static_cast<int32_t>(w.children(target).size()));
}

int get_child_at_index(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t index = 0;
    if (int r = sd_bus_message_read(call, "i", &index); r < 0) return r;
    const std::vector<NodeId> children = w.children(target);
    // An index outside the list becomes id 0, which append_ref writes as the null object; the
    // caller gets a valid reply and not an error.
    const NodeId child = index >= 0 && static_cast<size_t>(index) < children.size() ? children[index] : 0;
    return w.append_ref(reply, child);
}

int get_children(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    if (int r = sd_bus_message_open_container(reply, 'a', "(so)"); r < 0) return r;
    // A child that the tree does not hold is written as the null object and not left out, so
    // positions in the array match GetChildAtIndex.
    for (NodeId child : w.children(target))
        if (int r = w.append_ref(reply, child); r < 0) return r;
    return sd_bus_message_close_container(reply);
}

int get_index_in_parent(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // The application has no place among siblings known here and gives -1. The root is the
    // application's single child and gives 0, as the tree knows no parent for it to be counted in.
    int32_t index = 0;
    if (target.app)
        index = -1;
    else if (target.id != w.tree().root)
        index = w.tree().index_in_parent(target.id);
    return sd_bus_message_append(reply, "i", index);
}

int get_relation_set(sd_bus_message* m, void*, sd_bus_error*) {
    // The 0 is the element count sd-bus expects for an array, so this is an empty list of
    // relations.
    return sd_bus_reply_method_return(m, "a(ua(so))", 0);
}

int get_role(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    return sd_bus_message_append(reply, "u", w.role(target));
}

int get_role_name(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // Copied into a string because sd-bus needs a terminated one. The same handler answers
    // GetLocalizedRoleName, so both give the same name.
    const std::string name(atspi::role_name(static_cast<atspi::Role>(w.role(target))));
    return sd_bus_message_append(reply, "s", name.c_str());
}

int get_state(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // The state set goes out as an array of two 32-bit words; the 2 is the element count that must
    // precede them.
    const auto words = atspi::state_words(w.states(target));
    return sd_bus_message_append(reply, "au", 2, words[0], words[1]);
}

int get_attributes(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "a{ss}", 0); }

int get_application(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // Each object belongs to the same application, so the path plays no part in the answer.
    return send_reply(m, [&](sd_bus_message* reply) { return worker(userdata).append_app_ref(reply); });
}

// Lists what Worker::offers accepts, the same test find_object makes, so an interface named here
// is also one that answers.
int get_interfaces(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    if (int r = sd_bus_message_open_container(reply, 'a', "s"); r < 0) return r;
    for (const char* name : w.interfaces(target))
        if (int r = sd_bus_message_append(reply, "s", name); r < 0) return r;
    return sd_bus_message_close_container(reply);
}

constexpr Answers kAll = Answers::NodesAndApplication;

// The wrapped entries take kAll because the application answers this interface as the nodes do.
// The signatures here have to match what the handlers read and append: sd-bus checks the call's
// arguments against them, and the handlers rely on that.
const sd_bus_vtable kAccessibleTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", (property<get_name, kAll>), 0, 0),
    SD_BUS_PROPERTY("Description", "s", get_empty_string, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", (property<get_parent, kAll>), 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", (property<get_child_count, kAll>), 0, 0),
    SD_BUS_PROPERTY("Locale", "s", get_empty_string, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", get_empty_string, 0, 0),
    SD_BUS_PROPERTY("HelpText", "s", get_empty_string, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", (method<get_child_at_index, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetChildren", "", "a(so)", (method<get_children, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetIndexInParent", "", "i", (method<get_index_in_parent, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", get_relation_set, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRole", "", "u", (method<get_role, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRoleName", "", "s", (method<get_role_name, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", (method<get_role_name, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetState", "", "au", (method<get_state, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", get_attributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplication", "", "(so)", get_application, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetInterfaces", "", "as", (method<get_interfaces, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.Application ----

int get_toolkit_name(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "tovik");
}

int get_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "1.0");
}

int get_atspi_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                      sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "2.1");
}

int get_app_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
               sd_bus_error*) {
    // The id is just stored and given back; nothing in the worker depends on its value.
    return sd_bus_message_append(reply, "i", worker(userdata).app_id());
}

int set_app_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata,
               sd_bus_error*) {
    return sd_bus_message_read(value, "i", &worker(userdata).app_id());
}

// Also answers GetApplicationBusAddress, whose reply has the same signature. The argument of
// GetLocale is not read.
int get_locale(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "s", ""); }

// Worker::offers gives this interface to the application alone, so these entries need no check of
// their own for a node.
const sd_bus_vtable kApplicationTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", get_toolkit_name, 0, 0),
    SD_BUS_PROPERTY("Version", "s", get_version, 0, 0),
    SD_BUS_PROPERTY("AtspiVersion", "s", get_atspi_version, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", get_app_id, set_app_id, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", get_locale, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplicationBusAddress", "", "s", get_locale, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.Component ----

// The node's extents (x, y, width, height) relative to the coordinate type's origin.
std::array<int32_t, 4> extents(const Worker& w, NodeId id, uint32_t coord_type) {
    // A node without bounds counts as an empty rectangle at the tree's origin. Position and size
    // are rounded separately: from 10.4 to 20.6 gives x 10 and width 10, since the width is
    // rounded from 10.2 and not taken between rounded edges.
    const A11yBounds b = w.bounds(id).value_or(A11yBounds{});
    const auto [ox, oy] = w.origin(id, coord_type);
    return {to_i32(b.x0 - ox), to_i32(b.y0 - oy), to_i32(b.x1 - b.x0), to_i32(b.y1 - b.y0)};
}

int component_contains(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t x = 0, y = 0;
    uint32_t coord_type = 0;
    if (int r = sd_bus_message_read(call, "iiu", &x, &y, &coord_type); r < 0) return r;
    const auto e = extents(w, target.id, coord_type);
    // The right and lower edges are outside: x 10 with width 30 contains 39 but not 40. The sum is
    // made in 64 bits because position and width may each be near the 32-bit limit.
    const bool inside = x >= e[0] && y >= e[1] && x < int64_t{e[0]} + e[2] && y < int64_t{e[1]} + e[3];
    return sd_bus_message_append(reply, "b", inside);
}

int component_at_point(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t x = 0, y = 0;
    uint32_t coord_type = 0;
    if (int r = sd_bus_message_read(call, "iiu", &x, &y, &coord_type); r < 0) return r;
    const auto [ox, oy] = w.origin(target.id, coord_type);
    // Adds the origin that extents subtracts, turning the caller's point into tree coordinates.
    // With the window at screen x 100 the screen origin is -100, so a caller's 150 looks up 50.
    const std::optional<NodeId> hit = w.node_at(target.id, x + ox, y + oy);
    // Hitting the node itself, or nothing, gives the null object: the question is which descendant
    // lies there.
    return w.append_ref(reply, hit && *hit != target.id ? *hit : 0);
}

int component_extents(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    uint32_t coord_type = 0;
    if (int r = sd_bus_message_read(call, "u", &coord_type); r < 0) return r;
    const auto e = extents(w, target.id, coord_type);
    return sd_bus_message_append(reply, "(iiii)", e[0], e[1], e[2], e[3]);
}

int component_position(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    uint32_t coord_type = 0;
    if (int r = sd_bus_message_read(call, "u", &coord_type); r < 0) return r;
    const auto e = extents(w, target.id, coord_type);
    return sd_bus_message_append(reply, "ii", e[0], e[1]);
}

int component_size(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // The size does not depend on the coordinate type; 1 is passed because its origin is zero and
    // needs no lookup.
    const auto e = extents(w, target.id, 1);
    return sd_bus_message_append(reply, "ii", e[2], e[3]);
}

int component_layer(Worker&, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    const bool window = target.node->role == A11yRole::Window || target.node->role == A11yRole::Dialog;
    return sd_bus_message_append(reply, "u", window ? 7u : 3u);  // window layer, widget layer
}

int component_z_order(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "n", int16_t{0});
}

int component_grab_focus(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // The answer tells whether the request was passed on, not that the focus moved. That shows
    // later, when the owner publishes a tree with the new focus.
    const bool focusable = target.node->actions.has(A11yAction::Focus);
    if (focusable) w.request(A11yAction::Focus, target.id);
    return sd_bus_message_append(reply, "b", focusable);
}

int component_alpha(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "d", 1.0); }

int component_scroll_to(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // The kind of scrolling the caller names is not read; the node is asked into view and the
    // reply does not wait for it.
    w.request(A11yAction::ScrollIntoView, target.id);
    return sd_bus_message_append(reply, "b", true);
}

// The wrapped entries keep the default of answering for nodes alone, so their bodies may use
// target.node without testing it.
const sd_bus_vtable kComponentTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", method<component_contains>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", method<component_at_point>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", method<component_extents>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetPosition", "u", "ii", method<component_position>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSize", "", "ii", method<component_size>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLayer", "", "u", method<component_layer>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", component_z_order, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GrabFocus", "", "b", method<component_grab_focus>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAlpha", "", "d", component_alpha, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ScrollTo", "u", "b", method<component_scroll_to>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.Action ----

std::optional<A11yAction> action_at(const Target& target, int32_t index) {
    // An index is a position in the list bus_actions gives, the list that NActions counts and
    // GetActions sends. It is made anew for each call, so an index means something just for the
    // tree it was read from.
    const std::vector<A11yAction> actions = atspi::bus_actions(*target.node);
    if (index < 0 || static_cast<size_t>(index) >= actions.size()) return std::nullopt;
    return actions[index];
}

int get_n_actions(Worker&, const Target& target, const char*, sd_bus_message* reply) {
    return sd_bus_message_append(reply, "i", static_cast<int32_t>(atspi::bus_actions(*target.node).size()));
}

int action_name(Worker&, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t index = 0;
    if (int r = sd_bus_message_read(call, "i", &index); r < 0) return r;
    const std::optional<A11yAction> action = action_at(target, index);
    // An index without an action gives an empty name and not an error. The handler serves GetName,
    // GetDescription and GetLocalizedName alike.
    const std::string name(action ? atspi::action_name(*action) : "");
    return sd_bus_message_append(reply, "s", name.c_str());
}

int action_key_binding(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "s", ""); }

int action_list(Worker&, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    if (int r = sd_bus_message_open_container(reply, 'a', "(sss)"); r < 0) return r;
    for (A11yAction action : atspi::bus_actions(*target.node)) {
        const std::string name(atspi::action_name(action));
        // The name stands in for the description too, matching what GetDescription answers, and
        // the last string is the key binding, as in GetKeyBinding.
        if (int r = sd_bus_message_append(reply, "(sss)", name.c_str(), name.c_str(), ""); r < 0) return r;
    }
    return sd_bus_message_close_container(reply);
}

int action_do(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t index = 0;
    if (int r = sd_bus_message_read(call, "i", &index); r < 0) return r;
    const std::optional<A11yAction> action = action_at(target, index);
    // The request runs through the owner's callback; true means that the index named an action,
    // not that the action has finished.
    if (action) w.request(*action, target.id);
    return sd_bus_message_append(reply, "b", action.has_value());
}

const sd_bus_vtable kActionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", property<get_n_actions>, 0, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", method<action_name>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetName", "i", "s", method<action_name>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", method<action_name>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", action_key_binding, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActions", "", "a(sss)", method<action_list>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DoAction", "i", "b", method<action_do>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.Value ----

int get_number(Worker&, const Target& target, const char* property, sd_bus_message* reply) {
    const A11yNode& node = *target.node;
    // One getter serves four properties and tells them apart by name. CurrentValue is what remains
    // when none of the names below match, and a number the node lacks reads as 0.
    const std::string_view name = property;
    double value = node.numeric_value.value_or(0.0);
    if (name == "MinimumValue") value = node.min_numeric_value.value_or(0.0);
    if (name == "MaximumValue") value = node.max_numeric_value.value_or(0.0);
    if (name == "MinimumIncrement") value = node.numeric_value_step.value_or(0.0);
    return sd_bus_message_append(reply, "d", value);
}

int get_value_text(Worker&, const Target& target, const char*, sd_bus_message* reply) {
    return sd_bus_message_append(reply, "s", std::string(atspi::node_text(*target.node)).c_str());
}

int set_current_value(sd_bus*, const char* path, const char*, const char*, sd_bus_message* value, void* userdata,
                      sd_bus_error* error) {
    // A setter has another signature than a getter and does not fit the property wrapper, so it
    // looks its object up itself, by the same rule.
    const std::optional<Target> target = answering(worker(userdata), path, Answers::Nodes);
    if (!target) return no_object(error);
    double number = 0.0;
    if (int r = sd_bus_message_read(value, "d", &number); r < 0) return r;
    if (!target->node->actions.has(A11yAction::SetValue))
        return sd_bus_error_set(error, "org.freedesktop.DBus.Error.PropertyReadOnly", "the value cannot be set");
    // The tree here is left as it is. The new value appears once the owner has acted and
    // published, so a client reading at once may still get the old one.
    worker(userdata).request(A11yAction::SetValue, target->id, number);
    return 0;
}

const sd_bus_vtable kValueTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", property<get_number>, 0, 0),
    SD_BUS_PROPERTY("MaximumValue", "d", property<get_number>, 0, 0),
    SD_BUS_PROPERTY("MinimumIncrement", "d", property<get_number>, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("CurrentValue", "d", property<get_number>, set_current_value, 0, 0),
    SD_BUS_PROPERTY("Text", "s", property<get_value_text>, 0, 0),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.Text ----

int get_character_count(Worker&, const Target& target, const char*, sd_bus_message* reply) {
    return sd_bus_message_append(reply, "i", atspi::character_count(*target.node));
}

int get_caret_offset(Worker&, const Target& target, const char*, sd_bus_message* reply) {
    return sd_bus_message_append(reply, "i", atspi::caret_offset(*target.node));
}

std::string characters(const A11yNode& node, int64_t start, int64_t end) {
    // The offsets come in as characters and come back as byte positions, which is what substr
    // needs. The parameters are 64 bits wide so that a caller can pass offset + 1 without
    // overflow.
    const auto [from, to] = atspi::character_range(node, start, end);
    return std::string(atspi::node_text(node).substr(from, to - from));
}

int text_get(Worker&, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t start = 0, end = 0;
    if (int r = sd_bus_message_read(call, "ii", &start, &end); r < 0) return r;
    return sd_bus_message_append(reply, "s", characters(*target.node, start, end).c_str());
}

// The caret cannot be moved from the bus; false tells the caller so without an error.
int text_set_caret(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", false); }

int text_character_at(Worker&, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t offset = 0;
    if (int r = sd_bus_message_read(call, "i", &offset); r < 0) return r;
    // Widened before the 1 is added, since the offset comes from the caller and may be the largest
    // 32-bit value. When there is nothing to decode, the reply is 0.
    const std::string one = characters(*target.node, offset, int64_t{offset} + 1);
    const std::optional<Decoded> decoded = decode_utf8(one);
    return sd_bus_message_append(reply, "i", decoded ? static_cast<int32_t>(decoded->code_point) : 0);
}

// The character at the offset for the character granularity, else the whole text: the tree
// knows no words, sentences or lines.
int text_at_offset(Worker&, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t offset = 0;
    uint32_t granularity = 0;
    if (int r = sd_bus_message_read(call, "iu", &offset, &granularity); r < 0) return r;
    const A11yNode& node = *target.node;
    const int32_t count = atspi::character_count(node);
    // With five characters, offset 2 gives that character and the range 2 to 3, while offset 9
    // falls through to the whole text and 0 to 5. The bound on the offset also keeps offset + 1
    // from overflowing.
    if (granularity == 0 && offset >= 0 && offset < count)
        return sd_bus_message_append(reply, "sii", characters(node, offset, offset + 1).c_str(), offset, offset + 1);
    return sd_bus_message_append(reply, "sii", std::string(atspi::node_text(node)).c_str(), 0, count);
}

int text_n_selections(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "i", 0); }

// No selection is reported, so a request for one gets an empty range at the caret, whatever index
// was asked for.
int text_selection(Worker&, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    const int32_t caret = atspi::caret_offset(*target.node);
    return sd_bus_message_append(reply, "ii", caret, caret);
}

// Shared by AddSelection, RemoveSelection and SetSelection, whose replies have the same signature.
int text_refuse(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", false); }

int text_default_attributes(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "a{ss}", 0);
}

int text_attributes(Worker&, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // The first 0 is the number of attribute pairs; the other two numbers are the run they cover.
    // The whole text is one run without attributes, whatever offset was asked about.
    return sd_bus_message_append(reply, "a{ss}ii", 0, 0, atspi::character_count(*target.node));
}

int text_character_extents(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t offset = 0;
    uint32_t coord_type = 0;
    // The offset is read because arguments come in order and the coordinate type follows it. The
    // answer is the box of the whole node, as the tree holds no boxes for single characters.
    if (int r = sd_bus_message_read(call, "iu", &offset, &coord_type); r < 0) return r;
    const auto e = extents(w, target.id, coord_type);
    return sd_bus_message_append(reply, "iiii", e[0], e[1], e[2], e[3]);
}

int text_range_extents(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t start = 0, end = 0;
    uint32_t coord_type = 0;
    // As for a single character, the range itself does not change the answer: the node's own box
    // stands for it.
    if (int r = sd_bus_message_read(call, "iiu", &start, &end, &coord_type); r < 0) return r;
    const auto e = extents(w, target.id, coord_type);
    return sd_bus_message_append(reply, "iiii", e[0], e[1], e[2], e[3]);
}

// The counterpart of the extents above: without character boxes no point can be matched to an
// offset, and -1 says so.
int text_offset_at_point(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "i", -1); }

const sd_bus_vtable kTextTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("CharacterCount", "i", property<get_character_count>, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", property<get_caret_offset>, 0, 0),
    SD_BUS_METHOD("GetText", "ii", "s", method<text_get>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetCaretOffset", "i", "b", text_set_caret, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCharacterAtOffset", "i", "i", method<text_character_at>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", method<text_at_offset>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", method<text_at_offset>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetNSelections", "", "i", text_n_selections, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSelection", "i", "ii", method<text_selection>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AddSelection", "ii", "b", text_refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RemoveSelection", "i", "b", text_refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetSelection", "iii", "b", text_refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetDefaultAttributes", "", "a{ss}", text_default_attributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "i", "a{ss}ii", method<text_attributes>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributeRun", "ib", "a{ss}ii", method<text_attributes>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCharacterExtents", "iu", "iiii", method<text_character_extents>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRangeExtents", "iiu", "iiii", method<text_range_extents>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetOffsetAtPoint", "iiu", "i", text_offset_at_point, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.EditableText ----

// Asks for the edit of the entry's text; false when the entry takes no text. The edit itself goes
// to the loop, not the text it gives here: the published text may be behind the loop's by edits
// not yet shown, and a password edit publishes none.
bool edit_text(Worker& w, const Target& target, A11yTextEdit edit) {
    // Being an entry gives the node the interface, but a node that does not offer SetValue refuses
    // edits with false.
    if (!target.node->actions.has(A11yAction::SetValue)) return false;
    w.request(A11yAction::SetValue, target.id, std::move(edit));
    return true;
}

// Stands for the end of the text however long it is, because the length known on this thread may
// be behind the loop's.
constexpr size_t kTextEnd = std::numeric_limits<size_t>::max();

// The most text one call may hand to an entry: far more than anyone types, and little enough
// that laying it out never holds the loop.
constexpr size_t kMaxEditText = 64 * 1024;

// A caller's character offset: before the text is its start.
size_t character_offset(int32_t offset) { return offset < 0 ? 0 : static_cast<size_t>(offset); }

int editable_set_contents(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    const char* text = nullptr;
    if (int r = sd_bus_message_read(call, "s", &text); r < 0) return r;
    // Counts bytes, so 65,536 pass and 65,537 are refused. The text is refused as a whole, not
    // shortened, so the entry is left as it was.
    if (std::strlen(text) > kMaxEditText) return sd_bus_message_append(reply, "b", false);
    return sd_bus_message_append(reply, "b", edit_text(w, target, {.start = 0, .end = kTextEnd, .text = text}));
}

int editable_insert(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t position = 0, length = 0;
    const char* inserted = nullptr;
    if (int r = sd_bus_message_read(call, "isi", &position, &inserted, &length); r < 0) return r;
    std::string_view piece = inserted;
    // Refuses a long text unless `length` cuts it down to the limit: 100,000 bytes with length 10
    // are accepted and cut below, with length 70,000 or a negative one they are refused.
    if (piece.size() > kMaxEditText && (length < 0 || static_cast<size_t>(length) > kMaxEditText))
        return sd_bus_message_append(reply, "b", false);
    // A negative length, or one past the end, means the whole text. The cut is taken in bytes and
    // put on a character boundary, so that no part of a UTF-8 sequence is passed on.
    if (length >= 0 && static_cast<size_t>(length) < piece.size())
        piece = piece.substr(0, floor_char_boundary(piece, static_cast<size_t>(length)));
    const size_t at = character_offset(position);
    // Start and end are equal, so the edit replaces nothing and just inserts.
    return sd_bus_message_append(reply, "b", edit_text(w, target, {.start = at, .end = at, .text = std::string(piece)}));
}

// An end before the text stands for its end, one before the start deletes nothing.
int editable_delete(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t start = 0, end = 0;
    if (int r = sd_bus_message_read(call, "ii", &start, &end); r < 0) return r;
    const size_t from = character_offset(start);
    // Start 5 and end 2 give 5 to 5, which deletes nothing; start 3 and end -1 give 3 to the
    // text's end; start -4 and end 2 give 0 to 2.
    const size_t to = end < 0 ? kTextEnd : std::max(from, static_cast<size_t>(end));
    return sd_bus_message_append(reply, "b", edit_text(w, target, {.start = from, .end = to}));
}

const sd_bus_vtable kEditableTextTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetTextContents", "s", "b", method<editable_set_contents>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("InsertText", "isi", "b", method<editable_insert>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DeleteText", "ii", "b", method<editable_delete>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.Cache ----

int cache_items(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Worker& w = worker(userdata);
    // Sends the whole tree in one reply, the application first, so that a client need not ask
    // object by object.
    return send_reply(m, [&](sd_bus_message* reply) {
        if (int r = sd_bus_message_open_container(reply, 'a', "((so)(so)(so)iiassusau)"); r < 0) return r;
        if (int r = w.append_cache_item(reply, Target{.app = true}); r < 0) return r;
        // Ids in `order` have to be findable in the same tree, since append_cache_item reads the
        // node behind the target.
        for (NodeId id : w.tree().order)
            if (int r = w.append_cache_item(reply, Target{.id = id, .node = w.tree().find(id)}); r < 0) return r;
        return sd_bus_message_close_container(reply);
    });
}

const sd_bus_vtable kCacheTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", cache_items, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// Pairs an interface name with its handlers. The cache is kept out of the list because it lives at
// one fixed path and not on the accessible objects.
struct Table {
    const char* interface;
    const sd_bus_vtable* vtable;
};
// Read by connect_a11y to register the tables, by Worker::interfaces to list names, in this order,
// and by the call runner to find handlers.
constexpr Table kTables[] = {
    {kAccessible, kAccessibleTable}, {kApplication, kApplicationTable}, {kComponent, kComponentTable},
    {kAction, kActionTable},         {kValue, kValueTable},             {kText, kTextTable},
    {kEditableText, kEditableTextTable},
};

// sd-bus asks this for each registered table when a call comes for a path under the prefix. 0
// means that the object or interface is not there; 1 means it is, and `found` becomes the userdata
// of the handlers. Nodes can thus come and go with the tree without being registered one by one.
int find_object(sd_bus*, const char* path, const char* interface, void* userdata, void** found, sd_bus_error*) {
    const std::optional<Target> target = worker(userdata).resolve(path);
    if (!target || !worker(userdata).offers(*target, interface)) return 0;
    *found = userdata;
    return 1;
}

// An asynchronous call that never starts a service: the accessibility bus is used only when
// something already runs it.
int call_async(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member,
               sd_bus_message_handler_t callback, void* userdata, const char* first = nullptr,
               const char* second = nullptr) {
    sd_bus_message* raw = nullptr;
    if (int r = sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member); r < 0) return r;
    MessagePtr call(raw);
    // With starting turned off, a call to a name nobody owns comes back as an error and launches
    // nothing.
    sd_bus_message_set_auto_start(raw, 0);
    if (first)
        if (int r = sd_bus_message_append(raw, "s", first); r < 0) return r;
    if (second)
        if (int r = sd_bus_message_append(raw, "s", second); r < 0) return r;
    // With no slot asked for, the connection itself keeps the callback until the answer comes or
    // the connection goes. A timeout of 0 means the library's default.
    return sd_bus_call_async(bus, nullptr, raw, callback, userdata, 0);
}

// At most this many messages of one bus per turn of the bridge's thread, so that a client that
// keeps calling neither holds back the tree's updates nor keeps the thread from its stop flag.
constexpr int kMessagesPerTurn = 64;

// More means that the turn's share was used up and messages may be waiting, so the caller must not
// sleep. Lost means that the connection failed.
enum class Processed { All, More, Lost };

// Processes what the bus has ready, up to a turn's worth, stopping at once when asked to.
Processed process(sd_bus* bus, const std::atomic<bool>& stop) {
    for (int k = 0; k < kMessagesPerTurn; ++k) {
        if (stop) return Processed::All;
        // One call takes the connection one step further, which dispatches at most one message; a
        // positive result says that something was done and another step may follow.
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) return Processed::Lost;
        if (r == 0) return Processed::All;
    }
    return Processed::More;
}

}  // namespace

// ---- the worker ----

std::optional<Target> Worker::resolve(const char* path) const {
    if (!path) return std::nullopt;
    std::string_view rest = path;
    const std::string_view prefix = kAccessiblePrefix;
    // Turns away the bare prefix, the prefix with nothing after the slash, and longer names that
    // merely begin the same way, such as one ending in "accessibleX".
    if (!rest.starts_with(prefix) || rest.size() <= prefix.size() + 1 || rest[prefix.size()] != '/')
        return std::nullopt;
    rest.remove_prefix(prefix.size() + 1);
    if (rest == "root") return Target{.app = true};
    NodeId id = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    // The whole rest has to be one number in range: "42" passes, while "42x" stops before the end
    // and a number too big for an id reports an error.
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    // An id from an older tree finds nothing, and a client that still holds its path is told that
    // the object is unknown.
    const A11yNode* node = m_tree.find(id);
    if (!node) return std::nullopt;
    return Target{.id = id, .node = node};
}

// The reverse of resolve, which has to be able to read back what is written here.
std::string Worker::path_of(NodeId id) const { return std::string(kAccessiblePrefix) + "/" + std::to_string(id); }

int Worker::append_ref(sd_bus_message* m, NodeId id) const {
    // Checks the tree first, so that a reply does not refer to a node that could not answer.
    if (id == 0 || !m_tree.find(id)) return sd_bus_message_append(m, "(so)", "", kNullPath);
    return sd_bus_message_append(m, "(so)", m_unique_name.c_str(), path_of(id).c_str());
}

int Worker::append_app_ref(sd_bus_message* m) const {
    return sd_bus_message_append(m, "(so)", m_unique_name.c_str(), kAppPath);
}

int Worker::append_parent(sd_bus_message* m, const Target& target) const {
    // Upwards the chain runs from a node to the root, to the application, to the registry's
    // desktop. The tree itself ends at the root, so the last two steps are made here.
    if (target.app) return sd_bus_message_append(m, "(so)", m_desktop_name.c_str(), m_desktop_path.c_str());
    if (target.id == m_tree.root) return append_app_ref(m);
    // A node without a known parent gives id 0, hence the null object.
    return append_ref(m, m_tree.parent(target.id).value_or(0));
}

// The one place that decides which interfaces an object has. Dispatch, GetInterfaces and the cache
// all ask it, so they cannot disagree about a node.
bool Worker::offers(const Target& target, std::string_view interface) const {
    if (interface == kAccessible) return true;
    if (target.app) return interface == kApplication;
    const A11yNode& node = *target.node;
    if (interface == kComponent) return true;
    if (interface == kAction) return !atspi::bus_actions(node).empty();
    if (interface == kValue) return atspi::has_value(node);
    if (interface == kText) return atspi::has_text(node);
    if (interface == kEditableText) return atspi::is_entry(node);
    return false;
}

std::vector<const char*> Worker::interfaces(const Target& target) const {
    std::vector<const char*> names;
    // The pointers refer to constants of the program, so the list may outlive the tree it was made
    // from.
    for (const Table& table : kTables)
        if (offers(target, table.interface)) names.push_back(table.interface);
    return names;
}

std::string Worker::name(const Target& target) const {
    if (target.app) {
        // The application has no label of its own and goes by the root's, or by an empty name
        // while there is no root.
        const A11yNode* root = m_tree.find(m_tree.root);
        return root && root->label ? *root->label : std::string();
    }
    return target.node->label.value_or("");
}

uint32_t Worker::role(const Target& target) const {
    return static_cast<uint32_t>(target.app ? atspi::Role::Application : atspi::bus_role(*target.node));
}

atspi::StateSet Worker::states(const Target& target) const {
    // The application has no states. A node's depend on the window being active as well as on the
    // tree.
    return target.app ? 0 : m_tree.states(target.id, m_window_active);
}

std::vector<NodeId> Worker::children(const Target& target) const {
    // The application has the root as its single child, or no children before a tree has arrived.
    if (target.app) return m_tree.find(m_tree.root) ? std::vector<NodeId>{m_tree.root} : std::vector<NodeId>{};
    return target.node->children;
}

// A node's own rectangle wins; the root falls back to the window's inner one; other nodes without
// bounds have none, and callers choose what that means.
std::optional<A11yBounds> Worker::bounds(NodeId id) const {
    const A11yNode* node = m_tree.find(id);
    if (!node) return std::nullopt;
    if (node->bounds) return node->bounds;
    if (id == m_tree.root) return m_inner;
    return std::nullopt;
}

// What extents subtracts and node_at's callers add. With the window's outer left edge at 100 the
// screen origin is -100, so a node at 50 is reported at 150.
std::pair<double, double> Worker::origin(NodeId id, uint32_t coord_type) const {
    switch (coord_type) {
        case 0: return {-m_outer.x0, -m_outer.y0};  // screen: the window's place on it
        case 2:
            // Relative to the parent. A missing parent, or one without bounds, falls back to the
            // window's origin.
            if (std::optional<NodeId> parent = m_tree.parent(id))
                if (std::optional<A11yBounds> b = bounds(*parent)) return {b->x0, b->y0};
            return {0.0, 0.0};
        default: return {0.0, 0.0};
    }
}

std::optional<NodeId> Worker::node_at(NodeId from, double x, double y) const {
    // A node without bounds, or whose box misses the point, ends the search for its whole subtree,
    // so a child sticking out of its parent is not found there. The right and lower edges count as
    // outside.
    const std::optional<A11yBounds> b = bounds(from);
    if (!b || x < b->x0 || y < b->y0 || x >= b->x1 || y >= b->y1) return std::nullopt;
    // Cannot be null: bounds has just found the same id in the same tree.
    const A11yNode* node = m_tree.find(from);
    // The last child painted lies on top.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
        if (std::optional<NodeId> hit = node_at(*it, x, y)) return hit;
    return from;
}

// Hands the request to the owner's callback, if there is one, on the thread handling the bus call.
// For the bridge that is its own thread, so the callback must be fit to run there.
void Worker::request(A11yAction action, NodeId target, decltype(A11yActionRequest::data) data) {
    if (m_shared.callbacks.action)
        m_shared.callbacks.action(A11yActionRequest{.action = action, .target = target, .data = std::move(data)});
}

int Worker::append_cache_item(sd_bus_message* m, const Target& target) const {
    // The fields follow the signature strictly: the object, its application, its parent, the
    // index, the number of children, the interfaces, name, role, description and states. Appending
    // them in another order fails or shifts their meaning.
    if (int r = sd_bus_message_open_container(m, 'r', "(so)(so)(so)iiassusau"); r < 0) return r;
    const std::string path = target.app ? std::string(kAppPath) : path_of(target.id);
    if (int r = sd_bus_message_append(m, "(so)", m_unique_name.c_str(), path.c_str()); r < 0) return r;
    if (int r = append_app_ref(m); r < 0) return r;
    if (int r = append_parent(m, target); r < 0) return r;
    // The same numbers GetIndexInParent gives: -1 for the application, 0 for the root.
    const int32_t index = target.app ? -1 : target.id == m_tree.root ? 0 : m_tree.index_in_parent(target.id);
    if (int r = sd_bus_message_append(m, "ii", index, static_cast<int32_t>(children(target).size())); r < 0)
        return r;
    if (int r = sd_bus_message_open_container(m, 'a', "s"); r < 0) return r;
    for (const char* name : interfaces(target))
        if (int r = sd_bus_message_append(m, "s", name); r < 0) return r;
    if (int r = sd_bus_message_close_container(m); r < 0) return r;
    const auto words = atspi::state_words(states(target));
    if (int r = sd_bus_message_append(m, "susau", name(target).c_str(), role(target), "", 2, words[0], words[1]);
        r < 0)
        return r;
    return sd_bus_message_close_container(m);
}

// Subscribes to changes before asking for the present owner, so an owner that changes between the
// two is not missed.
void Worker::watch_session() {
    sd_bus* bus = m_session.get();
    sd_bus_add_match_async(bus, nullptr,
                           "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.a11y.Bus'",
                           on_name_owner, nullptr, this);
    // The rule names a path but no sender, so on_status_changed has to compare the sender itself.
    sd_bus_add_match_async(bus, nullptr,
                           "type='signal',path='/org/a11y/bus',interface='org.freedesktop.DBus.Properties',"
                           "member='PropertiesChanged',arg0='org.a11y.Status'",
                           on_status_changed, nullptr, this);
    call_async(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
               on_launcher_owner, this, "org.a11y.Bus");
}

// Asks for all status properties at once; sent when the launcher's owner is known, and answered in
// on_status.
void Worker::query_status() {
    call_async(m_session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
               on_status, this, "org.a11y.Status");
}

int Worker::on_name_owner(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    // An empty new owner means that the launcher has gone; from then on its status signals are
    // ignored until another owner appears.
    w.m_launcher = new_owner ? new_owner : "";
    // What the old launcher said does not hold for a new one. The flags start as false and
    // query_status asks afresh.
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
    // Asked now because signals tell of later changes and not of the state at the start.
    w.query_status();
    return 0;
}

void Worker::read_status(sd_bus_message* m) {
    // Expects the message to stand at the dictionary: on_status gets there directly,
    // on_status_changed after reading the interface name. Keys that do not occur leave their flags
    // alone, so a signal naming one property does not reset the other.
    if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        // An int and not a bool, because sd-bus writes a D-Bus boolean into an int.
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
    // Any client can send a signal of this shape, so the sender must be the launcher. Before its
    // owner is known nothing matches, and the query sent once it is known makes up for that.
    if (!sender || w.m_launcher != sender || sd_bus_message_read(m, "s", &interface) < 0) return 0;
    w.read_status(m);
    w.follow_status();
    return 0;
}

// Connects while the bus says assistive technologies are enabled, and drops the connection when
// it stops saying so.
void Worker::follow_status() {
    const bool wanted = !m_launcher.empty() && (m_enabled || m_screen_reader);
    // m_address_asked stays set while a request is out, so a burst of status signals asks for one
    // address. A change that comes during a retry delay asks at once.
    if (wanted && !m_a11y && !m_address_asked) request_address();
    if (!wanted) {
        // May be called here because status messages arrive on the session bus, not on the
        // connection being dropped.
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
    // Cleared so that the time of one connection is not credited to the next failure, which may
    // come without a connection.
    m_active_since = 0;
    // Failures 0 to 5 give 1, 2, 4, 8, 16 and 32 s; the sixth doubling would give 64 s and is held
    // to 60. The shift is capped at 6, so a long row of failures cannot overflow it.
    m_retry_at = now + std::min<uint64_t>(uint64_t{1'000'000} << std::min(m_failures, 6), 60'000'000);
    ++m_failures;
}

void Worker::request_address() {
    m_address_asked = true;
    // The attempt is now under way, so the scheduled one is cancelled.
    m_retry_at = 0;
    call_async(m_session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", on_address, this);
}

int Worker::on_address(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char* address = nullptr;
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &address) < 0) {
        // Cleared before the retry is scheduled, as follow_status would otherwise take the request
        // for still being out.
        w.m_address_asked = false;
        w.retry_later();
        return 0;
    }
    // The answer may come after the wish for it: a drop clears m_address_asked, a connection may
    // exist already, or the status may have been turned off meanwhile. Such an answer is ignored.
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
    // Being a bus client makes sd-bus say hello and get a unique name. Starting does not wait for
    // that; the rest happens while run processes the connection.
    if (sd_bus_set_address(raw, address) < 0 || sd_bus_set_bus_client(raw, 1) < 0 || sd_bus_start(raw) < 0)
        return false;
    // A fallback table covers the whole subtree below the prefix, with find_object deciding path
    // by path. On a failed registration `bus` closes the new connection on return.
    for (const Table& table : kTables)
        if (sd_bus_add_fallback_vtable(raw, nullptr, kAccessiblePrefix, table.interface, table.vtable, find_object,
                                       this) < 0)
            return false;
    if (sd_bus_add_object_vtable(raw, nullptr, kCachePath, kCache, kCacheTable, this) < 0)
        return false;
    // These rules name no sender either; on_listener compares it with the registry's owner.
    sd_bus_add_match_async(raw, nullptr,
                           "type='signal',interface='org.a11y.atspi.Registry',member='EventListenerRegistered'",
                           on_listener, nullptr, this);
    sd_bus_add_match_async(raw, nullptr,
                           "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.a11y.atspi.Registry'",
                           on_registry_owner, nullptr, this);
    // The bus answers the hello before it answers this, so from then on our unique name is known
    // without waiting. Asked for earlier, it would block this thread until the bus answers, and
    // with it the end of the run, which joins the thread.
    if (sd_bus_add_match_async(raw, nullptr,
                               "type='signal',interface='org.a11y.atspi.Registry',member='EventListenerDeregistered'",
                               on_listener, on_matched, this) < 0)
        return false;
    // The member is set only once the setup has succeeded, so a return of false above leaves the
    // worker without a connection.
    m_a11y = std::move(bus);
    m_shared.hold_socket(m_shared.a11y_socket, m_a11y.get());
    return true;
}

int Worker::on_matched(sd_bus_message*, void* self, sd_bus_error*) {
    // Runs inside the accessibility bus's callback, as the answer to the last match arrives;
    // whether the connection is usable is tested in embed.
    worker(self).embed();
    return 0;
}

// Registers the application with the registry, embedding its root; every reference we hand out
// carries our unique name.
void Worker::embed() {
    sd_bus* bus = m_a11y.get();
    const char* unique = nullptr;
    if (sd_bus_is_ready(bus) <= 0 || sd_bus_get_unique_name(bus, &unique) < 0) {
        // The connection cannot be freed from within its own callback, so a failure here is noted
        // and run drops it after processing.
        m_drop_wanted = true;
        return;
    }
    // Copied because the returned string belongs to the connection.
    m_unique_name = unique;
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
    // Asks who is listening already. Until the answer comes the count is unknown and events are
    // sent regardless.
    call_async(bus, kRegistry, "/org/a11y/atspi/registry", kRegistry, "GetRegisteredEvents", on_registered_events,
               this);
}

int Worker::on_embedded(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char *name = nullptr, *path = nullptr;
    // Without the registry's answer no assistive technology would find the application, so the
    // connection is given up and tried again later.
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "(so)", &name, &path) < 0) {
        w.m_drop_wanted = true;
        return 0;
    }
    // The reply comes from the registry's owner when the call reached it; a new one is told by
    // NameOwnerChanged, which comes after.
    if (const char* sender = sd_bus_message_get_sender(m)) w.m_registry = sender;
    w.m_desktop_name = name;
    w.m_desktop_path = path;
    // After a restart of the registry the bridge is embedded again while still active; then the
    // tree stays and the owner is not told a second time.
    if (!w.m_shared.active) w.activate();
    return 0;
}

// A registry that starts again knows no application: it is embedded in the new one, whose
// listeners are counted again.
int Worker::on_registry_owner(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    // Empty when the registry goes away, which makes on_listener heed nobody until the next one
    // appears.
    w.m_registry = new_owner;
    // The old count belonged to the old registry. Unknown makes events flow until the new one has
    // been asked.
    w.m_listeners.reset();
    if (!w.m_registry.empty()) w.embed();
    return 0;
}

int Worker::on_registered_events(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    if (sd_bus_message_is_method_error(m, nullptr)) return 0;
    const char* contents = nullptr;
    char type = 0;
    // The element type is taken from the message and not assumed, as the elements are merely
    // skipped and counted. An answer of another shape leaves the count unknown.
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'a') return 0;
    if (sd_bus_message_enter_container(m, 'a', contents) < 0) return 0;
    int count = 0;
    while (sd_bus_message_skip(m, contents) > 0) ++count;
    w.m_listeners = count;
    return 0;
}

int Worker::on_listener(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    const char* sender = sd_bus_message_get_sender(m);
    // With the count unknown there is nothing to add to; the answer to GetRegisteredEvents brings
    // the whole number.
    if (!w.m_listeners || !sender || w.m_registry != sender) return 0;
    // One handler serves both signals, and the member's name tells which came. The floor of zero
    // below keeps an unmatched removal from making the count negative.
    const bool added = std::string_view(sd_bus_message_get_member(m)) == "EventListenerRegistered";
    w.m_listeners = std::max(0, *w.m_listeners + (added ? 1 : -1));
    return 0;
}

void Worker::activate() {
    m_active_since = now_us();
    // Set before the callback runs, so an owner that publishes from there on is not taken for
    // inactive.
    m_shared.active = true;
    m_shared.tree_request = true;
    // The callback gives a first tree to answer from; without one the tree starts empty. No events
    // are sent for it, and the request raised above asks the owner for its current tree.
    A11yTreeUpdate initial = m_shared.callbacks.activate ? m_shared.callbacks.activate() : A11yTreeUpdate{};
    m_tree = atspi::PublishedTree::from(std::move(initial));
}

// Never called from inside the accessibility bus's own callbacks: those set m_drop_wanted.
void Worker::drop_a11y() {
    // Both flags are cleared before the test for a connection, so that an address request still
    // out is abandoned even when there is nothing to drop.
    m_drop_wanted = false;
    m_address_asked = false;
    if (!m_a11y) return;
    // The copy is given up before the bus, under its lock, so the owner's thread cannot shut down
    // a socket the worker is done with.
    m_shared.hold_socket(m_shared.a11y_socket, nullptr);
    m_a11y.reset();
    m_listeners.reset();
    m_registry.clear();
    // Nothing is left to answer from, and a later activation starts with a tree of its own.
    m_tree = {};
    // The exchange pairs each deactivation with one activation: a connection that failed before
    // being embedded was never active and reports nothing.
    if (m_shared.active.exchange(false) && m_shared.callbacks.deactivate) m_shared.callbacks.deactivate();
}

// An event's body is a detail string, two numbers, a variant and a dictionary, which stays empty
// here. What cannot be built is dropped, since an event has no caller to report to.
void Worker::emit(const std::string& path, const char* interface, const char* member, std::string_view minor,
                  int32_t d1, int32_t d2, const std::variant<int32_t, std::string, double, NodeId>& value) {
    sd_bus* bus = m_a11y.get();
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus, &raw, path.c_str(), interface, member) < 0) return;
    MessagePtr signal(raw);
    if (sd_bus_message_append(raw, "sii", std::string(minor).c_str(), d1, d2) < 0) return;
    int r = 0;
    if (const auto* number = std::get_if<int32_t>(&value))
        r = sd_bus_message_append(raw, "v", "i", *number);
    else if (const auto* text = std::get_if<std::string>(&value))
        r = sd_bus_message_append(raw, "v", "s", text->c_str());
    else if (const auto* real = std::get_if<double>(&value))
        r = sd_bus_message_append(raw, "v", "d", *real);
    else {
        // Written out directly and not through append_ref: the new tree is in place by now, so a
        // removed child is no longer found and would turn into the null object.
        const NodeId child = std::get<NodeId>(value);
        r = sd_bus_message_append(raw, "v", "(so)", m_unique_name.c_str(), path_of(child).c_str());
    }
    if (r < 0 || sd_bus_message_append(raw, "a{sv}", 0) < 0) return;
    sd_bus_send(bus, raw, nullptr);
}

void Worker::emit_event(const atspi::Event& event) {
    constexpr const char* object = "org.a11y.atspi.Event.Object";
    const std::string path = path_of(event.node);
    using Kind = atspi::Event::Kind;
    switch (event.kind) {
        case Kind::ChildAdded: emit(path, object, "ChildrenChanged", "add", event.index, 0, event.child); break;
        case Kind::ChildRemoved: emit(path, object, "ChildrenChanged", "remove", event.index, 0, event.child); break;
        case Kind::StateChanged:
            emit(path, object, "StateChanged", atspi::state_name(event.state), event.on ? 1 : 0, 0, int32_t{0});
            break;
        case Kind::NameChanged: emit(path, object, "PropertyChange", "accessible-name", 0, 0, event.text); break;
        case Kind::ValueChanged: emit(path, object, "PropertyChange", "accessible-value", 0, 0, event.number); break;
        case Kind::TextReplaced: {
            // Counted in characters and not bytes, as the offsets of the Text interface are.
            // Replacing "ab" by "abc" sends a deletion at 0 of length 2, then an insertion at 0 of
            // length 3; an empty side sends nothing.
            int32_t old_count = 0, new_count = 0;
            for_each_char(event.old_text, [&](char32_t, std::string_view) { ++old_count; });
            for_each_char(event.text, [&](char32_t, std::string_view) { ++new_count; });
            if (old_count > 0) emit(path, object, "TextChanged", "delete", 0, old_count, event.old_text);
            if (new_count > 0) emit(path, object, "TextChanged", "insert", 0, new_count, event.text);
            break;
        }
        case Kind::CaretMoved: emit(path, object, "TextCaretMoved", "", event.index, 0, int32_t{0}); break;
        case Kind::Focus: emit(path, "org.a11y.atspi.Event.Focus", "Focus", "", 0, 0, int32_t{0}); break;
    }
}

void Worker::apply(A11yTreeUpdate update) {
    atspi::PublishedTree next = atspi::PublishedTree::from(std::move(update));
    if (!m_a11y) return;
    std::vector<atspi::Event> events;
    // Compares while the old tree is still there. Without listeners the comparison is skipped, but
    // the tree is replaced all the same, so calls are answered from the new one.
    if (events_wanted()) events = atspi::tree_events(m_tree, next, m_window_active);
    m_tree = std::move(next);
    // Sent after the replacement, so that the states and paths events speak of are those a client
    // will find when it asks.
    for (const atspi::Event& event : events) emit_event(event);
}

void Worker::take_shared() {
    uint64_t count = 0;
    // The counter is reset before the mailbox is emptied. A post that comes in between raises it
    // again and costs one empty wake-up; the other way round its wake-up would be swallowed and
    // the post left lying.
    [[maybe_unused]] ssize_t got = ::read(m_shared.wake.get(), &count, sizeof count);
    std::optional<A11yTreeUpdate> pending;
    std::optional<std::pair<A11yBounds, A11yBounds>> bounds;
    std::optional<bool> focus;
    {
        // Values are moved out under the lock and used after it, so the owner's thread does not
        // wait for a comparison of trees or for the bus.
        std::lock_guard lock(m_shared.mutex);
        pending = std::exchange(m_shared.pending, std::nullopt);
        bounds = std::exchange(m_shared.bounds, std::nullopt);
        focus = std::exchange(m_shared.window_focus, std::nullopt);
    }
    if (bounds) std::tie(m_outer, m_inner) = *bounds;
    // Posting the same focus again sends nothing. The member is updated even without a connection,
    // so that states are right once one exists.
    if (focus && *focus != m_window_active) {
        m_window_active = *focus;
        if (m_a11y && m_tree.find(m_tree.root) && events_wanted()) {
            const std::string path = path_of(m_tree.root);
            emit(path, "org.a11y.atspi.Event.Window", m_window_active ? "Activate" : "Deactivate", "", 0, 0,
                 int32_t{0});
            // The change is told twice, as a window event and as a change of the root's active
            // state, because a listener may follow either.
            emit(path, "org.a11y.atspi.Event.Object", "StateChanged", "active", m_window_active ? 1 : 0, 0,
                 int32_t{0});
        }
    }
    // A tree posted while inactive is dropped: activation fetches one through its callback and
    // asks for another.
    if (pending && m_shared.active) apply(std::move(*pending));
}

void Worker::run() {
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) return;  // no session bus: nobody can listen
    m_session.reset(raw);
    // Stored before the first processing, so that the end of the run can interrupt a long read
    // from the start.
    m_shared.hold_socket(m_shared.session_socket, raw);
    watch_session();
    for (;;) {
        const Processed session = process(m_session.get(), m_shared.stop);
        // Without the session bus nothing would tell of the launcher any more, so the run ends,
        // and the worker's destructor drops the other connection.
        if (session == Processed::Lost) return;
        bool more = session == Processed::More;
        if (m_a11y) {
            const Processed a11y = process(m_a11y.get(), m_shared.stop);
            // Losing the accessibility bus is no reason to end: it is dropped below and tried
            // again.
            if (a11y == Processed::Lost) m_drop_wanted = true;
            more = more || a11y == Processed::More;
        }
        // Carried out here because both buses have returned from their callbacks, so freeing the
        // connection is allowed.
        if (m_drop_wanted) {
            drop_a11y();
            retry_later();
        }
        if (m_retry_at && now_us() >= m_retry_at) {
            // Cleared before asking, or a status that no longer wants a connection would leave the
            // time in the past and the poll without sleep.
            m_retry_at = 0;
            follow_status();
        }
        // process also reports All when it was told to stop, so the flag is tested before
        // sleeping. A stop that is set after this test still ends the poll, because the eventfd
        // stays readable.
        if (m_shared.stop) return;
        pollfd fds[3] = {{m_shared.wake.get(), POLLIN, 0}, {sd_bus_get_fd(m_session.get()), 0, 0}, {-1, 0, 0}};
        // sd-bus says what it waits for, including room to write while messages are queued, so
        // this is asked anew each turn.
        fds[1].events = static_cast<short>(sd_bus_get_events(m_session.get()));
        // The sources below give absolute times in monotonic microseconds, so the earliest wins;
        // the largest value stands for no deadline.
        uint64_t deadline = std::numeric_limits<uint64_t>::max(), until = 0;
        if (sd_bus_get_timeout(m_session.get(), &until) >= 0) deadline = std::min(deadline, until);
        if (m_retry_at) deadline = std::min(deadline, m_retry_at);
        if (m_a11y) {
            fds[2] = {sd_bus_get_fd(m_a11y.get()), static_cast<short>(sd_bus_get_events(m_a11y.get())), 0};
            if (sd_bus_get_timeout(m_a11y.get(), &until) >= 0) deadline = std::min(deadline, until);
        }
        int timeout = -1;  // nothing pending: sleep until a descriptor has something
        if (more) {
            // With messages still waiting the poll does not sleep but still looks at the eventfd,
            // so the mailbox is served between two shares of messages.
            timeout = 0;
        } else if (deadline != std::numeric_limits<uint64_t>::max()) {
            const uint64_t now = now_us();
            // Rounded up to whole milliseconds: 1 µs left gives 1 ms and 1500 µs give 2. Rounding
            // down would give 0 and spin until the deadline. The cap of a minute keeps the value
            // within an int, and waking early just computes it again.
            timeout = deadline <= now ? 0 : static_cast<int>(std::min<uint64_t>((deadline - now + 999) / 1000, 60000));
        }
        // A signal interrupting the wait is no failure; the loop goes round once more. The buses'
        // own results are not looked at, since each turn processes both connections anyway.
        if (::poll(fds, m_a11y ? 3 : 2, timeout) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) take_shared();
    }
}

A11yBridge::A11yBridge(A11yCallbacks callbacks) : m_shared(std::make_shared<Shared>()) {
    m_shared->callbacks = std::move(callbacks);
    m_shared->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Without an eventfd the thread could not be woken, so none is started and the bridge stays
    // inactive.
    if (!m_shared->wake) return;
    // Captures a plain pointer: the bridge keeps the shared state alive and joins the thread
    // before letting it go. The worker is built on the thread, where its connections are then
    // used.
    m_shared->thread = std::thread([shared = m_shared.get()] {
        Worker worker(*shared);
        worker.run();
        // The thread may end early (no session bus); the bridge then stays inactive.
    });
}

// The order matters. `stop` comes first so that hold_socket sees it; the shutdown breaks off a
// read in progress; the signal ends a sleeping poll; only then can the join be sure to return.
A11yBridge::~A11yBridge() {
    if (!m_shared->thread.joinable()) return;
    m_shared->stop = true;
    m_shared->shut_sockets();
    m_shared->signal();
    m_shared->thread.join();
}

bool A11yBridge::active() const noexcept { return m_shared->active.load(); }

// Reads and clears in one step, so each request is given to one caller once.
bool A11yBridge::take_tree_request() noexcept { return m_shared->tree_request.exchange(false); }

void A11yBridge::publish(A11yTreeUpdate update) {
    // Lowered before the tree is posted. Were it lowered afterwards, the worker could drop the
    // tree as inactive, activate and raise a new request in between, and that request would be
    // lost.
    m_shared->tree_request = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->pending = std::move(update);
    }
    m_shared->signal();
}

void A11yBridge::set_root_window_bounds(A11yBounds outer, A11yBounds inner) {
    {
        std::lock_guard lock(m_shared->mutex);
        // Both rectangles are posted as one value, so the worker cannot pair a new outer one with
        // an old inner one.
        m_shared->bounds = std::pair{outer, inner};
    }
    m_shared->signal();
}

void A11yBridge::set_window_focus(bool focused) {
    {
        std::lock_guard lock(m_shared->mutex);
        // Two changes between wake-ups leave just the last, which take_shared compares with what
        // it knows.
        m_shared->window_focus = focused;
    }
    m_shared->signal();
}

// ---- without a bus ----

struct A11yCallRunner::State {
    // Declared before the worker, which keeps a reference to it, so it is built first and
    // destroyed last.
    A11yBridge::Shared shared;
    // Its run is not called here: it has no connections, so handlers are called directly and work
    // on the tree that was shown to it.
    A11yBridge::Worker worker{shared};
    // Messages are made on a connection, so one that is never past its authentication: it sends
    // nothing, since no call expects a reply.
    UniqueFd peer;
    BusPtr bus;
    std::vector<Member> members;
    // The serial number of the last message made. It is raised before use, so the first is 1; a
    // D-Bus serial may not be zero.
    uint64_t cookie = 0;
};

// Sets up a worker with a fixed tree and a connection to nowhere, then lists what the tables
// offer. It throws when the connection cannot be made.
A11yCallRunner::A11yCallRunner(A11yTreeUpdate tree, std::function<void(A11yActionRequest)> action)
    : m_state(std::make_unique<State>()) {
    m_state->shared.callbacks.action = std::move(action);
    m_state->worker.show(std::move(tree));
    int ends[2];
    sd_bus* raw = nullptr;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) < 0 || sd_bus_new(&raw) < 0)
        throw std::runtime_error("no connection to make messages on");
    // The far end is held open and left unread, so the bus sees neither a hang-up nor an answer.
    m_state->peer = UniqueFd(ends[1]);
    m_state->bus.reset(raw);
    if (sd_bus_set_fd(raw, ends[0], ends[0]) < 0 || sd_bus_start(raw) < 0)
        throw std::runtime_error("no connection to make messages on");

    const auto add = [&](const char* interface, const sd_bus_vtable* table) {
        // Walks the raw table up to its end marker. The start entry matches none of the tests
        // below and is passed over.
        for (const sd_bus_vtable* v = table; v->type != _SD_BUS_VTABLE_END; ++v) {
            using Kind = Member::Kind;
            if (v->type == _SD_BUS_VTABLE_METHOD)
                m_state->members.push_back({interface, v->x.method.member, v->x.method.signature, Kind::Method});
            if (v->type == _SD_BUS_VTABLE_PROPERTY || v->type == _SD_BUS_VTABLE_WRITABLE_PROPERTY)
                m_state->members.push_back({interface, v->x.property.member, v->x.property.signature, Kind::Get});
            // A writable property is listed twice, once to get and once to set, because the two
            // run different handlers.
            if (v->type == _SD_BUS_VTABLE_WRITABLE_PROPERTY)
                m_state->members.push_back({interface, v->x.property.member, v->x.property.signature, Kind::Set});
        }
    };
    for (const Table& table : kTables) add(table.interface, table.vtable);
    // Added by itself, as it is not among the tables of the accessible objects.
    add(kCache, kCacheTable);
}

// Defaulted here and not in the class, because destroying the state needs its full definition.
A11yCallRunner::~A11yCallRunner() = default;

const std::vector<A11yCallRunner::Member>& A11yCallRunner::members() const { return m_state->members; }

// Goes the way a call from the bus would: object, interface, member, signature, then handler.
// Gives the handler's result, -ENOENT where nothing would answer, or the error that `append` or
// the message building returned.
int A11yCallRunner::call(const std::string& path, const Member& member,
                         const std::function<int(sd_bus_message*)>& append) {
    const sd_bus_vtable* table = nullptr;
    if (member.interface == kCache) {
        if (path != kCachePath) return -ENOENT;
        table = kCacheTable;
    } else {
        for (const Table& t : kTables)
            if (member.interface == t.interface) table = t.vtable;
        void* found = nullptr;
        // The same lookup the fallback tables use, so a path or interface refused on the bus is
        // refused here as well.
        if (!table || find_object(nullptr, path.c_str(), member.interface.c_str(), &m_state->worker, &found, nullptr) <= 0)
            return -ENOENT;
    }
    // Getting and setting both stop at the property's entry; whether it can be set is tested
    // further down.
    const sd_bus_vtable* entry = table;
    for (; entry->type != _SD_BUS_VTABLE_END; ++entry) {
        const bool method = entry->type == _SD_BUS_VTABLE_METHOD;
        const bool property = entry->type == _SD_BUS_VTABLE_PROPERTY || entry->type == _SD_BUS_VTABLE_WRITABLE_PROPERTY;
        if ((method && member.kind == Member::Kind::Method && member.name == entry->x.method.member) ||
            (property && member.kind != Member::Kind::Method && member.name == entry->x.property.member))
            break;
    }
    if (entry->type == _SD_BUS_VTABLE_END) return -ENOENT;

    sd_bus* bus = m_state->bus.get();
    sd_bus_message* raw = nullptr;
    if (int r = sd_bus_message_new_method_call(bus, &raw, nullptr, path.c_str(), member.interface.c_str(),
                                               member.name.c_str());
        r < 0)
        return r;
    MessagePtr call(raw);
    // Makes send_reply build the reply and then not send it, so the handler's work is done in full
    // without a peer.
    sd_bus_message_set_expect_reply(raw, 0);
    if (int r = append(raw); r < 0) return r;
    // A message can be read, and answered, only once it is sealed, so this comes after `append`
    // and before any handler.
    if (int r = sd_bus_message_seal(raw, ++m_state->cookie, 0); r < 0) return r;
    void* userdata = &m_state->worker;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = -ENOENT;
    switch (member.kind) {
        case Member::Kind::Method:
            // sd-bus compares the signature before calling a handler, and the handlers count on
            // it. A mismatch leaves the result at -ENOENT.
            if (sd_bus_message_has_signature(raw, entry->x.method.signature))
                r = entry->x.method.handler(raw, userdata, &error);
            break;
        case Member::Kind::Get: {
            sd_bus_message* reply_raw = nullptr;
            // A getter appends to a message, so one is made for it; its contents are dropped and
            // just the result is kept.
            if (r = sd_bus_message_new_method_return(raw, &reply_raw); r < 0) break;
            MessagePtr reply(reply_raw);
            r = entry->x.property.get(bus, path.c_str(), member.interface.c_str(), member.name.c_str(), reply_raw,
                                      userdata, &error);
            break;
        }
        case Member::Kind::Set:
            // The call's body is the bare value in the property's own signature, which is how
            // sd-bus hands it to a setter. A read-only property has no setter and gives -ENOENT.
            if (entry->x.property.set && sd_bus_message_has_signature(raw, entry->x.property.signature))
                r = entry->x.property.set(bus, path.c_str(), member.interface.c_str(), member.name.c_str(), raw,
                                          userdata, &error);
            break;
    }
    // An error that was filled in counts as a failure even when the handler returned success.
    if (r >= 0 && sd_bus_error_is_set(&error)) r = -EIO;
    sd_bus_error_free(&error);
    return r;
}

}  // namespace tovik::platform
