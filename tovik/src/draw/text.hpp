#pragma once
// Line breaking and painting of the two text leaves, Element::Text and Element::RichText.
// Measuring (layout/measure.hpp) and painting break lines with the same functions, so the height
// a text element is given always holds the lines it paints. Nothing is cached here: the canvas's
// per-thread shape cache makes measuring the same words again cheap.
//
// Widths are canvas pixels as Canvas::measure_text gives them; font sizes are logical (an
// element's size resolved as a text length) and the canvas multiplies them by its scale.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas.hpp"
#include "widget/element.hpp"

namespace tovik {

// The font and vertical metrics of one text element, shared by its measuring and its painting.
struct TextStyle {
    float size = 0.0f;   // logical
    ShapingFont font;    // the element's theme font, or the primary font when none matches;
                         // null when the element names none, so each character picks its own
    float ascent = 0.0f;        // canvas pixels, from the primary font
    float line_advance = 0.0f;  // canvas pixels, before a Text's line-height factor
};

// The size resolved as a text length; ascent and line advance from the primary font's line
// metrics at size × scale, or 0.8 and 1 times that pixel size when it has none.
TextStyle text_style(const Canvas& canvas, const Length& size, const std::optional<FontSpec>& font);

// Greedy line breaking at White_Space: each line is its words joined by one space; a word wider
// than `max_width` stands alone and overflows. Line feeds break nothing. Always at least one line;
// an empty text or a `max_width` of 0 or less gives the text unchanged as the one line.
std::vector<std::string> layout_text_lines(const Canvas& canvas, std::string_view text, float size,
                                           const ShapingFont& font, float max_width);

// Paints a Text in `rect`: wrapped or on one line (cut with "..." when `ellipsis` asks), each
// line aligned on its own, up to 4 pixels in from the edge it is aligned to.
void draw_text_element(const Element::Text& text, Canvas& canvas, Rect rect);
// One line in the element's colour and size, pen at x on the baseline.
void draw_text_line(const Element::Text& text, Canvas& canvas, std::string_view line, const ShapingFont& font,
                    float x, float baseline);

// One laid-out line of rich text.
struct RichLine {
    std::string text;  // its words joined by single spaces
    // One byte offset into the source per character of `text`, plus the end offset of the last
    // word (0 for an empty line). A joining space maps to the start of the word after it.
    std::vector<size_t> source_map;
};

// A word of the source text, bytes [start, end).
struct ByteRange {
    size_t start = 0;
    size_t end = 0;

    bool operator==(const ByteRange&) const = default;
};

// Breaks at White_Space, and after every line feed (several in a row make one break; one before
// the first or after the last word makes none). A `max_width` of 0 or less breaks only at line
// feeds. Always at least one line.
std::vector<RichLine> rich_text_layout(std::string_view text, const Canvas& canvas, const ShapingFont& font,
                                       float size, float max_width);

// Appends the line made of `words` (ranges of `source`) to `out` and empties `words`.
void push_rich_line(std::string_view source, std::vector<ByteRange>& words, std::vector<RichLine>& out);

// The part of a line that shows bytes [start, end) of the source: from its first such character
// to the end of its last, with what lies between.
struct RichPiece {
    size_t offset = 0;  // in the line's text
    std::string text;
};
std::optional<RichPiece> rich_line_piece(const RichLine& line, size_t start, size_t end);

// Paints a RichText in `rect`: every line in the text colour, then each link's piece over it in
// the link colour with a 1-pixel underline 2 pixels below the baseline.
void draw_rich_text(const Element::RichText& rich, Canvas& canvas, Rect rect);

// `text` measured at the element's size in `font`.
float text_element_width(const Element::RichText& rich, std::string_view text, const Canvas& canvas,
                         const ShapingFont& font);

// Where each link's pieces lie when the element is painted in `rect`: one box per piece, a line
// advance tall, in line order and then link order. `link` indexes the element's links.
struct RichLinkBox {
    size_t link = 0;
    Rect box;
};
std::vector<RichLinkBox> rich_text_link_boxes(const Element::RichText& rich, const Canvas& canvas, Rect rect);

}  // namespace tovik
