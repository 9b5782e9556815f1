/*
 * Lays out and paints plain and rich text elements. `text_style` first settles the size, font and
 * line metrics; the text is then broken into lines, and each line is drawn from its baseline. Rich
 * text also keeps, for each drawn character, its byte offset in the source, since wrapping changes
 * the spacing while links are given as source ranges. Drawing links and reporting their boxes both
 * go through `for_each_link_piece`, so what is painted and what can be hit stay together as long
 * as both get the same canvas state and rectangle.
 */
#include "draw/text.hpp"

#include <cmath>
#include <cstdint>

#include "platform/utf8.hpp"

namespace tovik {
namespace {

constexpr std::string_view ELLIPSIS = "...";

// Where a line of width `width` starts in `rect`: up to 4 pixels in from the edge it is aligned
// to, none when it is centred or fills the rectangle.
float aligned_x(TextAlign align, Rect rect, float width) noexcept {
    // A line wider than the rectangle counts as having no free space. Start and Center then begin
    // at the left edge, while End keeps the right edge and runs out to the left.
    const float free = std::fmax(rect.width - width, 0.0f);
    // In a width of 100, a line of 60 starts at 4, 20 or 36 for Start, Center or End; a line of 98
    // has an inset of only 2, so End starts it at 0.
    const float inset = std::fmin(free, 4.0f);
    switch (align) {
    case TextAlign::Center: return rect.x + free / 2.0f;
    case TextAlign::End: return rect.x + rect.width - width - inset;
    case TextAlign::Start: break;
    }
    return rect.x + inset;
}

// The longest prefix whose glyph advances in one font (no per-character fallback) leave room
// for "..." in `max_width`, followed by "...".
std::string ellipsize(const Canvas& canvas, std::string_view text, const TextStyle& style, float max_width) {
    const float room = max_width - canvas.measure_text(ELLIPSIS, style.size, style.font);
    // When not even the dots fit they are returned all the same, so the result can be wider than
    // `max_width`.
    if (room <= 0.0f) return std::string(ELLIPSIS);
    const Font& font = style.font ? *style.font : *canvas.primary_font();
    // The advances are added up in canvas pixels, the unit of `room`, so the logical size has to
    // be scaled here.
    const float px = style.size * canvas.scale();
    size_t kept = 0;
    float sum = 0.0f;
    bool full = false;
    platform::for_each_char(text, [&](char32_t c, std::string_view bytes) {
        // The walk goes on to the end of the text, so this flag keeps a narrow character from
        // being counted after a wide one has failed to fit.
        if (full) return;
        // With room for 25 and advances of 10, two characters are kept and the third, reaching 30,
        // is not. Counting whole characters' bytes means the cut never splits one.
        sum += font.char_advance(c, px);
        if (sum > room)
            full = true;
        else
            kept += bytes.size();
    });
    std::string out(text.substr(0, kept));
    out += ELLIPSIS;
    return out;
}

// The words of a rich text and the word counts after which a line feed breaks the line.
struct RichWords {
    // Byte ranges in the source, without the white space around them.
    std::vector<ByteRange> words;
    std::vector<bool> break_after;  // by word count, 0 to words.size()
};

// For "a b\nc" the words are 0-1, 2-3 and 4-5, and only `break_after[2]` is set. Line feeds in a
// row record the same count, so they make one break and no blank line.
RichWords rich_words(std::string_view text) {
    RichWords out;
    std::vector<size_t> breaks;
    // Zero cannot stand for "no word", as a word may start at byte 0.
    constexpr size_t NO_WORD = SIZE_MAX;
    size_t word_start = NO_WORD;
    platform::for_each_char(text, [&](char32_t c, std::string_view bytes) {
        const size_t at = static_cast<size_t>(bytes.data() - text.data());
        if (!platform::is_white_space(c)) {
            if (word_start == NO_WORD) word_start = at;
            return;
        }
        if (word_start != NO_WORD) out.words.push_back({word_start, at});
        word_start = NO_WORD;
        // Comes after the word before the line feed has been added, so the count includes it.
        if (c == U'\n') breaks.push_back(out.words.size());
    });
    // Text that ends without white space still has its last word open.
    if (word_start != NO_WORD) out.words.push_back({word_start, text.size()});
    // One more than the words, because a line feed after the last word records a count equal to
    // `words.size()`.
    out.break_after.assign(out.words.size() + 1, false);
    for (size_t count : breaks) out.break_after[count] = true;
    return out;
}

// Calls `visit(line_index, link_index, piece, x, width)` for every piece of every link of
// a rich text laid out in `rect`, in line order and then link order; x is the piece's pen start.
template <typename Visit>
void for_each_link_piece(const Element::RichText& rich, const Canvas& canvas, Rect rect, const TextStyle& style,
                         const std::vector<RichLine>& lines, Visit&& visit) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const RichLine& line = lines[i];
        for (size_t l = 0; l < rich.links.size(); ++l) {
            // A range that starts or ends inside a character takes that character's start.
            const size_t start = platform::floor_char_boundary(rich.text, rich.links[l].start);
            const size_t end = platform::floor_char_boundary(rich.text, rich.links[l].end);
            // A link that wraps gives one piece on each line it touches, and lines it does not
            // touch are passed over.
            const std::optional<RichPiece> piece = rich_line_piece(line, start, end);
            if (!piece) continue;
            const std::string_view before = std::string_view(line.text).substr(0, piece->offset);
            // The start comes from measuring the line's text before the piece, which relies on
            // lines being drawn from the rectangle's left edge, as `draw_rich_text` does.
            const float x = rect.x + text_element_width(rich, before, canvas, style.font);
            visit(i, l, *piece, x, text_element_width(rich, piece->text, canvas, style.font));
        }
    }
}

}  // namespace

TextStyle text_style(const Canvas& canvas, const Length& size, const std::optional<FontSpec>& font) {
    TextStyle style;
    // `size` stays logical, for `draw_text` and `measure_text` to scale, while `ascent` and
    // `line_advance` are in canvas pixels; don't mix the two.
    style.size = canvas.resolve_text_length(size);
    if (font) style.font = canvas.font_for_family(font->family, font->weight, font->style);
    const float px = style.size * canvas.scale();
    // The metrics are the primary font's even when the element names another font, so the choice
    // of font does not move the baselines.
    if (const std::optional<LineMetrics> metrics = canvas.primary_font()->line_metrics(px)) {
        style.ascent = metrics->ascent;
        style.line_advance = metrics->new_line_size;
    } else {
        // In canvas pixels like the metrics, so text at scale 2 keeps its proportions.
        style.ascent = 0.8f * px;
        // At size 10 and scale 2 this fallback gives an ascent of 16 and an advance of 20.
        style.line_advance = px;
    }
    return style;
}

std::vector<std::string> layout_text_lines(const Canvas& canvas, std::string_view text, float size,
                                           const ShapingFont& font, float max_width) {
    // Without a usable width the text comes back whole, with its white space as it was. Wrapping
    // instead joins words with single spaces, and line feeds do not force a break.
    if (text.empty() || max_width <= 0.0f) return {std::string(text)};
    const float space = canvas.measure_text(" ", size, font);
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    float width = 0.0f;
    // Fills lines greedily. With a limit of 100, a space of 5 and words of 40, 50 and 20, the
    // first two take 95 and the third, which would reach 120, starts a new line. A word wider than
    // the limit is not split and gets a line of its own.
    for (std::string_view word : platform::split_white_space(text)) {
        const float w = canvas.measure_text(word, size, font);
        if (!open) {
            line = word;
            width = w;
            open = true;
        } else if (width + space + w <= max_width) {
            line += ' ';
            line += word;
            width += space + w;
        } else {
            lines.push_back(std::move(line));
            line = word;
            width = w;
        }
    }
    // Only white space: one empty line.
    lines.push_back(std::move(line));
    return lines;
}

void draw_text_line(const Element::Text& text, Canvas& canvas, std::string_view line, const ShapingFont& font,
                    float x, float baseline) {
    // Resolves the size again from the element, so the result equals the size the line was
    // measured at only while the canvas's text scale and related fields are unchanged.
    canvas.draw_text(line, text.color, x, baseline, canvas.resolve_text_length(text.size), font);
}

void draw_text_element(const Element::Text& text, Canvas& canvas, Rect rect) {
    const TextStyle style = text_style(canvas, text.size, text.font);
    const auto place = [&](std::string_view line, float baseline) {
        const float width = canvas.measure_text(line, style.size, style.font);
        draw_text_line(text, canvas, line, style.font, aligned_x(text.align, rect, width), baseline);
    };
    // Wrapping is tested first, so an element with both flags wraps and gets no dots. Lines below
    // the rectangle's bottom are still drawn.
    if (text.wrap) {
        // `line_height` stretches only the distance between lines; the first baseline stays one
        // ascent below the top.
        const float step = style.line_advance * text.line_height;
        const std::vector<std::string> lines = layout_text_lines(canvas, text.text, style.size, style.font, rect.width);
        for (size_t i = 0; i < lines.size(); ++i)
            place(lines[i], rect.y + style.ascent + static_cast<float>(i) * step);
        return;
    }
    // A rectangle without width is not shortened to, so its text is drawn in full.
    if (text.ellipsis && rect.width > 0.0f &&
        canvas.measure_text(text.text, style.size, style.font) > rect.width) {
        place(ellipsize(canvas, text.text, style, rect.width), rect.y + style.ascent);
        return;
    }
    place(text.text, rect.y + style.ascent);
}

std::vector<RichLine> rich_text_layout(std::string_view text, const Canvas& canvas, const ShapingFont& font,
                                       float size, float max_width) {
    // Breaks at line feeds as well as at the width, unlike `layout_text_lines`; a `max_width` of 0
    // or less leaves the line feeds alone to break lines.
    const RichWords scan = rich_words(text);
    const float space = canvas.measure_text(" ", size, font);
    std::vector<RichLine> lines;
    std::vector<ByteRange> line_words;
    float width = 0.0f;
    for (size_t k = 0; k < scan.words.size(); ++k) {
        const ByteRange word = scan.words[k];
        const float w = canvas.measure_text(text.substr(word.start, word.end - word.start), size, font);
        if (line_words.empty()) {
            width = w;
        } else if (max_width > 0.0f && space + width + w > max_width) {
            // Empties `line_words` too, so the push further down makes this word the first of the
            // new line.
            push_rich_line(text, line_words, lines);
            width = w;
        } else {
            width += space + w;
        }
        line_words.push_back(word);
        // The flags are indexed by words already seen, hence k + 1. A line feed ahead of the first
        // word sets entry 0, which is not read, so it adds no empty line.
        if (scan.break_after[k + 1]) {
            push_rich_line(text, line_words, lines);
            width = 0.0f;
        }
    }
    if (!line_words.empty()) push_rich_line(text, line_words, lines);
    // Text without words still gives one empty line, whose map holds just the end entry.
    if (lines.empty()) lines.push_back(RichLine{{}, {0}});
    return lines;
}

void push_rich_line(std::string_view source, std::vector<ByteRange>& words, std::vector<RichLine>& out) {
    RichLine line;
    for (size_t i = 0; i < words.size(); ++i) {
        const ByteRange word = words[i];
        if (i > 0) {
            line.text += ' ';
            // A joining space takes the next word's start as its source, so it falls inside a link
            // exactly when that word's first character does.
            line.source_map.push_back(word.start);
        }
        const std::string_view bytes = source.substr(word.start, word.end - word.start);
        platform::for_each_char(bytes, [&](char32_t, std::string_view c) {
            line.text += c;
            line.source_map.push_back(word.start + static_cast<size_t>(c.data() - bytes.data()));
        });
    }
    // The map ends with one entry more than the line has characters. For the source "ab  cd" the
    // line is "ab cd" and the map is 0, 1, 4, 4, 5, 6.
    line.source_map.push_back(words.empty() ? 0 : words.back().end);
    out.push_back(std::move(line));
    // `rich_text_layout` relies on this to begin the next line.
    words.clear();
}

std::optional<RichPiece> rich_line_piece(const RichLine& line, size_t start, size_t end) {
    std::optional<size_t> first;
    size_t last_end = 0;
    size_t k = 0;
    // `k` counts characters, to index the map, while `at` counts bytes, to cut the text. With the
    // map 0, 1, 4, 4, 5, 6 of "ab cd", the source range 1 to 5 picks "b c" at offset 1.
    platform::for_each_char(line.text, [&](char32_t, std::string_view c) {
        if (k >= line.source_map.size()) return;
        const size_t source = line.source_map[k++];
        // The end is exclusive, so an empty range matches nothing and the function returns none.
        if (source < start || source >= end) return;
        const size_t at = static_cast<size_t>(c.data() - line.text.data());
        if (!first) first = at;
        last_end = at + c.size();
    });
    if (!first) return std::nullopt;
    // Source offsets never decrease along a line, so the matches are neighbours and one slice
    // covers them.
    return RichPiece{*first, line.text.substr(*first, last_end - *first)};
}

void draw_rich_text(const Element::RichText& rich, Canvas& canvas, Rect rect) {
    const TextStyle style = text_style(canvas, rich.size, rich.font);
    const std::vector<RichLine> lines = rich_text_layout(rich.text, canvas, style.font, style.size, rect.width);
    const auto baseline = [&](size_t i) { return rect.y + style.ascent + static_cast<float>(i) * style.line_advance; };
    // The full lines are painted first, links included, so the link pass only has to repaint its
    // own pieces.
    for (size_t i = 0; i < lines.size(); ++i)
        canvas.draw_text(lines[i].text, rich.color, rect.x, baseline(i), style.size, style.font);
    // Links go over the text-colour glyphs, line by line.
    for_each_link_piece(rich, canvas, rect, style, lines,
                        [&](size_t i, size_t, const RichPiece& piece, float x, float width) {
                            const float b = baseline(i);
                            canvas.draw_text(piece.text, rich.link_color, x, b, style.size, style.font);
                            // The underline sits 2 pixels below the baseline and is 1 thick at
                            // every scale.
                            canvas.draw_line(rich.link_color, x, b + 2.0f, x + width, b + 2.0f, 1.0f);
                        });
}

float text_element_width(const Element::RichText& rich, std::string_view text, const Canvas& canvas,
                         const ShapingFont& font) {
    // `font` should be the one `text_style` chose for this element, or the widths would not match
    // the drawn glyphs.
    return canvas.measure_text(text, canvas.resolve_text_length(rich.size), font);
}

std::vector<RichLinkBox> rich_text_link_boxes(const Element::RichText& rich, const Canvas& canvas, Rect rect) {
    std::vector<RichLinkBox> boxes;
    // Skips the whole layout for text without links.
    if (rich.links.empty()) return boxes;
    const TextStyle style = text_style(canvas, rich.size, rich.font);
    const std::vector<RichLine> lines = rich_text_layout(rich.text, canvas, style.font, style.size, rect.width);
    for_each_link_piece(rich, canvas, rect, style, lines,
                        [&](size_t i, size_t link, const RichPiece&, float x, float width) {
                            // Boxes start at the line's top, not its baseline, and are one advance
                            // high, so those of successive lines meet without a gap. A wrapped
                            // link gives several boxes with the same index.
                            const float top = rect.y + static_cast<float>(i) * style.line_advance;
                            boxes.push_back({link, Rect{x, top, width, style.line_advance}});
                        });
    return boxes;
}

}  // namespace tovik
