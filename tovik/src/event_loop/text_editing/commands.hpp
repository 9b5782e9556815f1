#pragma once
// The text-editing commands: reading and changing the caret, the selection anchor and the text
// being edited of a surface's text edits. The state lives in the surface's TextEditState, keyed
// by widget index; the widget records of the last paint supply each edit's text, rectangle and
// flags.
//
// The commands work on an EditSurface, the parts of one surface they need, and say what the
// caller must do: repaint what changed on the surface when `repaint` is set, and deliver the
// application message that a change callback returned. A text being edited takes precedence over
// its record's text until a view built since shows another text (TextEditState).
//
// A caret or anchor is clamped to its text and snapped down to a character boundary wherever it is
// read, so no slice ever splits a character, whatever the application did to the text.

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "canvas.hpp"
#include "draw/text_edit.hpp"
#include "layout/paint_state.hpp"
#include "widget/msg.hpp"
#include "widget/record.hpp"

namespace tovik {

// The caret value that stands for the end of the text, whatever its length.
inline constexpr size_t END_OF_TEXT = std::numeric_limits<size_t>::max();

struct EditSurface {
    std::span<const WidgetRecord> records;  // of the last paint
    std::optional<WidgetIndex>& focus;
    TextEditState& edits;
    const Canvas* canvas = nullptr;  // none before the surface's first paint
    bool repaint = false;            // set by a command that changed what the surface shows
};

// The focused widget and its current text: the text being edited, else the record's text when
// it is a text edit, else empty; valid until either changes. None without a focus or a record
// for it.
struct FocusedEdit {
    WidgetIndex index = 0;
    std::string_view text;
};
std::optional<FocusedEdit> focused_text_edit(const EditSurface& surface);

// The current text of text edit `index`, valid until it changes; none for another kind of record.
std::optional<std::string_view> text_edit_view(const EditSurface& surface, WidgetIndex index);

// The caret of widget `index` over its current `text`: the stored one (the end of the text when
// none), clamped and snapped. The anchor likewise, the caret when none is stored.
size_t caret_of(const EditSurface& surface, WidgetIndex index, std::string_view text) noexcept;
size_t anchor_of(const EditSurface& surface, WidgetIndex index, std::string_view text) noexcept;

// What the text edit `index` takes of an inserted text: a single-line or password field drops the
// line breaks and control characters it could not show, as it does from a paste.
std::string insertable_text(const EditSurface& surface, WidgetIndex index, std::string_view text);

// Replaces bytes [start, end) of the current text of widget `index` with `insert`, in the text
// being edited (made from the record's at the first change), collapses the selection behind the
// insertion (onto the end of the text for an edit that selects all on focus), asks for a repaint
// and calls the change callback. Offsets are clamped to the text; the caller snaps them.
std::optional<Msg> replace_edit(EditSurface& surface, WidgetIndex index, size_t start, size_t end,
                                std::string_view insert);

// What the pointer commands and the context menu need of one text edit.
struct TextEditSnapshot {
    std::string_view text;  // the text being edited, else the record's; valid until either changes
    Rect rect{};
    std::optional<Length> text_size{};
    bool password = false;
    bool multiline = false;  // the record's layout flag
    bool select_all_on_focus = false;
    TextAlign align = TextAlign::Start;
    std::optional<bool> reveal{};
};
// None unless the record with that index is a text edit.
std::optional<TextEditSnapshot> text_edit_snapshot(const EditSurface& surface, WidgetIndex index);
// The edit laid out as its painter lays it out.
TextEditLayout text_edit_layout(const TextEditSnapshot& edit) noexcept;

// The focused edit's selected text; none when nothing is selected.
std::optional<std::string> selected_text(const EditSurface& surface);

// Removes the focused edit's selection and collapses caret and anchor onto its start (the end of
// the text for an edit that selects all on focus); the new text, sharing the edit's storage (let
// it go before the next change, which would copy it otherwise), or none when nothing was
// selected. Calls no change callback: the caller does.
std::optional<WipedText> delete_selection(EditSurface& surface);

// Replaces the selection with `text` at the caret and moves the caret behind it; calls the
// change callback. A single-line field takes the text without line breaks and control
// characters, since it could not show them. Nothing without a focus.
std::optional<Msg> insert_text(EditSurface& surface, std::string_view text);

// Takes the selection out: the cut text for the clipboard and the change callback's message.
// A password edit keeps its text: its selection never leaves it, so a cut would only destroy it.
struct CutResult {
    std::optional<std::string> clipboard;
    std::optional<Msg> message;
};
CutResult cut_selection(EditSurface& surface);

// The caret the painter lays the text edit `index` out for, which decides its scroll: the stored
// one, 0 without one.
size_t painted_caret(const TextEditState& edits, WidgetIndex index) noexcept;

// The byte index of the character drawn at (x, y) in the text edit `index`, as its painter lays
// it out for `shown_caret` (which decides the scroll; the stored caret when none): a press reads
// the field as the last paint showed it, before the focus it takes moves the caret. None for
// another kind of record or before the surface's first paint.
std::optional<size_t> text_edit_index_under(const EditSurface& surface, WidgetIndex index, float x, float y,
                                            std::optional<size_t> shown_caret = std::nullopt);

// The pointer commands at point (x, y) in surface pixels, on the character drawn there (for
// `shown_caret`, as text_edit_index_under reads it). An edit that selects all on focus keeps its
// caret and selection under the pointer.
void place_caret_at(EditSurface& surface, WidgetIndex index, float x, float y,
                    std::optional<size_t> shown_caret = std::nullopt);
void extend_selection_to(EditSurface& surface, WidgetIndex index, float x, float y);
void select_word_at(EditSurface& surface, WidgetIndex index, float x, float y,
                    std::optional<size_t> shown_caret = std::nullopt);

// The word around byte `index`: the run of letters, numbers and underscores on both sides of it;
// (index, index) when neither neighbour is one.
std::pair<size_t, size_t> word_range_at(std::string_view text, size_t index);

// One change of the input method, in the order its protocol fixes: `before` bytes before the
// selection (the caret when nothing is selected) and `after` bytes after it are deleted, each
// widened to whole characters, then `commit` (as insert_text takes it) replaces the selection,
// with the caret behind it. A composition that starts takes the selected text away too, as it
// would in GTK or Qt; otherwise the selection stays over the same text.
struct InputMethodEdit {
    size_t before = 0, after = 0;
    std::string_view commit{};
    bool composing = false;  // the change leaves a composition at the caret
};
// Calls no change callback: gives the edit whose callback is due, none when nothing changed or
// nothing has the focus.
std::optional<WidgetIndex> input_method_edit(EditSurface& surface, const InputMethodEdit& change);

// Calls the change callback of text edit `index` with its current text.
std::optional<Msg> notify_text_edit(const EditSurface& surface, WidgetIndex index);

// What moving the focus meant for text edits.
struct FocusChange {
    bool from_edit = false;  // the widget that had the focus is a text edit
    bool to_edit = false;    // the widget that gets it is one
    bool password = false;   // that of the text edit that gets it
    bool moved = false;      // another widget (or none) has the focus now
    bool repaint = false;    // the surface shows something else: also set in the EditSurface
};
// Moves the surface's focus to `widget`: the text being edited in a widget that loses the focus
// is dropped, and a text edit that gets it (again) has its caret at the end, its whole text
// selected when it selects all on focus. Repaints unless the focus stays on a widget that is not
// a text edit, which changes nothing shown.
FocusChange move_focus(EditSurface& surface, std::optional<WidgetIndex> widget);

// Calls the text edit's change callback with `text`; none when the kind is not a text edit or it
// has no callback.
std::optional<Msg> emit_text_changed(const WidgetKind& kind, const WipedText& text);

}  // namespace tovik
