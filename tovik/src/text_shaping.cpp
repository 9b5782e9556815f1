/*
 * Turns a line of text into positioned glyphs and builds measuring, truncating and font choice on
 * top of that. shape_text is the way in: it asks the calling thread's cache first, and on a miss
 * splits the text into runs of one direction, gives each character a font, shapes each stretch of
 * one font and indexes the pens before the run is stored and shared. Working buffers belong to the
 * thread and are overwritten by its next miss, so results are copied into the run. A separate
 * cache holds rasterised glyphs, which must be warmed for a window before they are looked up.
 */
#include "text_shaping.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include <fribidi.h>
#include <hb.h>

#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/num.hpp"
#include "platform/utf8.hpp"

namespace tovik {
namespace {

using platform::for_each_char;

// Folds one more key field into a hash. The multiplication spreads low bits upward and the shifted
// old hash brings high bits back down, so the order in which fields are mixed matters.
size_t mix(size_t hash, uint64_t value) noexcept {
    return (hash ^ value) * 0x9E3779B97F4A7C15ull + (hash >> 29);
}

// Scratch space of the shaping steps, kept per thread so that a miss allocates only its run.
struct ShapingScratch {
    // Parallel arrays: index i in chars, types, brackets, levels and fonts means the same
    // character of the paragraph.
    std::u32string chars;
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    // Not owning. The pointers hold only while shape_uncached runs, kept alive by the caller's
    // base font and the fonts of the run being built; the next miss overwrites them before
    // reading.
    std::vector<const Font*> fonts;  // per character
    struct LevelRun {
        size_t start, end;
        FriBidiLevel level;
    };
    std::vector<LevelRun> runs;
    // Used by shape_segment alone, which touches nothing else here, so shape_uncached can go on
    // iterating over the runs while it calls it.
    hb_buffer_t* buffer = hb_buffer_create();

    ShapingScratch() = default;
    ShapingScratch(const ShapingScratch&) = delete;
    ShapingScratch& operator=(const ShapingScratch&) = delete;
    ~ShapingScratch() { hb_buffer_destroy(buffer); }
};

ShapingScratch& scratch() {
    thread_local ShapingScratch instance;
    return instance;
}

// Marks the thread's cache as gone once its destructor has run; a plain bool outlives it.
thread_local bool t_shape_cache_gone = false;

// The destructor body runs before the cache member is destroyed, so the flag is already set while
// the cached runs are being released.
struct ThreadShapeCache {
    ShapeCache cache;
    ~ThreadShapeCache() { t_shape_cache_gone = true; }
};

// Levels of the first paragraph of `text`, the runs of equal level in visual order.
void order_runs(std::string_view text, ShapingScratch& s) {
    s.chars.clear();
    s.types.clear();
    // The bidirectional library does not split paragraphs: stop after the first separator.
    bool done = false, may_be_rtl = false;
    for_each_char(text, [&](char32_t c, std::string_view) {
        // The callback cannot end the walk, so the characters after the separator are visited and
        // ignored. The separator itself is kept: "ab\ncd" leaves three characters.
        if (done) return;
        const FriBidiCharType type = fribidi_get_bidi_type(c);
        s.chars.push_back(c);
        s.types.push_back(type);
        may_be_rtl = may_be_rtl || FRIBIDI_IS_RTL(type) || FRIBIDI_IS_ARABIC(type) || FRIBIDI_IS_EXPLICIT(type) ||
                     FRIBIDI_IS_ISOLATE(type);
        done = type == FRIBIDI_TYPE_BS;
    });
    s.runs.clear();
    // Without right-to-left letters, Arabic numbers or explicit controls every level is 0 (rule
    // W7 turns European numbers into L): one left-to-right run, and no need for the algorithm.
    if (!may_be_rtl) {
        // Empty text leaves no runs, and so a run without glyphs.
        if (!s.chars.empty()) s.runs.push_back({0, s.chars.size(), 0});
        return;
    }
    const auto n = static_cast<FriBidiStrIndex>(s.chars.size());
    s.brackets.resize(s.chars.size());
    s.levels.assign(s.chars.size(), 0);
    const auto* chars = reinterpret_cast<const FriBidiChar*>(s.chars.data());
    fribidi_get_bracket_types(chars, n, s.types.data(), s.brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;  // from the first strong character
    // Reordering the line finishes rule L1: trailing white space takes the paragraph's level.
    const bool ordered =
        fribidi_get_par_embedding_levels_ex(s.types.data(), s.brackets.data(), n, &direction, s.levels.data()) != 0 &&
        fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, s.types.data(), n, 0, direction, s.levels.data(), nullptr,
                             nullptr) != 0;
    if (!ordered) s.levels.assign(s.chars.size(), 0);  // out of memory: one left-to-right run

    // 256 lies above every level, so without an odd level the reversal loop below does not run.
    int highest = 0, lowest_odd = 256;
    for (size_t i = 0; i < s.chars.size();) {
        size_t end = i + 1;
        while (end < s.chars.size() && s.levels[end] == s.levels[i]) ++end;
        const FriBidiLevel level = s.levels[i];
        // Half-open ranges of character indices, still in text order here; only whole runs are
        // moved later, never the characters inside them.
        s.runs.push_back({i, end, level});
        highest = std::max<int>(highest, level);
        if (level % 2 == 1) lowest_odd = std::min<int>(lowest_odd, level);
        i = end;
    }
    // Rule L2 on whole runs: from the highest level down to the lowest odd one, reverse every
    // maximal sequence of runs at that level or above.
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (auto it = s.runs.begin(); it != s.runs.end();) {
            if (it->level < level) {
                ++it;
                continue;
            }
            auto end = it;
            while (end != s.runs.end() && end->level >= level) ++end;
            // With run levels 1, 2, 1 (a number between Hebrew words), the pass for level 2
            // reverses one run alone and the pass for level 1 reverses all three, so the last run
            // comes first and the number stays in the middle.
            std::reverse(it, end);
            it = end;
        }
    }
}

ShapedRun shape_uncached(const ShapingFont& base, float px, std::string_view text) {
    ShapingScratch& s = scratch();
    order_runs(text, s);

    ShapedRun run;
    run.glyphs.reserve(s.chars.size());
    // Adds a font to the run's list once, by id. The list's shared pointer is what keeps the
    // returned raw pointer valid.
    auto use = [&](const ShapingFont& font) {
        if (run.font(font->id()) == nullptr) run.fonts.push_back(font);
        return font.get();
    };
    s.fonts.resize(s.chars.size());
    for (size_t i = 0; i < s.chars.size(); ++i) {
        const char32_t c = s.chars[i];
        if (base->maps(c)) {
            s.fonts[i] = base.get();
        } else if (ShapingFont fallback = fallback_font_for_char(c)) {
            s.fonts[i] = use(fallback);
        } else {
            s.fonts[i] = base.get();  // shaped with the base font's missing glyph
        }
    }
    // The base font is listed only if a character uses it, and then goes first; text set wholly in
    // fallback fonts does not name it.
    if (run.font(base->id()) == nullptr && std::ranges::find(s.fonts, base.get()) != s.fonts.end())
        run.fonts.insert(run.fonts.begin(), base);

    const std::u32string_view chars(s.chars);
    for (const ShapingScratch::LevelRun& level_run : s.runs) {
        const bool rtl = level_run.level % 2 == 1;
        // Stretches of one font, shaped in text order, or from the last in a right-to-left run so
        // that the run reads right to left as a whole.
        auto stretch_end = [&](size_t start) {
            size_t end = start + 1;
            while (end < level_run.end && s.fonts[end] == s.fonts[start]) ++end;
            return end;
        };
        auto stretch_start = [&](size_t end) {
            size_t start = end - 1;
            while (start > level_run.start && s.fonts[start - 1] == s.fonts[end - 1]) --start;
            return start;
        };
        if (!rtl) {
            for (size_t start = level_run.start; start < level_run.end;) {
                const size_t end = stretch_end(start);
                shape_segment(*s.fonts[start], chars.substr(start, end - start), px, false, run.glyphs);
                start = end;
            }
        } else {
            // With fonts A A B B A over characters 0 to 4, the stretches are taken as [4, 5), [2,
            // 4), [0, 2). Each is passed in text order, and HarfBuzz returns its glyphs from left
            // to right.
            for (size_t end = level_run.end; end > level_run.start;) {
                const size_t start = stretch_start(end);
                shape_segment(*s.fonts[start], chars.substr(start, end - start), px, true, run.glyphs);
                end = start;
            }
        }
    }
    // Must follow the last shape_segment call: glyphs appended later would leave the block count
    // or the pens out of step.
    run.index_pens();
    return run;
}

}  // namespace

const Font* ShapedRun::font(uint64_t id) const noexcept {
    for (const ShapingFont& font : fonts)
        if (font->id() == id) return font.get();
    return nullptr;
}

// Adds in the same order as index_pens, so both arrive at the same rounding.
float ShapedRun::width() const noexcept {
    float width = 0.0f;
    for (const ShapedGlyph& glyph : glyphs) width += glyph.x_advance;
    return width;
}

void ShapedRun::index_pens() {
    blocks.clear();
    // Rounds up: 130 glyphs need (130 + 63) / 64 = 3 blocks, the last holding two.
    blocks.reserve((glyphs.size() + BLOCK - 1) / BLOCK);
    float pen = 0.0f;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        // The block opens with the pen before its first glyph. Low and high are tracked separately
        // from start because an advance may be negative and move the pen back.
        if (i % BLOCK == 0) blocks.push_back({pen, pen, pen});
        PenBlock& block = blocks.back();
        block.low = std::fmin(block.low, pen);
        block.high = std::fmax(block.high, pen);
        pen += glyphs[i].x_advance;
    }
}

GlyphWindow ShapedRun::glyphs_within(float x, float px, float left, float right) const noexcept {
    // A block count that does not match the glyphs means the index is absent or stale, so the
    // whole run is returned.
    if (blocks.empty() || blocks.size() != (glyphs.size() + BLOCK - 1) / BLOCK) return {0, glyphs.size(), 0.0f};
    // At 16 pixels this widens a block by 66 pixels on each side.
    const float margin = 4.0f * px + 2.0f;
    const auto shows = [&](const PenBlock& b) { return x + b.high + margin >= left && x + b.low - margin < right; };
    // Trims hidden blocks from both ends only. Those between two visible blocks stay, since a
    // window is one contiguous range.
    size_t first = 0, last = blocks.size();
    while (first < last && !shows(blocks[first])) ++first;
    while (last > first && !shows(blocks[last - 1])) --last;
    if (first == last) return {};
    // The last block may be partly filled: blocks 1 and 2 of a run of 130 glyphs give glyphs [64,
    // 130).
    return {first * BLOCK, std::min(last * BLOCK, glyphs.size()), blocks[first].start};
}

size_t ShapeCache::KeyHash::operator()(const KeyView& key) const noexcept {
    return mix(mix(std::hash<std::string_view>{}(key.text), key.font), key.px_bits);
}

ShapeCache& ShapeCache::this_thread() {
    // Checked before the thread-local below is touched, which may already be destroyed at that
    // point.
    invariant(!t_shape_cache_gone, "text_shaping: the shape cache was used while its thread was ending");
    thread_local ThreadShapeCache instance;
    return instance.cache;
}

ShapedRunRef ShapeCache::find(uint64_t font, float px, std::string_view text) const {
    // Sizes match by bit pattern, so the smallest difference in px is a miss, and 0.0 and -0.0 are
    // separate keys.
    const auto it = m_runs.find(KeyView{font, std::bit_cast<uint32_t>(px), text});
    return it == m_runs.end() ? nullptr : it->second;
}

// Counts capacities, not sizes, since that is what the vectors occupy. Cached runs are const, so
// the figure is the same when an entry is added and when it is taken off the total.
size_t ShapeCache::entry_bytes(std::string_view text, const ShapedRun& run) noexcept {
    return sizeof(Key) + sizeof(ShapedRun) + text.size() + run.glyphs.capacity() * sizeof(ShapedGlyph) +
           run.fonts.capacity() * sizeof(ShapingFont) + run.blocks.capacity() * sizeof(ShapedRun::PenBlock);
}

void ShapeCache::insert(uint64_t font, float px, std::string_view text, ShapedRunRef run) {
    const size_t bytes = entry_bytes(text, *run);
    // Returns before the lookup, so an entry already stored under this key is left as it is.
    if (bytes > RUN_BYTE_LIMIT) return;
    const KeyView view{font, std::bit_cast<uint32_t>(px), text};
    // emplace would keep an existing entry, so the old one is removed first and its bytes are
    // taken off the total.
    if (const auto it = m_runs.find(view); it != m_runs.end()) {
        m_bytes -= entry_bytes(text, *it->second);
        m_runs.erase(it);
    }
    // After clearing, the new run fits for certain: it is at most 1 MiB against a limit of 16 MiB.
    if (m_runs.size() >= LIMIT || m_bytes + bytes > BYTE_LIMIT) clear();
    m_runs.emplace(Key{font, view.px_bits, std::string(text)}, std::move(run));
    m_bytes += bytes;
}

// The key is the whole text although only its first paragraph is shaped, so "a\nb" and "a\nc" are
// two entries. The run is returned even when it is too large to be cached.
ShapedRunRef shape_text(const ShapingFont& base, float px, std::string_view text) {
    ShapeCache& cache = ShapeCache::this_thread();
    if (ShapedRunRef run = cache.find(base->id(), px, text)) return run;
    auto run = std::make_shared<const ShapedRun>(shape_uncached(base, px, text));
    cache.insert(base->id(), px, text, run);
    return run;
}

void shape_segment(const Font& font, std::u32string_view text, float px, bool rtl, std::vector<ShapedGlyph>& out) {
    if (font.units_per_em() == 0 || text.empty()) return;
    hb_buffer_t* buffer = scratch().buffer;
    // Also resets direction, script and language, so each stretch has to set them again.
    hb_buffer_clear_contents(buffer);
    const auto length = static_cast<int>(text.size());
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), length, 0, length);
    // The direction is ours (from the bidirectional levels); script and language are guessed,
    // without which Arabic would not join.
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Fills in only what is still unset and guesses the script from the buffer's contents, so it
    // must come after both the text and the direction.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font.harfbuzz(), buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    // HarfBuzz works in font units here: an advance of 600 in a face of 1000 units per em becomes
    // 12 pixels at px 20.
    const float scale = px / static_cast<float>(font.units_per_em());
    for (unsigned i = 0; i < count; ++i) {
        // After shaping, the codepoint field holds a glyph index, no longer a character.
        out.push_back({font.id(), infos[i].codepoint, static_cast<float>(positions[i].x_advance) * scale,
                       static_cast<float>(positions[i].x_offset) * scale,
                       static_cast<float>(positions[i].y_offset) * scale});
    }
}

GlyphOrigin glyph_origin(float pen, float baseline, const ShapedGlyph& glyph, const GlyphMetrics& metrics) noexcept {
    // Saturating to 32 bits and then adding in 64 keeps extreme positions from overflowing when
    // the bitmap's placement is added.
    auto whole = [](float value) -> int64_t { return saturating_cast<int32_t>(std::round(value)); };
    // Canvas y grows downward while ymin grows upward. For baseline 20, ymin -2 and height 10, top
    // is 20 - 8 + 1 = 13, so the rows are 13 to 22 and the bottom one lies two below the baseline.
    return {whole(pen + glyph.x_offset) + metrics.xmin,
            whole(baseline - glyph.y_offset) - (int64_t{metrics.ymin} + metrics.height) + 1};
}

float measure_text(const FontContext& fonts, float scale, std::string_view text, float size,
                   const ShapingFont& font) {
    if (text.empty()) return 0.0f;
    const float px = size * scale;
    const ShapedRunRef run = shape_text(base_font(fonts, font), px, text);
    if (!run->glyphs.empty()) return run->width();
    // Nothing shaped: the rasteriser's advances of every character of the whole text.
    float width = 0.0f;
    for_each_char(text, [&](char32_t c, std::string_view) {
        width += (font ? font : font_for_char(fonts, c))->char_advance(c, px);
    });
    return width;
}

std::string truncate_to_width(const FontContext& fonts, float scale, std::string_view text, float size,
                              float max_width) {
    if (max_width <= 0.0f) return {};
    if (measure_text(fonts, scale, text, size) <= max_width + 0.5f) return std::string(text);
    static constexpr std::string_view ELLIPSIS = "...";
    const float room = max_width - measure_text(fonts, scale, ELLIPSIS, size);
    // The dots are returned whole even when they are wider than max_width.
    if (room <= 0.0f) return std::string(ELLIPSIS);
    // One character at a time: kerning and joining between characters play no part.
    std::string out;
    float sum = 0.0f;
    bool full = false;
    for_each_char(text, [&](char32_t, std::string_view bytes) {
        // Once one character fails to fit, later ones are dropped even if narrower, so the result
        // stays a prefix. With room 38 and characters 10 wide, three are kept, as the fourth would
        // make 40.
        if (full) return;
        sum += measure_text(fonts, scale, bytes, size);
        if (sum > room)
            full = true;
        else
            out += bytes;
    });
    out += ELLIPSIS;
    return out;
}

ShapingFont font_for_char(const FontContext& fonts, char32_t c) {
    if (fonts.primary_font->maps(c)) return fonts.primary_font;
    if (ShapingFont fallback = fallback_font_for_char(c)) return fallback;
    return fonts.primary_font;
}

ShapingFont font_for_family(const FontContext& fonts, std::string_view family, uint16_t weight, FontStyle style) {
    if (fonts.theme_fonts) {
        if (ShapingFont face = fonts.theme_fonts->find(family, weight, style)) return face;
    }
    return fonts.primary_font;
}

void set_theme_fonts(FontContext& fonts, std::shared_ptr<const ThemeFonts> theme_fonts) {
    ShapeCache::this_thread().clear();
    fonts.theme_fonts = std::move(theme_fonts);
}

size_t GlyphCache::KeyHash::operator()(const Key& key) const noexcept {
    return mix(mix(key.font, key.px_bits), key.glyph);
}

// Call this before find for the same window. Entries from earlier calls may be evicted here, so
// pointers obtained from find before it must not be kept.
void GlyphCache::warm(const ShapedRun& run, GlyphWindow window, float px) {
    const uint32_t px_bits = std::bit_cast<uint32_t>(px);
    bool evicted = false;
    for (size_t i = window.first; i < window.last; ++i) {
        const ShapedGlyph& glyph = run.glyphs[i];
        const Font* font = run.font(glyph.font);
        if (font == nullptr) continue;
        const Key key{glyph.font, px_bits, static_cast<uint16_t>(glyph.glyph_id)};
        if (m_glyphs.contains(key)) continue;
        // Evicting once per call guarantees an end: a window with more distinct glyphs than LIMIT
        // would otherwise evict and restart forever. The cache may therefore exceed LIMIT until a
        // later call.
        if (!evicted && m_glyphs.size() >= LIMIT) {
            // Drops entries in the map's own iteration order, not by age or use.
            for (size_t n = m_glyphs.size() / 2; n > 0; --n) m_glyphs.erase(m_glyphs.begin());
            evicted = true;
            i = window.first - 1;  // again from the first glyph: some were just evicted (wraps at 0)
            continue;
        }
        // A glyph without an outline is stored too, with empty coverage, so it is not rasterised
        // again at each draw.
        m_glyphs.emplace(key, font->rasterize(key.glyph, px));
    }
}

// The pointer survives later insertions, as the map's elements do not move when it rehashes, but
// not the eviction of its entry.
const GlyphCache::Entry* GlyphCache::find(uint64_t font, float px, uint16_t glyph) const noexcept {
    const auto it = m_glyphs.find(Key{font, std::bit_cast<uint32_t>(px), glyph});
    return it == m_glyphs.end() ? nullptr : &it->second;
}

}  // namespace tovik
