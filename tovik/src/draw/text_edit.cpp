#include "draw/text_edit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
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
constexpr float BAND_INSET = 6.0f;     // a selection's band starts this far below the top
constexpr float PILL_RADIUS = 100.0f;  // a single-line field's outline: a pill
constexpr float OUTLINE_WIDTH = 2.0f;  // the widest stroke of an outline

// Where a single-line field's text, selection, composition and caret are drawn, `reserve` kept
// for the reveal toggle: a band an em (`em`, canvas pixels) above and below the middle, which
// holds the glyphs, the underline and the caret, cut where it would reach into the pill's round
// ends or over its outline. A field without a frame clips CLIP_INSET in from its sides.
Rect single_line_clip(Rect r, bool framed, float reserve, float em) noexcept {
    if (!framed) return {r.x + CLIP_INSET, r.y, std::fmax(r.width - 2.0f * CLIP_INSET - reserve, 0.0f), r.height};
    const float radius = std::fmax(std::fmin(PILL_RADIUS, 0.5f * std::fmin(r.width, r.height)), 0.0f);
    const float inner = std::fmax(radius - OUTLINE_WIDTH, 0.0f);
    const float reach = std::fmax(std::fmin(0.5f * r.height - BAND_INSET, em), 0.0f);
    const float inset = std::fmax(radius - std::sqrt(std::fmax(inner * inner - reach * reach, 0.0f)), CLIP_INSET);
    return {r.x + inset, r.y + 0.5f * r.height - reach, std::fmax(r.width - 2.0f * inset - reserve, 0.0f), 2.0f * reach};
}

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
    std::shared_ptr<const VisualLines> lines;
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
size_t line_of(const VisualLines& lines, size_t caret) noexcept {
    // Lines are in order, so the first that ends at or after the caret holds it unless the caret
    // sits in a line feed between two lines, which belongs to neither.
    const auto it = std::ranges::partition_point(lines, [&](const VisualLine& l) { return l.end < caret; });
    for (auto at = it; at != lines.end() && (*at).start <= caret; ++at)
        if (caret <= (*at).end) return static_cast<size_t>(at - lines.begin());
    return lines.size() - 1;
}

VisualLines wrap_uncached(const Canvas& canvas, std::string_view text, float max_width, float size);

Rows multiline_rows(const Canvas& canvas, const TextEditLayout& layout, std::string_view text, size_t caret,
                    const WipedText* kept = nullptr) {
    const Rect rect = layout.rect;
    const float width = multiline_wrap_width(rect);
    Rows rows{.lines = layout.password ? std::make_shared<const VisualLines>(
                                             wrap_uncached(canvas, text, width, MULTILINE_FONT_SIZE))
                                       : wrap_lines(canvas, text, width, MULTILINE_FONT_SIZE, kept)};
    const size_t n = rows.lines->size();
    rows.caret_line = line_of(*rows.lines, snap(text, caret));
    rows.visible = visible_rows(rect);
    if (rows.caret_line >= rows.visible)
        rows.first = std::min(rows.caret_line - rows.visible + 1, n > rows.visible ? n - rows.visible : 0);
    return rows;
}

std::optional<size_t> caret_line_step(const Canvas& canvas, const TextEditLayout& layout, std::string_view text,
                                      size_t caret, bool down) {
    const Rows rows = multiline_rows(canvas, layout, text, caret);
    const VisualLines& lines = *rows.lines;
    if (down ? rows.caret_line + 1 >= lines.size() : rows.caret_line == 0) return std::nullopt;
    const VisualLine line = lines[rows.caret_line];
    const float x = span_width(canvas, text, line.start, snap(text, caret), false, MULTILINE_FONT_SIZE);
    const VisualLine next = lines[down ? rows.caret_line + 1 : rows.caret_line - 1];
    return index_at_x(canvas, text, next.start, next.end, false, x, MULTILINE_FONT_SIZE);
}

// Widths of single characters as the canvas measures them, the ASCII ones remembered: a wrap
// measures every character it passes, and most are ASCII.
class CharWidths {
public:
    CharWidths(const Canvas& canvas, float size) noexcept : m_canvas(canvas), m_size(size) {}

    float operator()(std::string_view text, size_t at, size_t length) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (length != 1 || c >= 128) return m_canvas.measure_text(text.substr(at, length), m_size);
        if (m_ascii[c] < 0.0f) m_ascii[c] = m_canvas.measure_text(text.substr(at, 1), m_size);
        return m_ascii[c];
    }

private:
    const Canvas& m_canvas;
    float m_size;
    std::array<float, 128> m_ascii = [] {
        std::array<float, 128> unknown{};
        unknown.fill(-1.0f);
        return unknown;
    }();
};

// A text cut into segments (the visual lines of a wrap, or the chunks a long single line is
// measured and drawn by), one step at a time: a step takes a segment's start and gives the
// segment and where the next one starts. A step reads the text from its start to at most the
// first byte of the segment after next, which is what lets a changed text keep the segments the
// change cannot reach.
struct Step {
    VisualLine range;
    size_t next = std::string_view::npos;  // none after the last segment
};

Step wrap_step(std::string_view text, size_t p, float max_width, CharWidths& widths) {
    const size_t feed = text.find('\n', p);
    const size_t end = feed == std::string_view::npos ? text.size() : feed;
    size_t line_end = end;
    float total = 0.0f;
    size_t after_blank = std::string_view::npos;
    for (size_t i = p; i < end;) {
        const size_t length = std::min(char_length(text, i), end - i);
        const float w = widths(text, i, length);
        if (i != p && total + w > max_width) {
            line_end = after_blank != std::string_view::npos ? after_blank : i;
            break;
        }
        total += w;
        if (text[i] == ' ' || text[i] == '\t') after_blank = i + length;
        i += length;
    }
    if (line_end < end) return {{p, line_end}, line_end};
    return {{p, line_end}, feed == std::string_view::npos ? std::string_view::npos : feed + 1};
}

// Single lines longer than this are measured and drawn by chunks of about CHUNK bytes, cut after
// a space where one falls in a chunk's second half, so that a key reshapes a chunk or two and a
// paint the chunks it shows instead of the whole text.
constexpr size_t LONG_LINE = 4096;
constexpr size_t CHUNK = 256;

Step chunk_step(std::string_view text, size_t p) {
    if (text.size() - p <= CHUNK) return {{p, text.size()}, std::string_view::npos};
    size_t cut = std::string_view::npos;
    for (size_t i = p + CHUNK; i > p + CHUNK / 2 && cut == std::string_view::npos; --i)
        if (text[i - 1] == ' ') cut = i;
    if (cut == std::string_view::npos) cut = platform::floor_char_boundary(text, p + CHUNK);
    return {{p, cut}, cut};
}

struct Segments {
    VisualLines ranges;
    // Chunks only: each one's width, and the sum of the widths before each (the total last).
    std::vector<float> widths;
    std::vector<float> before;
};

struct SegmentKey {
    float width = 0.0f;  // of the wrap; 0 for chunks
    float size = 0.0f;
    float scale = 0.0f;
    const void* font = nullptr;  // the canvas's primary font, which measures
    bool operator==(const SegmentKey&) const = default;
};

// Brings `segments`, those of an old text of `old_size` bytes (none for a text without them), to
// `text` where the change cannot reach them (`same`: the two texts' common ends): those ending
// well before the first changed byte stay as they were, and once a new segment starts in the
// unchanged end where an old one started, the old ones from there on stay, moved by the change in
// length. Only the segments in between are stepped again. `width` measures a segment; null for
// segments that are not measured. Segments that may end anywhere (the chunks of a long line, not
// the lines of a wrap) give `free_cut`: a segment of at most that many bytes then ends where the
// first old segment of the unchanged end starts, so that the old ones are taken from there on
// even where the steps would cut elsewhere, as they may to the end of a text that repeats itself.
template <typename StepFn, typename WidthFn>
void resegment(Segments& segments, size_t old_size, CommonEnds same, std::string_view text, StepFn step,
               WidthFn width, size_t free_cut = 0) {
    constexpr bool measured = !std::is_same_v<WidthFn, std::nullptr_t>;
    VisualLines& ranges = segments.ranges;  // the old ones until they are changed
    const bool fresh = ranges.empty();
    size_t kept = 0;
    const size_t prefix = same.prefix;
    const size_t suffix = std::min(same.suffix, std::min(old_size, text.size()) - prefix);
    if (!fresh) {
        // The first segment that reaches the change, and the two before it, may read changed
        // bytes; one of them would be enough, the other is a margin.
        const auto reaching = std::ranges::partition_point(ranges, [&](const VisualLine& r) { return r.end < prefix; });
        kept = static_cast<size_t>(std::max<std::ptrdiff_t>(reaching - ranges.begin() - 2, 0));
    }
    const auto delta = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(old_size);
    const size_t unchanged_from = text.size() - suffix;
    // The old segments from `resumed` on stay, moved.
    size_t resumed = ranges.size();
    std::vector<VisualLine> made;
    std::vector<float> widths;
    const auto make = [&](VisualLine range) {
        made.push_back(range);
        if constexpr (measured) widths.push_back(width(text, range));
    };
    // The first old segment that starts in the unchanged end, and where it starts in `text`.
    const auto first_unchanged = std::ranges::lower_bound(ranges, old_size - suffix, {}, &VisualLine::start);
    const size_t rejoin = first_unchanged == ranges.end()
                              ? std::string_view::npos
                              : static_cast<size_t>(static_cast<std::ptrdiff_t>((*first_unchanged).start) + delta);
    for (size_t p = kept > 0 ? ranges[kept].start : 0; p != std::string_view::npos;) {
        if (!fresh && p >= unchanged_from) {
            const size_t was = static_cast<size_t>(static_cast<std::ptrdiff_t>(p) - delta);
            const auto same = std::ranges::lower_bound(ranges, was, {}, &VisualLine::start);
            if (same != ranges.end() && (*same).start == was) {
                resumed = static_cast<size_t>(same - ranges.begin());
                break;
            }
        }
        if (!fresh && free_cut > 0 && rejoin != std::string_view::npos && rejoin > p && rejoin - p <= free_cut) {
            make({p, rejoin});
            resumed = static_cast<size_t>(first_unchanged - ranges.begin());
            break;
        }
        const Step next = step(text, p);
        make(next.range);
        p = next.next;
    }
    if (fresh)
        ranges = VisualLines(std::move(made));
    else
        ranges.splice(kept, resumed, made, delta);
    if constexpr (measured) {
        std::vector<float>& all = segments.widths;
        const auto at = all.erase(all.begin() + static_cast<std::ptrdiff_t>(kept),
                                  all.begin() + static_cast<std::ptrdiff_t>(resumed));
        all.insert(at, widths.begin(), widths.end());
        segments.before.assign(all.size() + 1, 0.0f);
        for (size_t k = 0; k < all.size(); ++k) segments.before[k + 1] = segments.before[k] + all[k];
    }
}

// The segments made lately on this thread, each with the text it was made for. A text no entry
// holds is made from the entry of the same key that shares the most of it, which it then
// replaces, so that an edit keeps one text here however many keys it takes. An entry shares the
// text of the edit that showed it (`kept`): the edit's next text learns from it what changed
// without a look at the bytes (an entry's text has most often been changed since, and its own
// state is then rebuilt only when read), and a view of the same bytes is found by its address.
// Texts that come as plain views are copied.
struct SegmentCache {
    static constexpr size_t CAPACITY = 16;
    // Beyond the largest text and the one used last, the others together hold at most this many
    // bytes.
    static constexpr size_t BYTES = size_t{4} << 20;
    struct Entry {
        SegmentKey key;
        WipedText text;
        size_t bytes = 0;  // its length, known without reading it
        std::shared_ptr<Segments> segments;  // changed in place while the entry alone holds it
    };
    std::vector<Entry> entries;  // most recently used last

    template <typename StepFn, typename WidthFn>
    std::shared_ptr<const Segments> get(const SegmentKey& key, std::string_view text, const WipedText* kept,
                                        StepFn step, WidthFn width, size_t free_cut = 0) {
        Entry* base = kept ? related(key, *kept) : nullptr;
        CommonEnds same{};
        if (base != nullptr && base->text.revision() == kept->revision()) return found(*base, kept);
        if (base != nullptr) {
            const ChangedRange change = *kept->change_since(base->text.revision());
            same = {change.start, text.size() - change.new_end};
        } else {
            size_t best = 0;
            for (Entry& entry : entries) {
                if (!(entry.key == key)) continue;
                const std::string_view held = entry.text;
                if ((held.data() == text.data() && held.size() == text.size()) || held == text)
                    return found(entry, kept);
                const CommonEnds ends = common_ends(held, text);
                const size_t shared =
                    ends.prefix + std::min(ends.suffix, std::min(held.size(), text.size()) - ends.prefix);
                if (shared > best) best = shared, base = &entry, same = ends;
            }
            // Worth starting from only when most of it stays.
            if (base != nullptr && best < base->bytes / 2) base = nullptr;
        }
        // The old segments themselves where no paint holds them any more, else a copy of them.
        std::shared_ptr<Segments> segments;
        if (base == nullptr)
            segments = std::make_shared<Segments>();
        else if (base->segments.use_count() == 1)
            segments = std::move(base->segments);
        else
            segments = std::make_shared<Segments>(*base->segments);
        resegment(*segments, base ? base->bytes : 0, same, text, step, width, free_cut);
        WipedText held = kept ? *kept : WipedText(text);
        if (!kept) held.note_use(false);  // a copy of a view, never a password's: nothing to wipe
        if (base != nullptr) {
            base->text = std::move(held);
            base->bytes = text.size();
            base->segments = segments;
            touch(*base);
        } else {
            entries.push_back({key, std::move(held), text.size(), segments});
        }
        trim();
        return segments;
    }

    // The entry of `key` whose text is `text` as it is or was a few changes ago.
    Entry* related(const SegmentKey& key, const WipedText& text) {
        for (Entry& entry : entries)
            if (entry.key == key && text.change_since(entry.text.revision())) return &entry;
        return nullptr;
    }
    std::shared_ptr<const Segments> found(Entry& entry, const WipedText* kept) {
        if (kept && !entry.text.same_storage(*kept)) entry.text = *kept;
        std::shared_ptr<const Segments> segments = entry.segments;
        touch(entry);
        return segments;
    }

    void touch(Entry& entry) {
        const auto at = entries.begin() + (&entry - entries.data());
        std::rotate(at, at + 1, entries.end());
    }
    // The entry just made or used stays whatever its size, so that a long text shown after a longer
    // one keeps its segments from one key to the next.
    void trim() {
        if (entries.size() > CAPACITY) entries.erase(entries.begin());
        size_t largest = 0;
        for (const Entry& entry : entries) largest = std::max(largest, entry.bytes);
        const auto spared = [&](std::vector<Entry>::iterator it) {
            return it->bytes == largest || std::next(it) == entries.end();
        };
        size_t others = 0;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (!spared(it)) others += it->bytes;
        for (auto it = entries.begin(); it != entries.end() && others > BYTES;) {
            if (spared(it)) {
                ++it;
                continue;
            }
            others -= it->bytes;
            it = entries.erase(it);
        }
    }
};

SegmentCache& segment_cache() noexcept {
    thread_local SegmentCache cache;
    return cache;
}

// A wrap kept nowhere, for a text that must not be copied into the cache (a password's).
VisualLines wrap_uncached(const Canvas& canvas, std::string_view text, float max_width, float size) {
    const float width = std::fmax(max_width, 1.0f);
    CharWidths widths(canvas, size);
    Segments segments;
    resegment(
        segments, 0, {}, text, [&](std::string_view t, size_t p) { return wrap_step(t, p, width, widths); }, nullptr);
    return std::move(segments.ranges);
}

// The chunks of a long single line at `size`, each with its width; `kept` is the text's own
// storage where the caller has it.
std::shared_ptr<const Segments> line_chunks(const Canvas& canvas, std::string_view text, const WipedText* kept,
                                            float size) {
    const SegmentKey key{0.0f, size, canvas.scale(), canvas.primary_font().get()};
    return segment_cache().get(
        key, text, kept, [](std::string_view t, size_t p) { return chunk_step(t, p); },
        [&](std::string_view t, VisualLine r) {
            return canvas.measure_text(t.substr(r.start, r.end - r.start), size);
        },
        CHUNK + CHUNK / 2);
}

bool chunked(std::string_view text, bool masked) noexcept { return !masked && text.size() > LONG_LINE; }

// Positions along one line of a single-line field as shown, by its chunks when it is long.
struct LineMeasure {
    const Canvas& canvas;
    std::string_view text;
    bool masked;
    float size;
    const WipedText* kept = nullptr;  // the storage of `text`, where the caller has it
    std::shared_ptr<const Segments> chunks = chunked(text, masked) ? line_chunks(canvas, text, kept, size) : nullptr;

    // The chunk holding byte `index`: the last that starts at or before it.
    size_t chunk_at(size_t index) const noexcept {
        const auto after = std::ranges::upper_bound(chunks->ranges, index, {}, &VisualLine::start);
        return after == chunks->ranges.begin() ? 0 : static_cast<size_t>(after - chunks->ranges.begin()) - 1;
    }
    // Where byte `index` starts, from the line's start.
    float x(size_t index) const {
        if (!chunks) return span_width(canvas, text, 0, index, masked, size);
        const size_t k = chunk_at(index);
        return chunks->before[k] + span_width(canvas, text, chunks->ranges[k].start, index, false, size);
    }
    float width() const { return chunks ? chunks->before.back() : x(text.size()); }
    // The width of bytes [from, to).
    float span(size_t from, size_t to) const {
        return chunks ? x(to) - x(from) : span_width(canvas, text, from, to, masked, size);
    }
    // The character boundary nearest to `at` pixels from the line's start.
    size_t index_at(float at) const {
        if (!chunks) return index_at_x(canvas, text, 0, text.size(), masked, at, size);
        const std::vector<float>& before = chunks->before;
        const auto after = std::ranges::upper_bound(before.begin(), before.end() - 1, at);
        const size_t k = after == before.begin() ? 0 : static_cast<size_t>(after - before.begin()) - 1;
        const VisualLine chunk = chunks->ranges[k];
        return index_at_x(canvas, text, chunk.start, chunk.end, false, at - before[k], size);
    }
};

float scroll_of(const LineMeasure& line, Rect rect, size_t caret) {
    const float inner = inner_width(rect, line.size);
    const float total = line.width();
    if (total <= inner) return 0.0f;
    const float before = line.x(snap(line.text, caret));
    if (before <= inner / 2.0f) return 0.0f;
    if (inner / 2.0f >= std::fmax(total - before, 0.0f)) return std::fmax(total - inner + 4.0f, 0.0f);
    return before - inner / 2.0f;
}

float align_offset_of(const LineMeasure& line, Rect rect, TextAlign align) {
    if (align == TextAlign::Start) return 0.0f;
    const float inner = inner_width(rect, line.size);
    const float width = line.width();
    if (width >= inner) return 0.0f;
    return align == TextAlign::End ? inner - width : (inner - width) / 2.0f;
}

}  // namespace

TextEditLayout TextEditLayout::of(const Element::TextEdit& edit, Rect rect) noexcept {
    return {.rect = rect,
            .text_size = edit.text_size,
            .align = edit.align,
            .multiline = edit.multiline && !edit.masked(),
            .masked = edit.masked(),
            .reveal_toggle = edit.reveal.has_value(),
            .password = edit.password};
}

std::shared_ptr<const VisualLines> wrap_lines(const Canvas& canvas, std::string_view text, float max_width, float size,
                                              const WipedText* kept) {
    const float width = std::fmax(max_width, 1.0f);
    const SegmentKey key{width, size, canvas.scale(), canvas.primary_font().get()};
    CharWidths widths(canvas, size);
    auto lines = segment_cache().get(
        key, text, kept, [&](std::string_view t, size_t p) { return wrap_step(t, p, width, widths); }, nullptr);
    return {lines, &lines->ranges};
}

void clear_wrap_cache() noexcept { segment_cache().entries.clear(); }

size_t kept_wrap_bytes() noexcept {
    size_t bytes = 0;
    for (const SegmentCache::Entry& entry : segment_cache().entries) bytes += entry.bytes;
    return bytes;
}

size_t kept_wraps() noexcept {
    return static_cast<size_t>(std::ranges::count_if(segment_cache().entries, [](const SegmentCache::Entry& entry) {
        return entry.key.width > 0.0f;
    }));
}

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
    return scroll_of(LineMeasure{canvas, text, masked, size}, rect, caret);
}

float single_line_align_offset(const Canvas& canvas, Rect rect, std::string_view text, bool masked, TextAlign align,
                               float size) {
    return align_offset_of(LineMeasure{canvas, text, masked, size}, rect, align);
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
        const LineMeasure line{canvas, text, layout.masked, size};
        return line.index_at(px - r.x - PADDING - align_offset_of(line, room, layout.align) +
                             scroll_of(line, room, caret));
    }
    const Rows rows = multiline_rows(canvas, layout, text, caret);
    const VisualLines& lines = *rows.lines;
    const float row = std::floor(std::fmax((py - r.y - TOP_PADDING) / MULTILINE_LINE_HEIGHT, 0.0f));
    const size_t at = std::min(rows.first + saturating_cast<size_t>(row), lines.size() - 1);
    return index_at_x(canvas, text, lines[at].start, lines[at].end, false, px - r.x - PADDING, MULTILINE_FONT_SIZE);
}

std::optional<size_t> caret_line_up(const Canvas& canvas, const TextEditLayout& layout, std::string_view text,
                                    size_t caret) {
    return caret_line_step(canvas, layout, text, caret, false);
}

std::optional<size_t> caret_line_down(const Canvas& canvas, const TextEditLayout& layout, std::string_view text,
                                      size_t caret) {
    return caret_line_step(canvas, layout, text, caret, true);
}

size_t visual_line_start(const Canvas& canvas, const TextEditLayout& layout, std::string_view text, size_t caret) {
    const Rows rows = multiline_rows(canvas, layout, text, caret);
    return (*rows.lines)[rows.caret_line].start;
}

size_t visual_line_end(const Canvas& canvas, const TextEditLayout& layout, std::string_view text, size_t caret) {
    const Rows rows = multiline_rows(canvas, layout, text, caret);
    return (*rows.lines)[rows.caret_line].end;
}

namespace {

struct EditPainter {
    const Element::TextEdit& edit;
    std::string_view text;
    const WipedText* kept;  // the storage of `text`; none for a text composed here
    Canvas& canvas;
    Rect r;
    bool focused;
    size_t caret;
    size_t anchor;
    const ThemeSnapshot& theme;
    // A preedit's bytes within `text`, underlined; empty without one.
    VisualLine underline{};
    bool caret_shown = true;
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
        if (!focused || underline.end > underline.start) return std::nullopt;
        const size_t a = snap(text, anchor), c = snap(text, caret);
        if (a == c) return std::nullopt;
        return std::pair{std::min(a, c), std::max(a, c)};
    }
    Color selection_color() const { return with_alpha(palette.accent, 0.35f); }

    // The preedit's underline from x `from` to `to` under the baseline, whole pixels thick.
    void underline_span(float from, float to, float baseline) const {
        if (!(to > from)) return;
        const float thickness = std::fmax(std::round(canvas.scale()), 1.0f);
        canvas.fill_rounded_rect({from, std::round(baseline + 2.0f * canvas.scale()), to - from, thickness},
                                 palette.text_primary, CornerRadii::all(0.0f));
    }
    void caret_bar(const std::optional<Rect>& at) const {
        if (at && caret_shown) canvas.fill_rounded_rect(*at, palette.text_primary, CornerRadii::all(0.0f));
    }

    std::optional<Rect> single_line() const {
        const TextEditLayout layout = TextEditLayout::of(edit, r);
        const bool masked = layout.masked;
        if (!edit.frameless) frame(PILL_RADIUS);
        const float size = single_line_font_size(canvas, edit.text_size);
        const float px_size = size * canvas.scale();
        const Rect room = text_room(layout);
        const float reserve = layout.reveal_toggle ? REVEAL_ROOM : 0.0f;
        const LineMeasure line{canvas, text, masked, size, kept};
        const float ox = r.x + PADDING + align_offset_of(line, room, edit.align) - scroll_of(line, room, caret);
        const float baseline = r.y + (r.height + px_size) / 2.0f - 2.0f;
        const Rect clip = single_line_clip(r, !edit.frameless, reserve, px_size);
        // Measured for a focused field only: the text before the caret may be long.
        std::optional<Rect> caret_rect;
        if (focused)
            caret_rect = Rect{ox + line.x(snap(text, caret)), r.y + (r.height - (px_size + 4.0f)) / 2.0f, CARET_WIDTH,
                              px_size + 4.0f};
        draw_clipped(canvas, clip, [&] {
            if (const auto sel = selection()) {
                const float from = ox + line.x(sel->first);
                const float width = line.span(sel->first, sel->second);
                canvas.fill_rounded_rect({from, r.y + BAND_INSET, width, r.height - 2.0f * BAND_INSET}, selection_color(),
                                         CornerRadii::all(2.0f));
            }
            if (text.empty()) {
                const float offset = single_line_align_offset(canvas, room, edit.placeholder, false, edit.align, size);
                canvas.draw_text(edit.placeholder, palette.text_secondary, r.x + PADDING + offset, baseline, size);
            } else if (!line.chunks) {
                canvas.draw_text(shown(text, masked), palette.text_primary, ox, baseline, size);
            } else {
                draw_chunks(*line.chunks, ox, baseline, size, clip);
            }
            if (underline.end > underline.start)
                underline_span(ox + line.x(underline.start), ox + line.x(underline.end), baseline);
            caret_bar(caret_rect);
        });
        if (edit.reveal) reveal_toggle(*edit.reveal);
        return caret_rect;
    }

    // The chunks of a long line that reach into the clip, each where the line puts it; a glyph
    // may stray an em or two beyond its advance.
    void draw_chunks(const Segments& chunks, float ox, float baseline, float size, Rect clip) const {
        const std::vector<float>& before = chunks.before;
        const float stray = 2.0f * size * canvas.scale();
        const float from = clip.x - ox - stray, to = clip.x + clip.width - ox + stray;
        const auto first = std::ranges::upper_bound(before.begin() + 1, before.end(), from);
        auto k = static_cast<size_t>(first - before.begin()) - 1;
        for (; k < chunks.ranges.size() && before[k] < to; ++k) {
            const VisualLine chunk = chunks.ranges[k];
            canvas.draw_text(text.substr(chunk.start, chunk.end - chunk.start), palette.text_primary, ox + before[k],
                             baseline, size);
        }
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

    // One row of a multi-line field as it is drawn.
    struct Row {
        float top = 0.0f, baseline = 0.0f;
        std::optional<VisualLine> line{};  // none past the text's end
        std::optional<Rect> selected{};
        std::optional<std::pair<float, float>> underlined{};  // from, to
    };

    std::optional<Rect> multi_line(std::vector<DrawnLook>* looks) const {
        frame(12.0f);
        const Rows rows = multiline_rows(canvas, TextEditLayout::of(edit, r), text, caret, kept);
        const VisualLines& lines = *rows.lines;
        const Rect clip{r.x + CLIP_INSET, r.y + BAND_INSET, std::fmax(r.width - 2.0f * CLIP_INSET, 0.0f),
                        std::fmax(r.height - 2.0f * BAND_INSET, 0.0f)};
        const float x = r.x + PADDING;
        const auto top_of = [&](size_t k) { return r.y + TOP_PADDING + MULTILINE_LINE_HEIGHT * static_cast<float>(k); };
        const auto width = [&](size_t from, size_t to) {
            return span_width(canvas, text, from, to, false, MULTILINE_FONT_SIZE);
        };
        const VisualLine caret_line = lines[rows.caret_line];
        const size_t caret_row = rows.caret_line > rows.first ? rows.caret_line - rows.first : 0;
        std::optional<Rect> caret_rect;
        if (focused)
            caret_rect = Rect{x + width(caret_line.start, snap(text, caret)), top_of(caret_row) + 2.0f, CARET_WIDTH,
                              20.0f};
        const std::optional<std::pair<size_t, size_t>> sel = selection();
        std::vector<Row> shown;
        for (size_t k = 0;; ++k) {
            Row row{.top = top_of(k), .baseline = r.y + 28.0f + MULTILINE_LINE_HEIGHT * static_cast<float>(k)};
            if (row.baseline > r.y + r.height - 12.0f + MULTILINE_LINE_HEIGHT) break;
            if (rows.first + k < lines.size()) row.line = lines[rows.first + k];
            if (row.line && !(row.top > r.y + r.height - 12.0f)) {
                const VisualLine& line = *row.line;
                if (sel) {
                    const size_t from = std::max(line.start, sel->first), to = std::min(line.end, sel->second);
                    if (from < to)
                        row.selected = Rect{x + width(line.start, from), row.top, std::fmax(width(from, to), 4.0f),
                                            MULTILINE_LINE_HEIGHT};
                }
                const size_t from = std::max(line.start, underline.start), to = std::min(line.end, underline.end);
                if (underline.end > underline.start && from < to)
                    row.underlined = std::pair{x + width(line.start, from), x + width(line.start, to)};
            }
            shown.push_back(row);
        }
        draw_clipped(canvas, clip, [&] {
            for (const Row& row : shown)
                if (row.selected) canvas.fill_rounded_rect(*row.selected, selection_color(), CornerRadii::all(2.0f));
            if (text.empty()) {
                canvas.draw_text(edit.placeholder, palette.text_secondary, x, r.y + 28.0f, MULTILINE_FONT_SIZE);
            } else {
                for (const Row& row : shown) {
                    if (row.line)
                        canvas.draw_text(text.substr(row.line->start, row.line->end - row.line->start),
                                         palette.text_primary, x, row.baseline, MULTILINE_FONT_SIZE);
                }
            }
            for (const Row& row : shown)
                if (row.underlined) underline_span(row.underlined->first, row.underlined->second, row.baseline);
            caret_bar(caret_rect);
        });
        if (looks) tell_rows(shown, x, caret_rect && caret_shown ? caret_row : shown.size(), caret_rect, clip, *looks);
        return caret_rect;
    }

    // The look of each row (`caret_row` holds the caret drawn), over the band a line of text may
    // reach as the canvas culls lines, the row's own band and the rows' selections included.
    void tell_rows(const std::vector<Row>& shown, float x, size_t caret_row, const std::optional<Rect>& caret_rect,
                   Rect clip, std::vector<DrawnLook>& looks) const {
        const float px = MULTILINE_FONT_SIZE * canvas.scale();
        for (size_t k = 0; k < shown.size(); ++k) {
            const Row& row = shown[k];
            LookFold look;
            look.add_all(x, row.baseline, px, palette.text_primary, row.line.has_value());
            if (row.line) look.add(text.substr(row.line->start, row.line->end - row.line->start));
            if (k == 0 && text.empty()) look.add_all(std::string_view(edit.placeholder), palette.text_secondary);
            look.add(row.selected.has_value());
            if (row.selected) look.add_all(*row.selected, selection_color());
            look.add(row.underlined.has_value());
            if (row.underlined) look.add_all(row.underlined->first, row.underlined->second);
            look.add(k == caret_row);
            if (k == caret_row) look.add_all(*caret_rect, palette.text_primary);
            const float top = std::fmin(row.top, row.baseline - 1.5f * px);
            const float bottom = std::fmax(row.top + MULTILINE_LINE_HEIGHT, row.baseline + 0.75f * px);
            looks.push_back({intersection(Rect{clip.x, top, clip.width, bottom - top}, clip), look.value()});
        }
    }
};

}  // namespace

std::optional<Rect> draw_text_edit(const Element::TextEdit& edit, const WipedText& kept, Canvas& canvas, Rect rect,
                                   bool focused, size_t caret, size_t anchor, const ThemeSnapshot& theme,
                                   const Preedit* preedit, std::vector<DrawnLook>* rows) {
    const std::string_view text = kept;
    EditPainter painter{edit, text, &kept, canvas, rect, focused, caret, anchor, theme};
    // The preedit is laid out as part of the text, so that wrapping, scrolling and the caret treat
    // it as typed; the caret moves to its cursor and the selection stays hidden until it goes.
    std::string composed;
    if (preedit && focused && !edit.masked() && !preedit->text.empty()) {
        const size_t at = snap(text, caret);
        composed.reserve(text.size() + preedit->text.size());
        composed.append(text.substr(0, at)).append(preedit->text).append(text.substr(at));
        painter.text = composed;
        painter.kept = nullptr;
        painter.underline = {at, at + preedit->text.size()};
        painter.caret_shown = preedit->cursor.has_value();
        painter.caret = at + (preedit->cursor ? snap(preedit->text, *preedit->cursor) : preedit->text.size());
        painter.anchor = painter.caret;
    }
    // A paint keeps no digest of a password.
    return edit.multiline && !edit.masked() ? painter.multi_line(edit.password ? nullptr : rows)
                                            : painter.single_line();
}

}  // namespace tovik
