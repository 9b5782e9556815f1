/*
 * Deletes around the caret by turning the key into a byte range for replace_edit. Both functions
 * try the selection first through delete_selected, and look for a character beside the caret only
 * when it reports that nothing was selected.
 */
#include "event_loop/text_editing/insert_delete.hpp"

#include <string>

#include "platform/utf8.hpp"

namespace tovik {
namespace {

// Deletes the selection; the change callback's message when there was one, the selection having
// been all there was to do.
std::optional<std::optional<Msg>> delete_selected(EditSurface& surface) {
    // Reads the focus unchecked further down, so callers must have made sure there is one.
    const std::optional<WipedText> text = delete_selection(surface);
    if (!text) return std::nullopt;
    const WidgetRecord* record = record_by_index(surface.records, *surface.focus);
    return record ? emit_text_changed(record->kind, *text) : std::nullopt;
}

}  // namespace

std::optional<Msg> delete_backward(EditSurface& surface) {
    if (!surface.focus) return std::nullopt;
    // The outer optional says a selection was deleted, the inner one whether that gave a message.
    // An empty inner value still ends the call here, or a second deletion would follow.
    if (std::optional<std::optional<Msg>> done = delete_selected(surface)) return std::move(*done);
    const std::optional<FocusedEdit> focused = focused_text_edit(surface);
    if (!focused || focused->text.empty()) return std::nullopt;
    const size_t caret = caret_of(surface, focused->index, focused->text);
    if (caret == 0) return std::nullopt;
    const size_t start = platform::floor_char_boundary(focused->text, caret - 1);
    return replace_edit(surface, focused->index, start, caret, {});
}

std::optional<Msg> delete_forward(EditSurface& surface) {
    if (!surface.focus) return std::nullopt;
    if (std::optional<std::optional<Msg>> done = delete_selected(surface)) return std::move(*done);
    const std::optional<FocusedEdit> focused = focused_text_edit(surface);
    if (!focused || !surface.edits.cursors.contains(focused->index)) return std::nullopt;
    const size_t caret = caret_of(surface, focused->index, focused->text);
    if (caret >= focused->text.size()) return std::nullopt;
    const auto decoded = platform::decode_utf8(focused->text.substr(caret));
    // The range covers the whole encoded character, three bytes for a three-byte one, or a single
    // byte when decoding fails.
    return replace_edit(surface, focused->index, caret, caret + (decoded ? decoded->length : 1), {});
}

}  // namespace tovik
