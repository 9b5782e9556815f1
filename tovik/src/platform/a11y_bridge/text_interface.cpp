// org.a11y.atspi.Text: a node's text and caret, offsets in characters.

#include "platform/a11y_bridge/interfaces.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/a11y_bridge/object_calls.hpp"
#include "platform/utf8.hpp"

namespace tovik::platform::a11y_bridge {

namespace {

int get_character_count(Worker&, const Target& target, const char*, sd_bus_message* reply) {
    return sd_bus_message_append(reply, "i", atspi::character_count(*target.node));
}

int get_caret_offset(Worker&, const Target& target, const char*, sd_bus_message* reply) {
    return sd_bus_message_append(reply, "i", atspi::caret_offset(*target.node));
}

// Cuts by characters although the text is UTF-8 bytes: characters 1 to 2 of "aéb" are bytes 1 to
// 3, which is "é". character_range keeps the end from lying before the start, so the length cannot
// wrap, and a negative end reaches the end of the text. The result is a copy because a view into
// the middle of a text has no terminator for c_str().
std::string characters(const A11yNode& node, int64_t start, int64_t end) {
    const auto [from, to] = atspi::character_range(node, start, end);
    return std::string(atspi::node_text(node).substr(from, to - from));
}

// Offsets outside the text need no check here, as character_range clamps them: 0 and -1 fetch the
// whole text.
int text_get(Worker&, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t start = 0, end = 0;
    if (int r = sd_bus_message_read(call, "ii", &start, &end); r < 0) return r;
    return sd_bus_message_append(reply, "s", characters(*target.node, start, end).c_str());
}

// Goes into the table as a plain sd-bus callback, without method<>, since the refusal depends on
// no node.
int text_set_caret(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", false); }

int text_character_at(Worker&, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t offset = 0;
    if (int r = sd_bus_message_read(call, "i", &offset); r < 0) return r;
    // Widened before the addition, as the largest int32_t plus one would overflow. An offset at or
    // past the end leaves the string empty.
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
    // The bounds check also keeps offset + 1 from overflowing, since offset is below an int32_t
    // count. The numbers sent are the range of the text returned: offset 2 of "hello" gives "l",
    // 2, 3.
    if (granularity == 0 && offset >= 0 && offset < count)
        return sd_bus_message_append(reply, "sii", characters(node, offset, offset + 1).c_str(), offset, offset + 1);
    return sd_bus_message_append(reply, "sii", std::string(atspi::node_text(node)).c_str(), 0, count);
}

int text_n_selections(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "i", 0); }

// The selection index in the call is left unread. Both ends are the caret, an empty range that
// agrees with the count of 0 from text_n_selections.
int text_selection(Worker&, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    const int32_t caret = atspi::caret_offset(*target.node);
    return sd_bus_message_append(reply, "ii", caret, caret);
}

int text_refuse(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", false); }

int text_default_attributes(sd_bus_message* m, void*, sd_bus_error*) {
    // For an array sd-bus takes the number of entries first, so 0 alone makes an empty dictionary.
    return sd_bus_reply_method_return(m, "a{ss}", 0);
}

int text_attributes(Worker&, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // The first 0 is the size of the dictionary, the second the start of the run: one run without
    // attributes covers the whole text. No argument is read, so two methods with different
    // signatures can share this handler.
    return sd_bus_message_append(reply, "a{ss}ii", 0, 0, atspi::character_count(*target.node));
}

int text_character_extents(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t offset = 0;
    uint32_t coord_type = 0;
    if (int r = sd_bus_message_read(call, "iu", &offset, &coord_type); r < 0) return r;
    // The offset was read only to reach the coordinate type behind it; the box is the whole
    // node's, the same for each character.
    const auto e = extents(w, target.id, coord_type);
    return sd_bus_message_append(reply, "iiii", e[0], e[1], e[2], e[3]);
}

int text_range_extents(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t start = 0, end = 0;
    uint32_t coord_type = 0;
    if (int r = sd_bus_message_read(call, "iiu", &start, &end, &coord_type); r < 0) return r;
    const auto e = extents(w, target.id, coord_type);
    return sd_bus_message_append(reply, "iiii", e[0], e[1], e[2], e[3]);
}

int text_offset_at_point(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "i", -1); }

}  // namespace

// `extern` gives the const table the external linkage it would otherwise lack. Each signature must
// match what its handler reads and appends, which the compiler does not check.
extern const sd_bus_vtable kTextTable[] = {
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

}  // namespace tovik::platform::a11y_bridge
