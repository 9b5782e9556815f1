#pragma once
// One line of text turned into positioned glyphs: the bidirectional algorithm orders the line's
// runs, every character gets a font (the base font, else the first fallback font that has it,
// else the base font's missing glyph), and each stretch of one font is shaped by HarfBuzz. Runs
// are cached per thread, so measuring and drawing a line at one size shapes it once.
//
// The text operations both canvas back ends share live here as functions over a font context
// (the fonts a canvas carries) and the canvas scale: measuring, truncating, choosing fonts and
// attaching theme fonts. A back end's draw_text takes its run the same way measure_text does:
//
//     const ShapingFont& base = base_font(fonts, font);
//     ShapedRunRef run = shape_text(base, size * scale, text);   // text not empty
//
// and finds each glyph's font with `run->font(glyph.font)`.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "system_fonts.hpp"

namespace tovik {

// The fonts text is set in: the process's primary font unless told otherwise, and the active
// theme's families once a canvas has them.
struct FontContext {
    ShapingFont primary_font = tovik::primary_font();
    std::shared_ptr<const ThemeFonts> theme_fonts;
};

// One positioned glyph, in pixels at the shaping size; y_offset grows upward.
struct ShapedGlyph {
    uint64_t font;  // the id() of the font the glyph belongs to
    uint32_t glyph_id;
    float x_advance;
    float x_offset;
    float y_offset;
};

// Glyphs [first, last) of a run, `offset` the pen before the first from the run's start. Painters
// add each glyph's offset, summed from the run's start, to the line's x: the sums are then the same
// whichever window a clip picks, so a partial repaint puts every glyph on a full one's pixels.
struct GlyphWindow {
    size_t first = 0, last = 0;
    float offset = 0.0f;
};

// A shaped line, left to right on screen. Immutable once made and shared: a holder keeps it
// valid whatever happens to the cache later.
struct ShapedRun {
    // The pens of BLOCK glyphs in a row, from the run's start: before the first of them, and the
    // lowest and highest before any of them. A painter skips the blocks its clip cannot show.
    struct PenBlock {
        float start, low, high;
    };
    static constexpr size_t BLOCK = 64;

    std::vector<ShapedGlyph> glyphs;
    std::vector<ShapingFont> fonts;  // every font a glyph names, each once
    std::vector<PenBlock> blocks;    // one per BLOCK glyphs; a run made without them is one window

    // The font of a glyph's `font` id; null for an id the run does not name.
    const Font* font(uint64_t id) const noexcept;
    // The sum of the advances, in order.
    float width() const noexcept;
    // Fills `blocks` from the glyphs.
    void index_pens();
    // The glyphs that may put pixels in the columns [left, right) when the pen starts at `x` at
    // `px` pixels: whole blocks, widened by a few ems for glyphs drawn away from their pen.
    // Every glyph for a run without blocks.
    GlyphWindow glyphs_within(float x, float px, float left, float right) const noexcept;
};
using ShapedRunRef = std::shared_ptr<const ShapedRun>;

// The calling thread's runs by (base font, pixel size by its bit pattern, text). It never holds
// more than LIMIT runs nor more than BYTE_LIMIT bytes of keys and glyphs: inserting into a full
// cache empties it first, keeping its allocation. A run of more than RUN_BYTE_LIMIT bytes is not
// kept at all, so that a long text shaped once does not push every short one out (its holder
// keeps it as long as it needs it).
class ShapeCache {
public:
    static constexpr size_t LIMIT = 8192;
    static constexpr size_t BYTE_LIMIT = size_t{16} << 20;
    static constexpr size_t RUN_BYTE_LIMIT = size_t{1} << 20;

    // The calling thread's cache; stops the program when used while the thread is being torn
    // down.
    static ShapeCache& this_thread();

    ShapedRunRef find(uint64_t font, float px, std::string_view text) const;
    void insert(uint64_t font, float px, std::string_view text, ShapedRunRef run);
    void clear() noexcept {
        m_runs.clear();
        m_bytes = 0;
    }
    size_t size() const noexcept { return m_runs.size(); }
    // What the entries hold: their texts and their runs' glyphs and fonts.
    size_t bytes() const noexcept { return m_bytes; }
    static size_t entry_bytes(std::string_view text, const ShapedRun& run) noexcept;

private:
    struct Key {
        uint64_t font;
        uint32_t px_bits;
        std::string text;
    };
    struct KeyView {
        uint64_t font;
        uint32_t px_bits;
        std::string_view text;
    };
    // Lookups go by a view of the text, so a hit copies nothing.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(const KeyView& key) const noexcept;
        size_t operator()(const Key& key) const noexcept { return (*this)(KeyView{key.font, key.px_bits, key.text}); }
    };
    struct KeyEqual {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const noexcept {
            return a.font == b.font && a.px_bits == b.px_bits && std::string_view(a.text) == std::string_view(b.text);
        }
    };
    std::unordered_map<Key, ShapedRunRef, KeyHash, KeyEqual> m_runs;
    size_t m_bytes = 0;
};

// The run of `text` in `base` at `px`, from the thread's cache or shaped now. Only the first
// paragraph is shaped: the text up to and including its first paragraph separator.
ShapedRunRef shape_text(const ShapingFont& base, float px, std::string_view text);

// Shapes one stretch of one font, in the given direction, appending its glyphs to `out` in
// HarfBuzz's output order. A face with 0 units per em gives nothing.
void shape_segment(const Font& font, std::u32string_view text, float px, bool rtl, std::vector<ShapedGlyph>& out);

// The font text is shaped in: the given one, else the context's primary font.
inline const ShapingFont& base_font(const FontContext& fonts, const ShapingFont& font) noexcept {
    return font ? font : fonts.primary_font;
}

// The advance width of one line at size × scale, in canvas pixels; 0 for empty text. `font`
// replaces the primary font when given.
float measure_text(const FontContext& fonts, float scale, std::string_view text, float size,
                   const ShapingFont& font = nullptr);

// The top-left pixel of a glyph's coverage bitmap for the pen at `pen` on the baseline y: the
// pen position with the glyph's offset rounded to whole pixels (halves away from zero), then the
// bitmap's own placement. Both canvases put every glyph on the same pixels this way.
struct GlyphOrigin {
    int64_t left, top;
};
GlyphOrigin glyph_origin(float pen, float baseline, const ShapedGlyph& glyph, const GlyphMetrics& metrics) noexcept;

// `text` when it fits `max_width` (with half a pixel to spare), else the longest prefix whose
// characters, measured one by one, leave room for "...", followed by "...". Empty for a
// max_width of 0 or less.
std::string truncate_to_width(const FontContext& fonts, float scale, std::string_view text, float size,
                              float max_width);

// The primary font when it maps `c`, else the first fallback font that does, else the primary
// font.
ShapingFont font_for_char(const FontContext& fonts, char32_t c);

// The theme face for an element's font, else the primary font.
ShapingFont font_for_family(const FontContext& fonts, std::string_view family, uint16_t weight, FontStyle style);

// Attaches the theme's fonts and empties the thread's shape cache, whose runs may name fonts
// chosen under other theme fonts. Called between draws, never while a run is in use.
void set_theme_fonts(FontContext& fonts, std::shared_ptr<const ThemeFonts> theme_fonts);

// A software canvas's rasterised glyphs by (font id, pixel size by its bit pattern, glyph id).
class GlyphCache {
public:
    static constexpr size_t LIMIT = 8192;

    using Entry = RasterGlyph;

    // Makes every glyph of `window` in `run` present at `px`. A missing glyph that finds the
    // cache holding LIMIT entries or more first evicts half of them, at most once per call; the
    // pass then starts again so that no glyph of the window is lost to the eviction.
    void warm(const ShapedRun& run, GlyphWindow window, float px);
    void warm(const ShapedRun& run, float px) { warm(run, {0, run.glyphs.size(), 0.0f}, px); }

    // Null when the glyph is not present.
    const Entry* find(uint64_t font, float px, uint16_t glyph) const noexcept;
    size_t size() const noexcept { return m_glyphs.size(); }

private:
    struct Key {
        uint64_t font;
        uint32_t px_bits;
        uint16_t glyph;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept;
    };
    std::unordered_map<Key, Entry, KeyHash> m_glyphs;
};

}  // namespace tovik
