// org.a11y.atspi.EditableText: an entry's text set, inserted into or deleted from by the bus.

#include "platform/a11y_bridge/interfaces.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/a11y_bridge/object_calls.hpp"
#include "platform/utf8.hpp"

namespace tovik::platform::a11y_bridge {

namespace {

bool edit_text(Worker& w, const Target& target, A11yTextEdit edit) {
    if (!target.node->actions.has(A11yAction::SetValue)) return false;
    w.request(A11yAction::SetValue, target.id, std::move(edit));
    return true;
}

constexpr size_t kTextEnd = std::numeric_limits<size_t>::max();

// The most text one call may hand to an entry: far more than anyone types, and little enough
// that laying it out never holds the loop.
constexpr size_t kMaxEditText = 64 * 1024;

// A caller's character offset: before the text is its start.
size_t character_offset(int32_t offset) { return offset < 0 ? 0 : static_cast<size_t>(offset); }

int editable_set_contents(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    const char* text = nullptr;
    if (int r = sd_bus_message_read(call, "s", &text); r < 0) return r;
    if (std::strlen(text) > kMaxEditText) return sd_bus_message_append(reply, "b", false);
    return sd_bus_message_append(reply, "b", edit_text(w, target, {.start = 0, .end = kTextEnd, .text = text}));
}

int editable_insert(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t position = 0, length = 0;
    const char* inserted = nullptr;
    if (int r = sd_bus_message_read(call, "isi", &position, &inserted, &length); r < 0) return r;
    std::string_view piece = inserted;
    if (piece.size() > kMaxEditText && (length < 0 || static_cast<size_t>(length) > kMaxEditText))
        return sd_bus_message_append(reply, "b", false);
    if (length >= 0 && static_cast<size_t>(length) < piece.size())
        piece = piece.substr(0, floor_char_boundary(piece, static_cast<size_t>(length)));
    const size_t at = character_offset(position);
    return sd_bus_message_append(reply, "b",
                                 edit_text(w, target, {.start = at, .end = at, .text = std::string(piece)}));
}

// An end before the text stands for its end, one before the start deletes nothing.
int editable_delete(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t start = 0, end = 0;
    if (int r = sd_bus_message_read(call, "ii", &start, &end); r < 0) return r;
    const size_t from = character_offset(start);
    const size_t to = end < 0 ? kTextEnd : std::max(from, static_cast<size_t>(end));
    return sd_bus_message_append(reply, "b", edit_text(w, target, {.start = from, .end = to}));
}

}  // namespace

extern const sd_bus_vtable kEditableTextTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetTextContents", "s", "b", method<editable_set_contents>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("InsertText", "isi", "b", method<editable_insert>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DeleteText", "ii", "b", method<editable_delete>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace tovik::platform::a11y_bridge
