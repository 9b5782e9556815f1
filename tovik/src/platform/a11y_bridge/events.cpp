// What the worker tells the bus: the events between the published tree and the next one.

#include "platform/a11y_bridge/worker.hpp"

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/utf8.hpp"

namespace tovik::platform::a11y_bridge {

// Sends the differences between two published trees to the bus as signals, and passes key events
// to the registry. An update enters at apply, which compares the trees, replaces m_tree and hands
// each difference to emit_event; that picks interface, member and details, and emit builds and
// sends the message. Keys take their own path: send_key files the caller's number in m_key_calls
// under the call's cookie, and on_key_answer finds it there again to report whether the key was
// consumed. A signal that cannot be built is dropped without a word to the caller, while a key
// that cannot be sent is still answered.
void Worker::emit(const std::string& path, const char* interface, const char* member, std::string_view minor,
                  int32_t d1, int32_t d2, const std::variant<int32_t, std::string, double, NodeId>& value) {
    sd_bus* bus = m_a11y.get();
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus, &raw, path.c_str(), interface, member) < 0) return;
    MessagePtr signal(raw);
    // The minor is copied because a string_view need not end in a NUL, which the "s" argument
    // relies on; the copy lives until the append returns.
    if (sd_bus_message_append(raw, "sii", std::string(minor).c_str(), d1, d2) < 0) return;
    int r = 0;
    if (const auto* number = std::get_if<int32_t>(&value))
        r = sd_bus_message_append(raw, "v", "i", *number);
    else if (const auto* text = std::get_if<std::string>(&value))
        r = sd_bus_message_append(raw, "v", "s", text->c_str());
    else if (const auto* real = std::get_if<double>(&value))
        r = sd_bus_message_append(raw, "v", "d", *real);
    else {
        // The path is built without asking m_tree: apply has replaced the tree by now, so
        // append_ref would turn a removed child into the null reference.
        const NodeId child = std::get<NodeId>(value);
        r = sd_bus_message_append(raw, "v", "(so)", m_unique_name.c_str(), path_of(child).c_str());
    }
    // The zero is the element count of the dictionary that closes the body, so it goes out empty.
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
    case Kind::TextChanged: {
        // A replacement goes out as two signals at the same index, the deletion first: "ab"
        // replaced by "xyz" at 4 gives delete 4, 2 and then insert 4, 3. A side that counts zero
        // characters sends none.
        const int32_t deleted = atspi::character_count(event.old_text);
        const int32_t inserted = atspi::character_count(event.text);
        if (deleted > 0) emit(path, object, "TextChanged", "delete", event.index, deleted, event.old_text);
        if (inserted > 0) emit(path, object, "TextChanged", "insert", event.index, inserted, event.text);
        break;
    }
    case Kind::CaretMoved: emit(path, object, "TextCaretMoved", "", event.index, 0, int32_t{0}); break;
    case Kind::Focus: emit(path, "org.a11y.atspi.Event.Focus", "Focus", "", 0, 0, int32_t{0}); break;
    }
}

namespace {

// A registry this late has lost the key: the keys after it wait again.
constexpr uint64_t kKeyCallTimeout = 1'000'000;  // µs

}  // namespace

void Worker::send_key(uint64_t number, const A11yKeyEvent& key) {
    sd_bus* bus = m_a11y.get();
    sd_bus_message* raw = nullptr;
    // Without a connection r starts out negative and raw stays null; every later step is skipped
    // once r is negative, so all failures meet in the one answer below.
    int r = bus ? sd_bus_message_new_method_call(bus, &raw, kRegistry, kDeviceEventControllerPath,
                                                 kDeviceEventController, "NotifyListenersSync")
                : -ENOTCONN;
    MessagePtr call(raw);
    if (r >= 0) r = sd_bus_message_set_auto_start(raw, 0);
    // The registry reads the key code and the modifiers as 16-bit numbers, as GTK sends them,
    // whatever its introspection data says; a key sent with 32-bit ones is refused.
    if (r >= 0)
        r = sd_bus_message_append(raw, "(uinnisb)", key.pressed ? 0u : 1u, static_cast<int32_t>(key.keysym),
                                  static_cast<int16_t>(key.keycode), static_cast<int16_t>(key.modifiers),
                                  static_cast<int32_t>(key.time), key.text.c_str(), static_cast<int>(key.is_text));
    if (r >= 0) r = sd_bus_call_async(bus, nullptr, raw, on_key_answer, this, kKeyCallTimeout);
    uint64_t cookie = 0;
    // The cookie is given when the message is sent, so it can be read only after the call.
    if (r >= 0) r = sd_bus_message_get_cookie(raw, &cookie);
    // Whoever waits for this number is told at once that the key was not consumed, since no entry
    // is left for a reply to find.
    if (r < 0) {
        m_shared.answer_key(number, false);
        return;
    }
    // Filing the number after sending is in time: the reply handler runs only when the bus is next
    // processed, not inside the call.
    m_key_calls[cookie] = number;
}

int Worker::on_key_answer(sd_bus_message* m, void* self, sd_bus_error*) {
    Worker& w = worker(self);
    uint64_t cookie = 0;
    if (sd_bus_message_get_reply_cookie(m, &cookie) < 0) return 0;
    const auto call = w.m_key_calls.find(cookie);
    if (call == w.m_key_calls.end()) return 0;
    const uint64_t number = call->second;
    // Erased before the answer, so a number is answered once; it was copied out first because
    // erasing ends the iterator.
    w.m_key_calls.erase(call);
    int consumed = 0;
    // An error reply, which is also how sd-bus reports the timeout, counts as not consumed, as
    // does a reply without a boolean.
    if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "b", &consumed) < 0) consumed = 0;
    w.m_shared.answer_key(number, consumed != 0);
    return 0;
}

void Worker::apply(A11yTreeUpdate update) {
    atspi::PublishedTree next = atspi::PublishedTree::from(std::move(update));
    // With no connection the update is let go: drop_a11y has emptied m_tree, and activate fills it
    // afresh from its callback.
    if (!m_a11y) return;
    std::vector<atspi::Event> events;
    // The comparison needs the old tree, so it comes before the move. When nobody wants events
    // only the comparison is skipped; the tree is still replaced, as method calls and property
    // reads are answered from it.
    if (events_wanted()) events = atspi::tree_events(m_tree, next, m_window_active);
    m_tree = std::move(next);
    for (const atspi::Event& event : events) emit_event(event);
}

}  // namespace tovik::platform::a11y_bridge
