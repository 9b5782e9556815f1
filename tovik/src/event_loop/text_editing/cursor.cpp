/*
 * Turns caret commands into byte offsets in the focused text edit and stores them in
 * surface.edits. The moves take a snapshot of the edit, read the current caret, work out a target
 * and pass it to place, which writes the caret, and the anchor unless the selection is being
 * extended. select_all and collapse_selection write the two maps without place. Repaint is only
 * ever raised here, never cleared, so an earlier request for one survives a move that changes
 * nothing.
 */
#include "event_loop/text_editing/cursor.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "draw/text_edit.hpp"
#include "platform/utf8.hpp"

namespace tovik {
namespace {

struct FocusedSnapshot {
    WidgetIndex index = 0;
    TextEditSnapshot edit;
    // Shown on lines of its own wrap, which a canvas measures. The record's flag already leaves
    // out masked text, drawn on one line; a revealed password is drawn wrapped like any text.
    bool visual_lines(const EditSurface& surface) const noexcept {
        // When this is false, move_to_line_edge falls back to the text's newlines and move_by_line
        // declines to move.
        return edit.multiline && surface.canvas != nullptr;
    }
};

std::optional<FocusedSnapshot> focused_snapshot(const EditSurface& surface) {
    if (!surface.focus) return std::nullopt;
    std::optional<TextEditSnapshot> edit = text_edit_snapshot(surface, *surface.focus);
    if (!edit) return std::nullopt;
    return FocusedSnapshot{*surface.focus, std::move(*edit)};
}

// Sets a caret or anchor; true when that moved it.
bool set_at(std::unordered_map<WidgetIndex, size_t>& map, WidgetIndex index, size_t at) {
    // An index with no entry yet counts as moved, whatever the offset, because try_emplace has
    // just stored it.
    const auto [it, made] = map.try_emplace(index, at);
    if (!made && it->second == at) return false;
    it->second = at;
    return true;
}

// A caret that stays where it was repaints nothing.
void place(EditSurface& surface, WidgetIndex index, size_t caret, bool extend) {
    bool moved = set_at(surface.edits.cursors, index, caret);
    // set_at stands left of the || so that it always runs; the other way round, a caret that moved
    // would short-circuit it and leave the anchor behind.
    if (!extend) moved = set_at(surface.edits.selection_anchors, index, caret) || moved;
    surface.repaint = surface.repaint || moved;
}

}  // namespace

void move_to_line_edge(EditSurface& surface, bool to_end, bool extend) {
    const std::optional<FocusedSnapshot> focused = focused_snapshot(surface);
    if (!focused) return;
    const std::string_view text = focused->edit.text;
    const size_t caret = caret_of(surface, focused->index, text);
    size_t at = 0;
    if (focused->visual_lines(surface)) {
        const TextEditLayout layout = text_edit_layout(focused->edit);
        at = to_end ? visual_line_end(*surface.canvas, layout, text, caret)
                    : visual_line_start(*surface.canvas, layout, text, caret);
    } else if (to_end) {
        // On the last line find gives npos, the largest size_t, and min turns it into the text's
        // size. In "ab\ncd" caret 1 goes to 2, and caret 4 goes to 5.
        at = std::min(text.find('\n', caret), text.size());
    } else {
        // The search starts one byte before the caret, since a newline at the caret ends this line
        // rather than the one above. In "ab\ncd" caret 2 goes to 0 and caret 4 to 3. Caret 0 is
        // handled apart because 0 - 1 would wrap and search the whole text.
        const size_t feed = caret == 0 ? std::string_view::npos : text.rfind('\n', caret - 1);
        at = feed == std::string_view::npos ? 0 : feed + 1;
    }
    place(surface, focused->index, at, extend);
}

void move_by_character(EditSurface& surface, bool right, bool extend) {
    const std::optional<FocusedSnapshot> focused = focused_snapshot(surface);
    if (!focused) return;
    const std::string_view text = focused->edit.text;
    const size_t caret = caret_of(surface, focused->index, text);
    const size_t anchor = anchor_of(surface, focused->index, text);
    // With anchor 2 and caret 5, Left lands on 2 and Right on 5; no further character is stepped
    // over.
    if (!extend && anchor != caret) {
        place(surface, focused->index, right ? std::max(anchor, caret) : std::min(anchor, caret), false);
        return;
    }
    if (!right) {
        if (caret == 0) return;
        // One byte back may fall inside a character, so the offset is floored: after a two-byte
        // character at the start, caret 2 gives 1, then 0.
        place(surface, focused->index, platform::floor_char_boundary(text, caret - 1), extend);
        return;
    }
    if (caret >= text.size()) return;
    const auto decoded = platform::decode_utf8(text.substr(caret));
    // Bytes that do not decode are stepped over one at a time, so the caret still advances, and
    // min keeps it within the text.
    place(surface, focused->index, std::min(caret + (decoded ? decoded->length : 1), text.size()), extend);
}

bool move_by_line(EditSurface& surface, bool down, bool extend) {
    const std::optional<FocusedSnapshot> focused = focused_snapshot(surface);
    if (!focused || !focused->visual_lines(surface)) return false;
    const std::string_view text = focused->edit.text;
    const size_t caret = caret_of(surface, focused->index, text);
    const TextEditLayout layout = text_edit_layout(focused->edit);
    const std::optional<size_t> moved = down ? caret_line_down(*surface.canvas, layout, text, caret)
                                             : caret_line_up(*surface.canvas, layout, text, caret);
    if (!moved) return false;
    place(surface, focused->index, *moved, extend);
    return true;
}

void select_all(EditSurface& surface) {
    const std::optional<FocusedSnapshot> focused = focused_snapshot(surface);
    if (!focused) return;
    // Both results are kept in variables before they are combined, so that a moved caret cannot
    // skip the anchor's write.
    const bool caret = set_at(surface.edits.cursors, focused->index, focused->edit.text.size());
    const bool anchor = set_at(surface.edits.selection_anchors, focused->index, 0);
    surface.repaint = surface.repaint || caret || anchor;
}

bool collapse_selection(EditSurface& surface) {
    if (!surface.focus) return false;
    const WidgetIndex index = *surface.focus;
    const auto caret = surface.edits.cursors.find(index);
    // Both entries must be stored: this is checked before caret_of and anchor_of are asked.
    if (caret == surface.edits.cursors.end() || !surface.edits.selection_anchors.contains(index)) return false;
    const std::optional<FocusedEdit> focused = focused_text_edit(surface);
    const std::string_view text = focused ? std::string_view(focused->text) : std::string_view();
    if (anchor_of(surface, index, text) == caret_of(surface, index, text)) return false;
    surface.edits.selection_anchors[index] = caret->second;
    surface.repaint = true;
    return true;
}

}  // namespace tovik
