#include "draw/text_edit.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "draw/paint.hpp"
#include "platform/num.hpp"
#include "platform/utf8.hpp"
#include "theme/assets.hpp"

namespace tovik {
namespace {

constexpr std::string_view BULLET = "\u2022";
constexpr float PADDING = 20.0f;       // text starts this far in
constexpr float CLIP_INSET = 10.0f;    // the clip starts this far in
constexpr float REVEAL_ROOM = 28.0f;   // kept at the right end for the reveal toggle
constexpr float REVEAL_ICON = 20.0f;
constexpr float TOP_PADDING = 12.0f;   // multi-line: the first line's top below the field's
constexpr float CARET_WIDTH = 2.0f;

size_t char_length(std::string_view text, size_t at) noexcept {
    const auto decoded = platform::decode_utf8(text.substr(at));
    return decoded ? decoded->length : 1;
}

// `index` clamped to the text and snapped down to the start of its character.
size_t snap(std::string_view text, size_t index) noexcept {
    return platform::floor_char_boundary(text, std::min(index, text.size()));
}

size_t char_count(std::string_view text) noexcept {
    size_t count = 0;
    platform::for_each_char(text, [&](char32_t, std::string_view) { ++count; });
    return count;
}

std::string bullets(size_t count) {
    std::string out;
    out.reserve(count * BULLET.size());
    for (size_t i = 0; i < count; ++i) out += BULLET;
    return out;
}

// What the field shows for `text`.
std::string shown(std::string_view text, bool masked) { return masked ? bullets(char_count(text)) : std::string(text); }

// The width of bytes [from, to) as shown.
float span_width(const Canvas& canvas, std::string_view text, size_t from, size_t to, bool masked, float size) {
    if (to <= from) return 0.0f;
    return canvas.measure_text(shown(text.substr(from, to - from), masked), size);
}

float inner_width(Rect rect, float size) noexcept { return std::fmax(rect.width - 40.0f, size); }

// The rectangle the scroll and the alignment are computed for: the field less the toggle's room.
Rect text_room(const TextEditLayout& layout) noexcept {
    if (!layout.reveal_toggle) return layout.rect;
    Rect r = layout.rect;
    r.width = std::fmax(r.width - REVEAL_ROOM, 40.0f);
    return r;
}

// The multi-line arrangement for one caret: its wrap, the caret's line and the first line shown.
struct Rows {
    std::shared_ptr<const std::vector<VisualLine>> lines;
    size_t caret_line = 0;
    size_t first = 0;
    size_t visible = 1;
};

float multiline_wrap_width(Rect rect) noexcept { return std::fmax(rect.width - 40.0f, 16.0f); }

size_t visible_rows(Rect rect) noexcept {
    // A thousandth of a row of slack: a field measured n rows tall (n × 22.4 + 24 in float) must
    // show n rows, and for some n the quotient falls just short of n.
    const float rows =
        std::floor(std::fmax(rect.height - 24.0f, MULTILINE_LINE_HEIGHT) / MULTILINE_LINE_HEIGHT + 0.001f);
    return std::max(saturating_cast<size_t>(rows), size_t{1});
}

// The first line holding the caret; on the boundary of two lines that is the earlier one.
size_t line_of(const std::vector<VisualLine>& lines, size_t caret) noexcept {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].start <= caret && caret <= lines[i].end) return i;
    return lines.size() - 1;
}

Rows multiline_rows(const Canvas& canvas, Rect rect, std::string_view text, size_t caret) {
    Rows rows{.lines = wrap_lines(canvas, text, multiline_wrap_width(rect), MULTILINE_FONT_SIZE)};
    const size_t n = rows.lines->size();
    rows.caret_line = line_of(*rows.lines, snap(text, caret));
    rows.visible = visible_rows(rect);
    if (rows.caret_line >= rows.visible)
        rows.first = std::min(rows.caret_line - rows.visible + 1, n > rows.visible ? n - rows.visible : 0);
    return rows;
}

std::optional<size_t> caret_line_step(const Canvas& canvas, Rect rect, std::string_view text, size_t caret,
                                      bool down) {
    const Rows rows = multiline_rows(canvas, rect, text, caret);
    const std::vector<VisualLine>& lines = *rows.lines;
    if (down ? rows.caret_line + 1 >= lines.size() : rows.caret_line == 0) return std::nullopt;
    const VisualLine& line = lines[rows.caret_line];
    const float x = span_width(canvas, text, line.start, snap(text, caret), false, MULTILINE_FONT_SIZE);
    const VisualLine& next = lines[down ? rows.caret_line + 1 : rows.caret_line - 1];
    return index_at_x(canvas, text, next.start, next.end, false, x, MULTILINE_FONT_SIZE);
}

std::vector<VisualLine> wrap_uncached(const Canvas& canvas, std::string_view text, float max_width, float size) {
    if (text.empty()) return {{0, 0}};
    std::vector<VisualLine> lines;
    size_t piece = 0;
    while (true) {
        const size_t feed = text.find('\n', piece);
        const size_t end = feed == std::string_view::npos ? text.size() : feed;
        if (piece == end) lines.push_back({piece, piece});
        size_t p = piece;
        while (p < end) {
            float total = 0.0f;
            size_t line_end = end;
            size_t after_blank = std::string_view::npos;
            for (size_t i = p; i < end;) {
                const size_t length = std::min(char_length(text, i), end - i);
                const float w = canvas.measure_text(text.substr(i, length), size);
                if (i != p && total + w > max_width) {
                    line_end = after_blank != std::string_view::npos ? after_blank : i;
                    break;
                }
                total += w;
                if (text[i] == ' ' || text[i] == '\t') after_blank = i + length;
                i += length;
            }
            lines.push_back({p, line_end});
            p = line_end;
        }
        if (feed == std::string_view::npos) break;
        piece = feed + 1;
    }
    return lines;
}

struct WrapKey {
    std::string text;
    float max_width = 0.0f;
    float size = 0.0f;
    float scale = 0.0f;
    const void* font = nullptr;  // the canvas's primary font, which measures

    bool matches(std::string_view t, float w, float s, float sc, const void* f) const noexcept {
        return max_width == w && size == s && scale == sc && font == f && text == t;
    }
};

struct WrapCache {
    static constexpr size_t CAPACITY = 16;
    // Most recently used last.
    std::vector<std::pair<WrapKey, std::shared_ptr<const std::vector<VisualLine>>>> entries;
};

WrapCache& wrap_cache() noexcept {
    thread_local WrapCache cache;
    return cache;
}

}  // namespace

TextEditLayout TextEditLayout::of(const Element::TextEdit& edit, Rect rect) noexcept {
    return {.rect = rect,
            .text_size = edit.text_size,
            .align = edit.align,
            .multiline = edit.multiline && !edit.masked(),
            .masked = edit.masked(),
            .reveal_toggle = edit.reveal.has_value()};
}

std::shared_ptr<const std::vector<VisualLine>> wrap_lines(const Canvas& canvas, std::string_view text,
                                                          float max_width, float size) {
    const float width = std::fmax(max_width, 1.0f);
    const void* font = canvas.primary_font().get();
    auto& entries = wrap_cache().entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it->first.matches(text, width, size, canvas.scale(), font)) continue;
        std::rotate(it, it + 1, entries.end());
        return entries.back().second;
    }
    auto lines = std::make_shared<const std::vector<VisualLine>>(wrap_uncached(canvas, text, width, size));
    if (entries.size() >= WrapCache::CAPACITY) entries.erase(entries.begin());
    entries.emplace_back(WrapKey{std::string(text), width, size, canvas.scale(), font}, lines);
    return lines;
}

void clear_wrap_cache() noexcept { wrap_cache().entries.clear(); }

size_t index_at_x(const Canvas& canvas, std::string_view text, size_t start, size_t end, bool masked, float x,
                  float size) {
    start = snap(text, start);
    end = std::max(snap(text, end), start);
    if (!(x > 0.0f)) return start;
    const float bullet = masked ? canvas.measure_text(BULLET, size) : 0.0f;
    float sum = 0.0f;
    for (size_t i = start; i < end;) {
        const size_t length = std::min(char_length(text, i), end - i);
        const float w = masked ? bullet : canvas.measure_text(text.substr(i, length), size);
        if (sum + w / 2.0f > x) return i;
        sum += w;
        i += length;
    }
    return end;
}

float single_line_scroll(const Canvas& canvas, Rect rect, std::string_view text, size_t caret, bool masked,
                         float size) {
    const float inner = inner_width(rect, size);
    const float total = span_width(canvas, text, 0, text.size(), masked, size);
    if (total <= inner) return 0.0f;
    const float before = span_width(canvas, text, 0, snap(text, caret), masked, size);
    if (before <= inner / 2.0f) return 0.0f;
    if (inner / 2.0f >= std::fmax(total - before, 0.0f)) return std::fmax(total - inner + 4.0f, 0.0f);
    return before - inner / 2.0f;
}

float single_line_align_offset(const Canvas& canvas, Rect rect, std::string_view text, bool masked, TextAlign align,
                               float size) {
    if (align == TextAlign::Start) return 0.0f;
    const float inner = inner_width(rect, size);
    const float width = span_width(canvas, text, 0, text.size(), masked, size);
    if (width >= inner) return 0.0f;
    return align == TextAlign::End ? inner - width : (inner - width) / 2.0f;
}

float single_line_font_size(const Canvas& canvas, const std::optional<Length>& text_size) noexcept {
    return text_size ? canvas.resolve_text_length(*text_size) : canvas.responsive_text_px(16.0f);
}

size_t text_edit_index_at(const Canvas& canvas, const TextEditLayout& layout, std::string_view text, float px,
                          float py, size_t caret) {
    if (text.empty()) return 0;
    const Rect& r = layout.rect;
    if (!layout.multiline || layout.masked) {
        const float size = single_line_font_size(canvas, layout.text_size);
        const Rect room = text_room(layout);
        const float x = px - r.x - PADDING -
                        single_line_align_offset(canvas, room, text, layout.masked, layout.align, size) +
                        single_line_scroll(canvas, room, text, caret, layout.masked, size);
        return index_at_x(canvas, text, 0, text.size(), layout.masked, x, size);
    }
    const Rows rows = multiline_rows(canvas, r, text, caret);
    const std::vector<VisualLine>& lines = *rows.lines;
    const float row = std::floor(std::fmax((py - r.y - TOP_PADDING) / MULTILINE_LINE_HEIGHT, 0.0f));
    const size_t at = std::min(rows.first + saturating_cast<size_t>(row), lines.size() - 1);
    return index_at_x(canvas, text, lines[at].start, lines[at].end, false, px - r.x - PADDING, MULTILINE_FONT_SIZE);
}

std::optional<size_t> caret_line_up(const Canvas& canvas, Rect rect, std::string_view text, size_t caret) {
    return caret_line_step(canvas, rect, text, caret, false);
}

std::optional<size_t> caret_line_down(const Canvas& canvas, Rect rect, std::string_view text, size_t caret) {
    return caret_line_step(canvas, rect, text, caret, true);
}

size_t visual_line_start(const Canvas& canvas, Rect rect, std::string_view text, size_t caret) {
    const Rows rows = multiline_rows(canvas, rect, text, caret);
    return (*rows.lines)[rows.caret_line].start;
}

size_t visual_line_end(const Canvas& canvas, Rect rect, std::string_view text, size_t caret) {
    const Rows rows = multiline_rows(canvas, rect, text, caret);
    return (*rows.lines)[rows.caret_line].end;
}

namespace {

struct EditPainter {
    const Element::TextEdit& edit;
    std::string_view text;
    Canvas& canvas;
    Rect r;
    bool focused;
    size_t caret;
    size_t anchor;
    const ThemeSnapshot& theme;
    const Palette& palette = theme.palette();

    void frame(float radius) const {
        canvas.fill_rounded_rect(r, palette.surface_alt, CornerRadii::all(radius));
        if (focused)
            canvas.stroke_rounded_rect(r, palette.text_primary, CornerRadii::all(radius), 2.0f);
        else
            canvas.stroke_rounded_rect(r, palette.divider, CornerRadii::all(radius), 1.5f);
    }
    // The selection as ordered, snapped byte indexes; none when empty or not focused.
    std::optional<std::pair<size_t, size_t>> selection() const {
        if (!focused) return std::nullopt;
        const size_t a = snap(text, anchor), c = snap(text, caret);
        if (a == c) return std::nullopt;
        return std::pair{std::min(a, c), std::max(a, c)};
    }
    Color selection_color() const { return with_alpha(palette.accent, 0.35f); }

    void single_line() const {
        const TextEditLayout layout = TextEditLayout::of(edit, r);
        const bool masked = layout.masked;
        if (!edit.frameless) frame(100.0f);
        const float size = single_line_font_size(canvas, edit.text_size);
        const float px_size = size * canvas.scale();
        const Rect room = text_room(layout);
        const float reserve = layout.reveal_toggle ? REVEAL_ROOM : 0.0f;
        const float ox = r.x + PADDING + single_line_align_offset(canvas, room, text, masked, edit.align, size) -
                         single_line_scroll(canvas, room, text, caret, masked, size);
        const float baseline = r.y + (r.height + px_size) / 2.0f - 2.0f;
        const Rect clip{r.x + CLIP_INSET, r.y, std::fmax(r.width - 20.0f - reserve, 0.0f), r.height};
        draw_clipped(canvas, clip, [&] {
            if (const auto sel = selection()) {
                const float from = ox + span_width(canvas, text, 0, sel->first, masked, size);
                const float width = span_width(canvas, text, sel->first, sel->second, masked, size);
                canvas.fill_rounded_rect({from, r.y + 6.0f, width, r.height - 12.0f}, selection_color(),
                                         CornerRadii::all(2.0f));
            }
            if (text.empty()) {
                const float offset = single_line_align_offset(canvas, room, edit.placeholder, false, edit.align, size);
                canvas.draw_text(edit.placeholder, palette.text_secondary, r.x + PADDING + offset, baseline, size);
            } else {
                canvas.draw_text(shown(text, masked), palette.text_primary, ox, baseline, size);
            }
            if (focused) {
                const float at = ox + span_width(canvas, text, 0, snap(text, caret), masked, size);
                canvas.fill_rounded_rect({at, r.y + (r.height - (px_size + 4.0f)) / 2.0f, CARET_WIDTH, px_size + 4.0f},
                                         palette.text_primary, CornerRadii::all(0.0f));
            }
        });
        if (edit.reveal) reveal_toggle(*edit.reveal);
    }

    void reveal_toggle(bool revealed) const {
        const auto icon = theme.icon(revealed ? "actions/invisible" : "actions/visible",
                                     static_cast<uint32_t>(REVEAL_ICON));
        if (!icon) return;
        const float w = static_cast<float>(icon->width()), h = static_cast<float>(icon->height());
        const float a = std::fmin(r.width, 38.0f);
        const Rect at{std::round(r.x + r.width - a + (a - w) / 2.0f), std::round(r.y + (r.height - h) / 2.0f), w, h};
        canvas.draw_image_data(tint_icon(icon->pixels(), palette.text_secondary), icon->width(), icon->height(), at,
                               1.0f);
    }

    void multi_line() const {
        frame(12.0f);
        const Rows rows = multiline_rows(canvas, r, text, caret);
        const std::vector<VisualLine>& lines = *rows.lines;
        const Rect clip{r.x + CLIP_INSET, r.y + 6.0f, std::fmax(r.width - 20.0f, 0.0f), std::fmax(r.height - 12.0f, 0.0f)};
        const float x = r.x + PADDING;
        const auto top_of = [&](size_t k) { return r.y + TOP_PADDING + MULTILINE_LINE_HEIGHT * static_cast<float>(k); };
        const auto width = [&](size_t from, size_t to) {
            return span_width(canvas, text, from, to, false, MULTILINE_FONT_SIZE);
        };
        draw_clipped(canvas, clip, [&] {
            if (const auto sel = selection()) {
                for (size_t k = 0; rows.first + k < lines.size() && !(top_of(k) > r.y + r.height - 12.0f); ++k) {
                    const VisualLine& line = lines[rows.first + k];
                    const size_t from = std::max(line.start, sel->first), to = std::min(line.end, sel->second);
                    if (from >= to) continue;
                    canvas.fill_rounded_rect({x + width(line.start, from), top_of(k), std::fmax(width(from, to), 4.0f),
                                              MULTILINE_LINE_HEIGHT},
                                             selection_color(), CornerRadii::all(2.0f));
                }
            }
            if (text.empty()) {
                canvas.draw_text(edit.placeholder, palette.text_secondary, x, r.y + 28.0f, MULTILINE_FONT_SIZE);
            } else {
                for (size_t k = 0; rows.first + k < lines.size(); ++k) {
                    const float baseline = r.y + 28.0f + MULTILINE_LINE_HEIGHT * static_cast<float>(k);
                    if (baseline > r.y + r.height - 12.0f + MULTILINE_LINE_HEIGHT) break;
                    const VisualLine& line = lines[rows.first + k];
                    canvas.draw_text(text.substr(line.start, line.end - line.start), palette.text_primary, x, baseline,
                                     MULTILINE_FONT_SIZE);
                }
            }
            if (focused) {
                const VisualLine& line = lines[rows.caret_line];
                const size_t shown_rows = rows.caret_line > rows.first ? rows.caret_line - rows.first : 0;
                canvas.fill_rounded_rect({x + width(line.start, snap(text, caret)), top_of(shown_rows) + 2.0f,
                                          CARET_WIDTH, 20.0f},
                                         palette.text_primary, CornerRadii::all(0.0f));
            }
        });
    }
};

}  // namespace

void draw_text_edit(const Element::TextEdit& edit, std::string_view text, Canvas& canvas, Rect rect, bool focused,
                    size_t caret, size_t anchor, const ThemeSnapshot& theme) {
    const EditPainter painter{edit, text, canvas, rect, focused, caret, anchor, theme};
    if (edit.multiline && !edit.masked())
        painter.multi_line();
    else
        painter.single_line();
}

}  // namespace tovik
