#pragma once
// Text-edit geometry and painting. The painter and the editing commands share every operation
// here, so a caret placed by a click lands where the painter draws it: the same masking, the
// same room for the reveal toggle, the same scroll and alignment.
//
// Positions are byte indexes into UTF-8 text. Every caret and anchor is clamped to the text and
// snapped down to a character boundary wherever it is read, since an application may rewrite the
// text under a stored caret. A masked text is shown and measured as one bullet (U+2022) per
// character. Font sizes are logical; widths are canvas pixels.
//
// Single-line fields (and every masked one) draw at the element's text size; a long unmasked
// single line is measured and drawn by chunks of a few hundred bytes, each shaped on its own, so
// that a key and a paint shape only what changed or shows. Multi-line fields
// at 16 with lines 22.4 pixels apart, the first line's top 12 pixels below the field's, and scroll
// vertically so that the caret's line is visible.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas.hpp"
#include "draw/text.hpp"
#include "draw/visual_lines.hpp"
#include "theme/snapshot.hpp"
#include "widget/element.hpp"
#include "widget/look.hpp"

namespace tovik {

// What the geometry needs of one text edit: the element's fields, or a widget record's copy.
struct TextEditLayout {
    Rect rect{};
    std::optional<Length> text_size{};  // single-line only; text 16 when none
    TextAlign align = TextAlign::Start;
    bool multiline = false;      // laid out on several lines (never when masked)
    bool masked = false;         // shown as bullets
    bool reveal_toggle = false;  // room is kept at the right end for the reveal icon
    bool password = false;       // its text is wrapped afresh each time and never kept

    static TextEditLayout of(const Element::TextEdit& edit, Rect rect) noexcept;
};

// The constants of the multi-line layout.
inline constexpr float MULTILINE_FONT_SIZE = 16.0f;
inline constexpr float MULTILINE_LINE_HEIGHT = 22.4f;

// Greedy wrap at `max_width` (taken as at least 1), characters measured one at a time: a line
// breaks after its last space or tab, or before the character that overflows when it has none,
// and the first character of a line is always taken. Line feeds end lines; a text ending in one
// has an empty last line. Always at least one line. Results are kept per thread by text, width,
// size and canvas scale, so a large text costs its wrap once and not at every paint and caret
// move; the text of an edit that changed is wrapped from its last wrap, again only from a line
// or two before the change up to where the old lines start again, in the kept lines themselves
// once nothing else holds them, so a key in a long text costs a few lines (those after them are
// moved as they are read: draw/visual_lines.hpp). The text is copied there (a password's must
// not come here) unless `kept` is its storage, which is then shared: a view of it is found by its
// address, and a text changed from it learns what changed without comparing the two.
std::shared_ptr<const VisualLines> wrap_lines(const Canvas& canvas, std::string_view text, float max_width, float size,
                                              const WipedText* kept = nullptr);
// Forgets every kept wrap of this thread (the benchmark measures the cost without them), and the
// chunks of long single lines.
void clear_wrap_cache() noexcept;
// The bytes of text that this thread's kept wraps and chunks hold.
size_t kept_wrap_bytes() noexcept;
// How many wraps this thread keeps.
size_t kept_wraps() noexcept;

// The character boundary of line [start, end) nearest to `x` pixels from the line's start: the
// index before the first character whose half width, added to the widths before it, passes x.
size_t index_at_x(const Canvas& canvas, std::string_view text, size_t start, size_t end, bool masked, float x,
                  float size);

// The horizontal scroll of a single-line text in `rect` that keeps the caret visible: none while
// the text fits or the caret is in the inner width's first half; the text's end 4 pixels inside
// the right edge when the caret is near the end; else the caret centred.
float single_line_scroll(const Canvas& canvas, Rect rect, std::string_view text, size_t caret, bool masked,
                         float size);
// Where a single-line text starts within the inner width; 0 for start alignment and for a text
// that does not fit.
float single_line_align_offset(const Canvas& canvas, Rect rect, std::string_view text, bool masked, TextAlign align,
                               float size);

// The font size a single-line field draws at.
float single_line_font_size(const Canvas& canvas, const std::optional<Length>& text_size) noexcept;

// The byte index under the point (px, py); `caret` gives the single-line scroll and the
// multi-line field's first visible line, as the painter computes them.
size_t text_edit_index_at(const Canvas& canvas, const TextEditLayout& layout, std::string_view text, float px,
                          float py, size_t caret);

// The visual-line operations behind Up, Down, Home and End, always on the multi-line wrap of the
// layout's rectangle (width − 40, size 16). A caret on the boundary of two wrapped lines belongs
// to the earlier one. Up and down keep the caret's x; none on the first and last line.
std::optional<size_t> caret_line_up(const Canvas& canvas, const TextEditLayout& layout, std::string_view text,
                                    size_t caret);
std::optional<size_t> caret_line_down(const Canvas& canvas, const TextEditLayout& layout, std::string_view text,
                                      size_t caret);
size_t visual_line_start(const Canvas& canvas, const TextEditLayout& layout, std::string_view text, size_t caret);
size_t visual_line_end(const Canvas& canvas, const TextEditLayout& layout, std::string_view text, size_t caret);

// The input method's composition, shown at the caret of the focused edit until it commits: not
// part of the edit's text. `cursor` is a byte offset into the text, none when the input method
// hides its cursor.
struct Preedit {
    std::string text;  // valid UTF-8
    std::optional<size_t> cursor{};
    bool operator==(const Preedit&) const = default;
};

// Paints the field in `rect` showing `text` (the element's, or the one being edited), with the
// caret and the selection when focused. A `preedit` of a focused unmasked field is drawn
// underlined at the caret, the text after it moved along, with the caret at the preedit's cursor
// (none while it hides it) in view and no selection shown; it is ignored otherwise. Returns the
// caret's rectangle when focused, drawn or not (at the preedit's end while its cursor is
// hidden): where an input method puts its candidates.
//
// A multi-line field that is no password field tells `rows`, where given, the look of each row
// it shows (every row of its height, those past the text's end too, so that two paints of a
// field of one size tell as many): the row's text, selection, underline and caret, over the band
// they may reach, cut to the field's clip. A key that changes a line or two changes the looks of
// those rows alone, which is all of the field a repaint then needs.
std::optional<Rect> draw_text_edit(const Element::TextEdit& edit, const WipedText& text, Canvas& canvas, Rect rect,
                                   bool focused, size_t caret, size_t anchor, const ThemeSnapshot& theme,
                                   const Preedit* preedit = nullptr, std::vector<DrawnLook>* rows = nullptr);

}  // namespace tovik
