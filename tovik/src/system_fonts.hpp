#pragma once
// The fonts the toolkit draws interface text with: one primary font for the process, eleven
// system fonts that stand in for characters it lacks, and the active theme's own families. The
// system's font configuration is not asked which font to use for interface text; it only serves
// text inside SVG pictures (svg_font_database in theme/assets.hpp).
//
// Every font keeps the bytes it was parsed from, so whatever font a text is measured in is also
// the font it is shaped and drawn in. A font's identity, in every cache key, is its `id()`: a
// number no other font of the process ever gets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file.hpp"
#include "theme/schema/raw.hpp"

struct FT_FaceRec_;
struct hb_font_t;

namespace tovik {

// A font file's bytes, shared by every font parsed from them.
using FontData = std::shared_ptr<const std::string>;

// The Unicode character map of one face, read straight from the font file: opening a face with
// the rasterizer is far too slow to do for every character that needs a fallback (the CJK
// collection takes milliseconds). Only Unicode subtables count (platform 0; platform 3 with
// encoding 1; platform 3 with encoding 10 in format 12 or 13), in the order they stand in the
// font. It views the file's bytes, which must outlive it.
class CharMap {
public:
    // The map of face `face_index` of `file`, a font or a font collection; none when the table
    // directory or the cmap table is not there or does not parse.
    static std::optional<CharMap> parse(std::string_view file, uint32_t face_index);

    // The glyph of the first subtable that maps `c`; 0 when none does.
    uint16_t glyph(char32_t c) const noexcept;

private:
    struct Subtable {
        uint16_t format;
        std::string_view bytes;
    };
    std::vector<Subtable> m_subtables;
};

// Where a glyph's coverage bitmap sits relative to the pen on the baseline, in whole pixels.
struct GlyphMetrics {
    int32_t xmin = 0;  // left column from the pen
    int32_t ymin = 0;  // bottom row from the baseline, y growing upward
    uint32_t width = 0;
    uint32_t height = 0;
    float advance_width = 0.0f;  // unrounded, at the rasterised size
};

struct RasterGlyph {
    GlyphMetrics metrics;
    std::vector<uint8_t> coverage;  // width × height bytes, rows top to bottom
};

// Vertical metrics of a face at a pixel size.
struct LineMetrics {
    float ascent;         // above the baseline, positive
    float descent;        // below the baseline, negative
    float line_gap;
    float new_line_size;  // ascent − descent + line gap
};

class Font;
// A font as text needs it: parsed once, immutable, shared; its bytes and face index come along.
using ShapingFont = std::shared_ptr<const Font>;

// A parsed face: FreeType rasterises it, HarfBuzz shapes with it (over the same bytes), and its
// own character map answers which characters it covers. Safe to use from any thread.
class Font {
    struct Private {};

public:
    // Face `face_index` of `data` (0 for a single font, the index within a collection); the
    // parser's error text when it is not an OpenType or TrueType face.
    static std::expected<ShapingFont, std::string> parse(FontData data, uint32_t face_index);

    Font(Private, FontData data, uint32_t face_index, FT_FaceRec_* face, CharMap char_map);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    uint64_t id() const noexcept { return m_id; }
    const FontData& data() const noexcept { return m_data; }
    uint32_t face_index() const noexcept { return m_face_index; }
    uint16_t units_per_em() const noexcept { return m_units_per_em; }
    std::string_view family_name() const noexcept;
    std::string_view style_name() const noexcept;

    // The glyph the font's character map gives `c`; 0 when it maps none.
    uint16_t glyph_index(char32_t c) const noexcept { return m_char_map.glyph(c); }
    bool maps(char32_t c) const noexcept { return glyph_index(c) != 0; }

    // The design advance of `glyph` scaled to `px` (px ÷ units per em), unrounded.
    float glyph_advance(uint16_t glyph, float px) const noexcept;
    // The advance of the glyph for `c` (glyph 0 when the font maps none).
    float char_advance(char32_t c, float px) const noexcept { return glyph_advance(glyph_index(c), px); }
    // None when the face has no horizontal line metrics.
    std::optional<LineMetrics> line_metrics(float px) const noexcept;

    // The coverage of `glyph` at `px`, unhinted; empty when the glyph has no outline or does not
    // load.
    RasterGlyph rasterize(uint16_t glyph, float px) const;

    // The HarfBuzz font, at a scale of one unit per font unit.
    hb_font_t* harfbuzz() const noexcept { return m_hb_font; }

private:
    FontData m_data;  // first member: outlives the FreeType and HarfBuzz objects that read it
    uint32_t m_face_index;
    uint64_t m_id;
    CharMap m_char_map;
    FT_FaceRec_* m_face = nullptr;
    hb_font_t* m_hb_font = nullptr;
    uint16_t m_units_per_em = 0;
    mutable std::mutex m_raster_lock;  // FreeType faces keep one glyph slot and one size
    mutable float m_raster_px = 0.0f;
};

// No font file, system or theme, is read past this size (the largest CJK collections are ~30 MiB).
inline constexpr size_t MAX_FONT_FILE_BYTES = 128 * platform::MIB;

// The candidates for the primary font, probed in order.
inline constexpr std::array<const char*, 10> PRIMARY_FONT_PATHS{
    "/usr/share/fonts/opentype/sora/Sora-Regular.otf",
    "/usr/share/fonts/truetype/sora/Sora-Regular.ttf",
    "/usr/share/fonts/sora/Sora-Regular.ttf",
    "/usr/share/fonts/TTF/Sora-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};

// The program's own copy of Sora Regular, the primary font of last resort (EMBEDDED_FONT).
std::span<const unsigned char> embedded_font() noexcept;

// The first candidate that exists decides: its bytes when they read and parse, else the
// embedded font; the embedded font too when no candidate exists. Face index 0.
ShapingFont load_primary_font(std::span<const char* const> candidates);

// The process's PrimaryFont, loaded from PRIMARY_FONT_PATHS on first use.
const ShapingFont& primary_font();

struct FallbackFontRow {
    const char* path;
    uint32_t face_index;
};

// The fallback fonts in order of preference, one row per slot.
inline constexpr std::array<FallbackFontRow, 11> FALLBACK_FONT_PATHS{{
    {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0},
    {"/usr/share/fonts/noto/NotoSans-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", 0},
    {"/usr/share/fonts/noto/NotoSansDevanagari-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", 0},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2},
    {"/usr/share/fonts/opentype/noto-cjk/NotoSansCJK-Regular.ttc", 2},
    {"/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc", 2},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
}};

// One fallback font. Nothing is read until the slot is first consulted, and each value is made
// at most once, safely across threads; a file that is missing then stays missing.
class FallbackFontSlot {
public:
    explicit FallbackFontSlot(FallbackFontRow row) : m_row(row) {}
    FallbackFontSlot(const FallbackFontSlot&) = delete;
    FallbackFontSlot& operator=(const FallbackFontSlot&) = delete;

    // The file's bytes; null when it cannot be read.
    const FontData& bytes() const;
    // The character map of the row's face; null without bytes or when it does not parse.
    const CharMap* char_map() const;
    // The parsed font; null without bytes or when it does not parse.
    const ShapingFont& font() const;

private:
    void load_bytes() const;

    FallbackFontRow m_row;
    mutable std::once_flag m_bytes_once;
    mutable FontData m_bytes;
    mutable std::optional<CharMap> m_char_map;
    mutable std::once_flag m_font_once;
    mutable ShapingFont m_font;
};

// The process's slots over FALLBACK_FONT_PATHS (FALLBACK_FONT_SLOTS).
std::span<const FallbackFontSlot> fallback_font_slots();

// The font of the first slot whose face maps `c`; null when no slot maps it, or when the first
// one that does has no font. No per-character cache: callers ask only for characters their own
// font lacks, and shaped runs are cached.
ShapingFont fallback_font_for_char(char32_t c, std::span<const FallbackFontSlot> slots);
inline ShapingFont fallback_font_for_char(char32_t c) { return fallback_font_for_char(c, fallback_font_slots()); }

// The key of a theme face. Families are compared byte for byte.
struct FontKey {
    std::string family;
    uint16_t weight = 400;
    FontStyle style = FontStyle::Normal;

    auto operator<=>(const FontKey&) const = default;
};

// The active theme's font families as parsed faces, loaded for each new canvas and then only
// read. A family is known by its key in the theme document's `fonts` object.
class ThemeFonts {
public:
    // Parses every source of every family (paths already resolved); a source that cannot be read
    // or parsed is skipped with a warning on standard error.
    static ThemeFonts load(const std::unordered_map<std::string, RawFontFamily>& families);

    // The exact face; else the nearest weight of the family in the same style; else the nearest
    // weight in either style (the lighter one of two equally near); else the first result of
    // the family's fallback families, in order. Null when nothing matches.
    ShapingFont find(std::string_view family, uint16_t weight, FontStyle style) const;

    size_t face_count() const noexcept { return m_faces.size(); }

private:
    ShapingFont find(std::string_view family, uint16_t weight, FontStyle style,
                     std::vector<std::string_view>& visited) const;

    std::map<FontKey, ShapingFont> m_faces;  // a family's faces sit together, by weight
    std::unordered_map<std::string, std::vector<std::string>> m_fallbacks;  // non-empty lists only
};

// The active theme's font families, loaded for a new canvas; null when the theme declares none.
std::shared_ptr<const ThemeFonts> active_theme_fonts();

}  // namespace tovik
