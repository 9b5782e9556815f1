/*
 * Carries out caret, selection, text and focus changes on the text edits of one surface. A text is
 * looked up in the edit buffers first and in the widget's record second, and every splice goes
 * through replace_text, which makes the buffer when there is none, changes the bytes and places
 * the caret. Editing commands read caret and anchor through caret_of and anchor_of, because the
 * stored offsets may lie past the text or inside a character. Pointer commands turn a point into a
 * byte offset and move only caret and anchor. The change callback runs after the text has changed;
 * replace_text, delete_selection and input_method_edit leave that call to their caller.
 */
#include "event_loop/text_editing/commands.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/utf8.hpp"

namespace tovik {
namespace {

// Null both for an index without a record and for a record of another kind. The pointer leads into
// the surface's records and is good only as long as they are.
const WidgetKind::TextEdit* text_edit_of(const EditSurface& surface, WidgetIndex index) noexcept {
    const WidgetRecord* record = record_by_index(surface.records, index);
    return record ? std::get_if<WidgetKind::TextEdit>(&record->kind) : nullptr;
}

// Clamped to the text and snapped to the start of its character.
size_t snapped(std::string_view text, size_t index) noexcept {
    // The clamp comes first because a stored offset may be END_OF_TEXT. For the two bytes of "é",
    // index 1 gives 0 and END_OF_TEXT gives 2.
    return platform::floor_char_boundary(text, std::min(index, text.size()));
}

// Equal caret and anchor are what focused_selection takes for no selection. The offset is stored
// as given, so END_OF_TEXT stays symbolic until it is read.
void collapse(EditSurface& surface, WidgetIndex index, size_t at) {
    surface.edits.cursors[index] = at;
    surface.edits.selection_anchors[index] = at;
}

// The current text of widget `index`: the one being edited, else its text edit record's. Valid
// until either changes; a long text is copied only where a command changes it.
const WipedText& current_text(const EditSurface& surface, WidgetIndex index) {
    // Static because the function returns a reference, which must outlive the call.
    static const WipedText none;
    if (const auto it = surface.edits.edit_buffers.find(index); it != surface.edits.edit_buffers.end())
        return it->second;
    if (const WidgetKind::TextEdit* edit = text_edit_of(surface, index)) return edit->text;
    return none;
}

std::string_view current_view(const EditSurface& surface, WidgetIndex index) { return current_text(surface, index); }

bool is_word_char(char32_t c) noexcept {
    // The test for c < 0x80 must come before std::isalnum, which is defined only for unsigned char
    // values and EOF.
    if (c == U'_' || (c < 0x80 && std::isalnum(static_cast<int>(c)))) return true;
    const UChar32 u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    const int8_t category = u_charType(u);
    // Number categories are asked for separately because digits are not alphabetic in Unicode.
    // Other numbers take in signs such as the superscript two.
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// A text for a field that shows one line: without line breaks and other control characters.
std::string single_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    platform::for_each_char(text, [&](char32_t c, std::string_view bytes) {
        // Tab and newline fall under the first range, DEL and the C1 controls under the second;
        // the last two are Unicode's line and paragraph separators. They are dropped without a
        // space in their place: "a", tab, "b" becomes "ab".
        const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
        if (!control) out += bytes;
    });
    return out;
}

// What `edit` takes of an inserted text.
std::string insertable(const WidgetKind::TextEdit* edit, std::string_view text) {
    // A password field is filtered even when it is marked multiline. Without a text edit the text
    // passes unchanged.
    return edit && (!edit->multiline || edit->password) ? single_line(text) : std::string(text);
}

// The application is handed the text's storage itself: kept and given back in its view, a long
// text goes round without a copy.
std::optional<Msg> notify(const WidgetKind::TextEdit* edit, const WipedText& text) {
    if (edit == nullptr || !edit->on_change) return std::nullopt;
    return edit->on_change(text);
}

enum class PointerCommand { Place, Extend, Word };

void pointer_command(EditSurface& surface, WidgetIndex index, float x, float y, PointerCommand command,
                     std::optional<size_t> shown_caret) {
    // Checked before any state is touched, so such an edit gets no repaint request from the
    // pointer either.
    if (const WidgetKind::TextEdit* edit = text_edit_of(surface, index); edit && edit->select_all_on_focus) return;
    // Its text is a view, which stays valid here because the commands below change offsets and
    // never the text.
    const std::optional<TextEditSnapshot> snapshot = text_edit_snapshot(surface, index);
    const std::optional<size_t> found = text_edit_index_under(surface, index, x, y, shown_caret);
    if (!snapshot || !found) return;
    const size_t hit = *found;
    switch (command) {
        case PointerCommand::Place: collapse(surface, index, hit); break;
        // The anchor stays where an earlier command left it. If none is stored, anchor_of falls
        // back to the caret just set and nothing is selected.
        case PointerCommand::Extend: surface.edits.cursors[index] = hit; break;
        case PointerCommand::Word: {
            // The caret goes to the end of the word and the anchor to its start, so a following
            // Extend keeps the start fixed. Away from any word both ends equal the hit, which
            // leaves a plain caret.
            const auto [start, end] = word_range_at(snapshot->text, hit);
            surface.edits.selection_anchors[index] = start;
            surface.edits.cursors[index] = end;
            break;
        }
    }
    surface.repaint = true;
}

}  // namespace

std::optional<std::string_view> text_edit_view(const EditSurface& surface, WidgetIndex index) {
    if (!text_edit_of(surface, index)) return std::nullopt;
    return current_view(surface, index);
}

// The text passed in must be the widget's current one, since the stored offset is fitted to it and
// not to the text it was stored for.
size_t caret_of(const EditSurface& surface, WidgetIndex index, std::string_view text) noexcept {
    const auto it = surface.edits.cursors.find(index);
    return snapped(text, it == surface.edits.cursors.end() ? text.size() : it->second);
}

size_t anchor_of(const EditSurface& surface, WidgetIndex index, std::string_view text) noexcept {
    const auto it = surface.edits.selection_anchors.find(index);
    return it == surface.edits.selection_anchors.end() ? caret_of(surface, index, text) : snapped(text, it->second);
}

namespace {

// What follows a change of the text of widget `index`: the caret after it (the end where the
// edit selects everything it is focused with) and the repaint.
void place_caret_after_edit(EditSurface& surface, WidgetIndex index, size_t caret) {
    const WidgetKind::TextEdit* edit = text_edit_of(surface, index);
    // Storing END_OF_TEXT rather than a number keeps the caret at the end even when the text later
    // changes length.
    collapse(surface, index, edit && edit->select_all_on_focus ? END_OF_TEXT : caret);
    surface.repaint = true;
}

// A change of [start, end) to `insert`, made in the edit buffer itself: a key or an input
// method's commit costs what it changes, not a copy of the whole text. The buffer starts as the
// record's text, whose storage the change takes over (the record keeps its text as it was).
void replace_text(EditSurface& surface, WidgetIndex index, size_t start, size_t end, std::string_view insert) {
    auto buffer = surface.edits.edit_buffers.find(index);
    if (buffer == surface.edits.edit_buffers.end()) {
        // No buffer exists yet, so current_text yields the record's text, or the empty text when
        // the widget is no text edit.
        buffer = surface.edits.edit_buffers.emplace(index, current_text(surface, index)).first;
        const WidgetKind::TextEdit* edit = text_edit_of(surface, index);
        buffer->second.note_use(edit != nullptr && edit->password);
    }
    const size_t size = buffer->second.size();
    // Start is clamped first, so that std::clamp gets a lower bound no greater than its upper one.
    // With 5 bytes, start 9 and end 2 both become 5 and the change appends.
    start = std::min(start, size);
    end = std::clamp(end, start, size);
    buffer->second.replace(start, end - start, insert);
    // Changed after the view was built, the buffer is newer than the view's text.
    surface.edits.unconfirmed.erase(index);
    // Uses the clamped start. Replacing [1, 3) of "abcd" with "xyz" gives "axyzd" and puts the
    // caret at 4.
    place_caret_after_edit(surface, index, start + insert.size());
}

}  // namespace

std::string insertable_text(const EditSurface& surface, WidgetIndex index, std::string_view text) {
    return insertable(text_edit_of(surface, index), text);
}

std::optional<Msg> replace_edit(EditSurface& surface, WidgetIndex index, size_t start, size_t end,
                                std::string_view insert) {
    // The change comes first because the callback is handed the current text.
    replace_text(surface, index, start, end, insert);
    return notify_text_edit(surface, index);
}

std::optional<Msg> notify_text_edit(const EditSurface& surface, WidgetIndex index) {
    return notify(text_edit_of(surface, index), current_text(surface, index));
}

std::optional<FocusedEdit> focused_text_edit(const EditSurface& surface) {
    // The focus may name an index that the records of the last paint do not hold; that counts as
    // no focus.
    if (!surface.focus || record_by_index(surface.records, *surface.focus) == nullptr) return std::nullopt;
    return FocusedEdit{*surface.focus, current_view(surface, *surface.focus)};
}

std::optional<TextEditSnapshot> text_edit_snapshot(const EditSurface& surface, WidgetIndex index) {
    const WidgetRecord* record = record_by_index(surface.records, index);
    // The record itself is kept at hand because the bounds come from it and not from the text
    // edit.
    const auto* edit = record ? std::get_if<WidgetKind::TextEdit>(&record->kind) : nullptr;
    if (edit == nullptr) return std::nullopt;
    return TextEditSnapshot{.text = current_view(surface, index),
                            .rect = record->bounds,
                            .text_size = edit->text_size,
                            .password = edit->password,
                            .multiline = edit->multiline,
                            .select_all_on_focus = edit->select_all_on_focus,
                            .align = edit->align,
                            .reveal = edit->reveal};
}

TextEditLayout text_edit_layout(const TextEditSnapshot& edit) noexcept {
    // A reveal value overrides the password flag for masking: true shows the text, false masks it,
    // and only without one does the flag decide.
    return {.rect = edit.rect,
            .text_size = edit.text_size,
            .align = edit.align,
            .multiline = edit.multiline,
            .masked = edit.reveal ? !*edit.reveal : edit.password,
            .reveal_toggle = edit.reveal.has_value(),
            .password = edit.password};
}

namespace {

// The focused edit, a view of its text and its selection as [lo, hi) byte offsets; nothing when
// no edit is focused or nothing is selected.
struct Selection {
    WidgetIndex index = 0;
    std::string_view text;
    size_t lo = 0, hi = 0;
};
std::optional<Selection> focused_selection(const EditSurface& surface) {
    if (!surface.focus || record_by_index(surface.records, *surface.focus) == nullptr) return std::nullopt;
    const WidgetIndex index = *surface.focus;
    const std::string_view text = current_view(surface, index);
    const size_t caret = caret_of(surface, index, text);
    const size_t anchor = anchor_of(surface, index, text);
    // Compared after snapping, so offsets that differ as stored can still be equal: in "abc",
    // END_OF_TEXT and 3 are the same place.
    if (caret == anchor) return std::nullopt;
    return Selection{index, text, std::min(caret, anchor), std::max(caret, anchor)};
}

}  // namespace

std::optional<std::string> selected_text(const EditSurface& surface) {
    const std::optional<Selection> selection = focused_selection(surface);
    if (!selection) return std::nullopt;
    return std::string(selection->text.substr(selection->lo, selection->hi - selection->lo));
}

std::optional<WipedText> delete_selection(EditSurface& surface) {
    const std::optional<Selection> selection = focused_selection(surface);
    if (!selection) return std::nullopt;
    // Afterwards the selection's text view no longer holds; only its index and offsets may be
    // used.
    replace_text(surface, selection->index, selection->lo, selection->hi, {});
    return current_text(surface, selection->index);
}

std::optional<Msg> insert_text(EditSurface& surface, std::string_view text) {
    if (!surface.focus) return std::nullopt;
    const WidgetIndex index = *surface.focus;
    // The returned text is dropped at the end of this statement, so it no longer shares the
    // storage when the insertion changes it. No callback runs here, so typing over a selection
    // yields a single message.
    delete_selection(surface);
    const std::string inserted = insertable(text_edit_of(surface, index), text);
    // Read only now, because the deletion has moved the caret and made earlier views of the text
    // invalid.
    const size_t caret = caret_of(surface, index, current_view(surface, index));
    replace_text(surface, index, caret, caret, inserted);
    return notify_text_edit(surface, index);
}

CutResult cut_selection(EditSurface& surface) {
    if (!surface.focus) return {};
    if (const WidgetKind::TextEdit* edit = text_edit_of(surface, *surface.focus); edit && edit->password) return {};
    // The selected text is copied out before the deletion takes it away.
    CutResult result{.clipboard = selected_text(surface), .message = std::nullopt};
    if (const std::optional<WipedText> text = delete_selection(surface))
        result.message = notify(text_edit_of(surface, *surface.focus), *text);
    return result;
}

// The raw offset, neither clamped nor snapped, so it can be END_OF_TEXT. Its default of 0 differs
// from caret_of, which falls back to the end of the text.
size_t painted_caret(const TextEditState& edits, WidgetIndex index) noexcept {
    const auto stored = edits.cursors.find(index);
    return stored == edits.cursors.end() ? 0 : stored->second;
}

std::optional<size_t> text_edit_index_under(const EditSurface& surface, WidgetIndex index, float x, float y,
                                            std::optional<size_t> shown_caret) {
    const std::optional<TextEditSnapshot> snapshot = text_edit_snapshot(surface, index);
    if (!snapshot || surface.canvas == nullptr) return std::nullopt;
    const size_t caret = shown_caret.value_or(painted_caret(surface.edits, index));
    return text_edit_index_at(*surface.canvas, text_edit_layout(*snapshot), snapshot->text, x, y, caret);
}

void place_caret_at(EditSurface& surface, WidgetIndex index, float x, float y, std::optional<size_t> shown_caret) {
    pointer_command(surface, index, x, y, PointerCommand::Place, shown_caret);
}

void extend_selection_to(EditSurface& surface, WidgetIndex index, float x, float y) {
    // Without a shown caret the stored one decides the scroll, and each extension moves that
    // caret.
    pointer_command(surface, index, x, y, PointerCommand::Extend, std::nullopt);
}

void select_word_at(EditSurface& surface, WidgetIndex index, float x, float y, std::optional<size_t> shown_caret) {
    pointer_command(surface, index, x, y, PointerCommand::Word, shown_caret);
}

std::pair<size_t, size_t> word_range_at(std::string_view text, size_t index) {
    if (text.empty()) return {0, 0};
    const size_t k = snapped(text, index);
    // A malformed byte reads as U+FFFD, which is no word character, so it ends the word on either
    // side.
    const auto char_at = [&](size_t at) {
        const auto decoded = platform::decode_utf8(text.substr(at));
        return decoded ? *decoded : platform::Decoded{U'\uFFFD', 1};
    };
    // Looks at the character before the index as well as the one at it, so an index just behind a
    // word still finds it. In "foo bar", index 5 gives (4, 7) and index 3 gives (0, 3).
    size_t start = k;
    while (start > 0) {
        const size_t before = platform::floor_char_boundary(text, start - 1);
        if (!is_word_char(char_at(before).code_point)) break;
        start = before;
    }
    size_t end = k;
    while (end < text.size()) {
        const platform::Decoded c = char_at(end);
        if (!is_word_char(c.code_point)) break;
        end += c.length;
    }
    return {start, end};
}

std::optional<WidgetIndex> input_method_edit(EditSurface& surface, const InputMethodEdit& change) {
    if (!surface.focus) return std::nullopt;
    const WidgetIndex index = *surface.focus;
    const std::string insert = insertable(text_edit_of(surface, index), change.commit);
    const std::string_view text = current_view(surface, index);
    const size_t caret = caret_of(surface, index, text), anchor = anchor_of(surface, index, text);
    const size_t lo = std::min(caret, anchor), hi = std::max(caret, anchor);
    // Steps back by whole characters until at least `before` bytes are covered or the text begins.
    // In "aéb" with the caret at 4 and `before` 2, start goes to 3 and then to 1, so 3 bytes go.
    size_t start = lo;
    while (start > 0 && lo - start < change.before) start = platform::floor_char_boundary(text, start - 1);
    size_t end = hi;
    while (end < text.size() && end - hi < change.after) {
        const auto decoded = platform::decode_utf8(text.substr(end));
        // An undecodable byte counts as one, so the loop always moves on.
        end += decoded ? decoded->length : 1;
    }
    end = std::min(end, text.size());
    // Here the selection goes together with the text around it, in one replacement. With nothing
    // selected, this branch also serves a plain deletion.
    if (lo == hi || !insert.empty() || change.composing) {
        if (start == end && insert.empty()) return std::nullopt;
        replace_text(surface, index, start, end, insert);
        return index;
    }
    // Only the text around the selection goes; the selection stays over what it selected.
    if (start == lo && end == hi) return std::nullopt;
    // The part behind the selection goes first, so that start and lo still fit the text for the
    // second change. In "abcdef" with [2, 4) selected and one byte to delete on each side, "abcdf"
    // comes first and then "acdf".
    replace_text(surface, index, hi, end, {});
    replace_text(surface, index, start, lo, {});
    // Both replacements collapsed the selection, so it is restored from the offsets read before
    // them, moved left by the bytes removed in front. In the example [2, 4) becomes [1, 3), still
    // "cd", and the caret keeps its side.
    surface.edits.selection_anchors[index] = anchor - (lo - start);
    surface.edits.cursors[index] = caret - (lo - start);
    return index;
}

FocusChange move_focus(EditSurface& surface, std::optional<WidgetIndex> widget) {
    FocusChange change;
    if (surface.focus) change.from_edit = text_edit_of(surface, *surface.focus) != nullptr;
    const WidgetKind::TextEdit* edit = widget ? text_edit_of(surface, *widget) : nullptr;
    // Must run before the focus is overwritten below. Only a real change of focus drops the
    // buffer; focusing the same widget again keeps what was typed.
    if (surface.focus && surface.focus != widget) surface.edits.edit_buffers.erase(*surface.focus);
    change.moved = surface.focus != widget;
    // Focusing the same text edit again still repaints, because its caret and selection are reset
    // below.
    change.repaint = change.moved || edit != nullptr;
    // Combined with the earlier value, so a repaint already asked for is not lost.
    surface.repaint = surface.repaint || change.repaint;
    surface.focus = widget;
    if (edit != nullptr) {
        change.to_edit = true;
        change.password = edit->password;
        surface.edits.cursors[*widget] = END_OF_TEXT;
        // Anchor 0 with the caret at END_OF_TEXT selects everything, whatever length the text has
        // when it is read; otherwise both are equal and nothing is selected.
        surface.edits.selection_anchors[*widget] = edit->select_all_on_focus ? 0 : END_OF_TEXT;
    }
    return change;
}

std::optional<Msg> emit_text_changed(const WidgetKind& kind, const WipedText& text) {
    return notify(std::get_if<WidgetKind::TextEdit>(&kind), text);
}

}  // namespace tovik
