// What the worker tells the bus: the events between the published tree and the next one.

#include "platform/a11y_bridge/worker.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/utf8.hpp"

namespace tovik::platform::a11y_bridge {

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
    case Kind::TextChanged: {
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

void Worker::apply(A11yTreeUpdate update) {
    atspi::PublishedTree next = atspi::PublishedTree::from(std::move(update));
    if (!m_a11y) return;
    std::vector<atspi::Event> events;
    if (events_wanted()) events = atspi::tree_events(m_tree, next, m_window_active);
    m_tree = std::move(next);
    for (const atspi::Event& event : events) emit_event(event);
}

}  // namespace tovik::platform::a11y_bridge
