/*
 * Turns font files into fonts for shaping and rasterizing, and picks the one that serves a theme
 * family or a character. Bytes go through Font::parse, which opens a FreeType face and reads the
 * character map, and the resulting Font gives HarfBuzz the same shared bytes. Three sources feed
 * it: a primary font with embedded bytes as last resort, fallback slots loaded on first use, and
 * the families of a theme. Opening and closing faces takes the process-wide FreeType lock, while
 * rasterizing takes a lock of the font's own. FreeType, HarfBuzz and the character map read the
 * bytes in place, so the bytes must outlive them.
 */
#include "system_fonts.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include <sys/stat.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "platform/diag.hpp"
#include "platform/file.hpp"
#include "platform/num.hpp"
#include "platform/utf8.hpp"
#include "theme/active.hpp"

#ifndef TOVIK_EMBEDDED_FONT
#error "TOVIK_EMBEDDED_FONT must name the font file to embed"
#endif

// The embedded font's bytes, taken from the installed file when this file is compiled.
asm(".section .rodata.tovik_embedded_font,\"a\"\n"
    ".balign 16\n"
    ".globl tovik_embedded_font_begin\n"
    ".hidden tovik_embedded_font_begin\n"
    "tovik_embedded_font_begin:\n"
    ".incbin \"" TOVIK_EMBEDDED_FONT "\"\n"
    ".globl tovik_embedded_font_end\n"
    ".hidden tovik_embedded_font_end\n"
    "tovik_embedded_font_end:\n"
    ".previous\n");
// Declared as arrays so that each name is the address of its label; the end label lies one past
// the last byte, giving a half-open range.
extern "C" const unsigned char tovik_embedded_font_begin[];
extern "C" const unsigned char tovik_embedded_font_end[];

namespace tovik {
namespace {

// FreeType builds without its error strings; its header rebuilds the table on request.
struct FreeTypeErrorText {
    int code;
    const char* text;
};
#undef FTERRORS_H_
// These macros make the error header expand into the rows of the table below. Its include guard is
// dropped first because FreeType's main header may already have pulled it in.
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const FreeTypeErrorText FREETYPE_ERRORS[] =
#include FT_ERRORS_H

std::string freetype_error(FT_Error error) {
    for (const FreeTypeErrorText& entry : FREETYPE_ERRORS)
        if (entry.code == error && entry.text != nullptr) return entry.text;
    return fmt::format("FreeType error {:#x}", error);
}

// One library for the process, never released: fonts held by static objects are dropped during
// exit. Opening and closing faces must be serialised on it.
struct FreeType {
    std::mutex lock;
    FT_Library library = nullptr;

    FreeType() {
        if (FT_Init_FreeType(&library) != 0) fatal("FreeType: FT_Init_FreeType failed");
    }
};

// Nothing to run at exit, so the library is still there for the last font dropped.
static_assert(std::is_trivially_destructible_v<FreeType>);

// The function-local static is initialised once, on first use, even when several threads arrive
// together.
FreeType& freetype() {
    static FreeType instance;
    return instance;
}

// Counting starts at 1, so no font gets the id 0.
std::atomic<uint64_t> g_next_font_id{1};

// Big-endian reads that yield 0 outside the bytes.
uint16_t be16(std::string_view bytes, size_t at) noexcept {
    // Comparing the remaining length, rather than at + 2 with the size, keeps a huge offset from
    // wrapping round and passing.
    if (at > bytes.size() || bytes.size() - at < 2) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t be32(std::string_view bytes, size_t at) noexcept {
    if (at > bytes.size() || bytes.size() - at < 4) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Packs four characters in file order, so that tag("cmap") is 0x636D6170 and compares directly
// with a be32 read. The fifth array element is the terminator.
constexpr uint32_t tag(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

// Platform 0 is Unicode in every encoding. Platform 3 counts only with encoding 1, or with
// encoding 10 in the formats that reach beyond 16 bits.
bool is_unicode_subtable(uint16_t platform, uint16_t encoding, uint16_t format) {
    if (platform == 0) return true;
    if (platform != 3) return false;
    return encoding == 1 || (encoding == 10 && (format == 12 || format == 13));
}

uint16_t format4_glyph(std::string_view t, char32_t c) noexcept {
    if (c > 0xFFFF) return 0;
    const size_t seg_x2 = be16(t, 6);
    const size_t segments = seg_x2 / 2;
    // Four parallel arrays of 16-bit values, with two bytes of padding after the ends. Two
    // segments give seg_x2 = 4, so the arrays start at 14, 20, 24 and 28.
    const size_t ends = 14, starts = 16 + seg_x2, deltas = 16 + 2 * seg_x2, ranges = 16 + 3 * seg_x2;
    // The first segment whose end is at or above c.
    size_t lo = 0, hi = segments;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (be16(t, ends + 2 * mid) < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == segments) return 0;
    const uint16_t start = be16(t, starts + 2 * lo);
    // The segment found may start above c, which then lies in a gap between segments.
    if (start > c || be16(t, ends + 2 * lo) < c) return 0;
    const uint16_t delta = be16(t, deltas + 2 * lo);
    const size_t range_at = ranges + 2 * lo;
    const uint16_t range_offset = be16(t, range_at);
    // The sum wraps modulo 65536, which is how a delta lowers a value: 0x41 + 0xFFE3 = 0x10024
    // becomes glyph 0x24.
    if (range_offset == 0) return static_cast<uint16_t>(c + delta);
    // The offset counts bytes from its own slot. With the slot at 28, an offset of 4 and c three
    // past the start, the glyph is read at 28 + 4 + 6 = 38.
    const uint16_t glyph = be16(t, range_at + range_offset + 2 * (c - start));
    // Glyph 0 means missing and must stay 0, so the delta is not added to it.
    return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + delta);
}

// Formats 12 (a run of glyphs per group) and 13 (one glyph per group).
uint16_t groups_glyph(std::string_view t, char32_t c, bool many_to_one) noexcept {
    size_t groups = be32(t, 12);
    if (t.size() < 16) return 0;
    // The declared count is cut to the whole 12-byte groups present: 40 bytes hold (40 - 16) / 12
    // = 2. The size test above keeps this subtraction from wrapping.
    groups = std::min(groups, (t.size() - 16) / 12);
    size_t lo = 0, hi = groups;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const size_t at = 16 + 12 * mid;
        if (be32(t, at + 4) < c)
            lo = mid + 1;
        else if (be32(t, at) > c)
            hi = mid;
        else {
            const uint32_t first = be32(t, at + 8);
            // For a group starting at 0x1F600 with glyph 50, the character 0x1F603 gives 53 in
            // format 12 and 50 in format 13.
            const uint32_t glyph = many_to_one ? first : first + (c - be32(t, at));
            // A glyph number beyond 16 bits counts as missing; truncating it would select an
            // unrelated glyph.
            return glyph > 0xFFFF ? 0 : static_cast<uint16_t>(glyph);
        }
    }
    return 0;
}

uint16_t subtable_glyph(uint16_t format, std::string_view t, char32_t c) noexcept {
    switch (format) {
    case 0:
        return c < 256 && 6 + c < t.size() ? static_cast<uint8_t>(t[6 + c]) : 0;
    case 4:
        return format4_glyph(t, c);
    case 6: {
        const uint32_t first = be16(t, 6), count = be16(t, 8);
        // The test c >= first comes first so that the unsigned difference cannot wrap.
        return c >= first && c - first < count ? be16(t, 10 + 2 * (c - first)) : 0;
    }
    case 10: {
        const uint32_t first = be32(t, 12), count = be32(t, 16);
        // The count has 32 bits here, so the difference is widened before doubling.
        return c >= first && c - first < count ? be16(t, 20 + 2 * size_t{c - first}) : 0;
    }
    case 12:
        return groups_glyph(t, c, false);
    case 13:
        return groups_glyph(t, c, true);
    default:  // 2 serves multi-byte legacy encodings, 14 variation sequences: no code points here
        return 0;
    }
}

const char* style_word(FontStyle style) { return style == FontStyle::Italic ? "Italic" : "Normal"; }

}  // namespace

// Finds the cmap table of one face and keeps its Unicode subtables as views into the file, so the
// caller must keep those bytes alive and in place. Reads past the end yield 0, which makes a
// truncated header fail the version check.
std::optional<CharMap> CharMap::parse(std::string_view file, uint32_t face_index) {
    size_t directory = 0;
    if (be32(file, 0) == tag("ttcf")) {
        if (face_index >= be32(file, 8)) return std::nullopt;
        // A collection lists one 4-byte directory offset per face from byte 12, so face 2 has its
        // offset at byte 20.
        directory = be32(file, 12 + 4 * size_t{face_index});
    } else if (face_index != 0) {
        return std::nullopt;
    }
    const uint32_t version = be32(file, directory);
    if (version != 0x00010000 && version != tag("OTTO") && version != tag("true")) return std::nullopt;

    std::string_view cmap;
    const size_t tables = be16(file, directory + 4);
    for (size_t i = 0; i < tables; ++i) {
        const size_t record = directory + 12 + 16 * i;
        if (be32(file, record) != tag("cmap")) continue;
        const size_t offset = be32(file, record + 8), length = be32(file, record + 12);
        // Testing the offset first makes the subtraction valid. A cmap record that points outside
        // the file rejects the whole face.
        if (offset > file.size() || file.size() - offset < length) return std::nullopt;
        cmap = file.substr(offset, length);
        break;
    }
    if (cmap.size() < 4) return std::nullopt;

    CharMap map;
    const size_t records = be16(cmap, 2);
    if (cmap.size() < 4 + 8 * records) return std::nullopt;
    for (size_t i = 0; i < records; ++i) {
        const size_t record = 4 + 8 * i;
        const size_t offset = be32(cmap, record + 4);
        // A subtable without room for its format field is passed over; the others stay usable.
        if (offset + 2 > cmap.size()) continue;
        const uint16_t format = be16(cmap, offset);
        if (!is_unicode_subtable(be16(cmap, record), be16(cmap, record + 2), format)) continue;
        // Lengths of large format 4 subtables overflow their 16-bit field in real fonts, so a
        // subtable reaches to the end of the table and every read is bounds-checked instead.
        map.m_subtables.push_back({format, cmap.substr(offset)});
    }
    // The map may hold no subtables at all; glyph() then returns 0 for every character.
    return map;
}

// Subtables are asked in file order and the first nonzero glyph wins, so a later one can supply
// characters an earlier one lacks.
uint16_t CharMap::glyph(char32_t c) const noexcept {
    for (const Subtable& subtable : m_subtables)
        if (const uint16_t glyph = subtable_glyph(subtable.format, subtable.bytes, c)) return glyph;
    return 0;
}

std::expected<ShapingFont, std::string> Font::parse(FontData data, uint32_t face_index) {
    if (!data) return std::unexpected("no font data");
    // FreeType takes the face number from the low 16 bits of its index argument and a named
    // instance from the bits above, so a larger value would not mean a plain face.
    if (face_index > 0xFFFF) return std::unexpected("face index out of range");
    FT_Face face = nullptr;
    {
        FreeType& ft = freetype();
        std::lock_guard lock(ft.lock);
        const FT_Error error = FT_New_Memory_Face(ft.library, reinterpret_cast<const FT_Byte*>(data->data()),
                                                  static_cast<FT_Long>(data->size()), face_index, &face);
        if (error != 0) return std::unexpected(freetype_error(error));
    }
    std::optional<CharMap> char_map = CharMap::parse(*data, face_index);
    if (!char_map || !FT_IS_SFNT(face)) {
        FreeType& ft = freetype();
        std::lock_guard lock(ft.lock);
        // No Font owns the face yet, so it has to be closed here, under the library lock.
        FT_Done_Face(face);
        return std::unexpected("not an OpenType or TrueType font with a character map");
    }
    // Moving the data moves the shared pointer, not the bytes, so the views in the character map
    // and the FreeType face remain valid.
    return std::make_shared<const Font>(Private{}, std::move(data), face_index, face, std::move(*char_map));
}

Font::Font(Private, FontData data, uint32_t face_index, FT_FaceRec_* face, CharMap char_map)
    : m_data(std::move(data)),
      m_face_index(face_index),
      m_id(g_next_font_id.fetch_add(1, std::memory_order_relaxed)),
      m_char_map(std::move(char_map)),
      m_face(face),
      m_units_per_em(face->units_per_EM) {
    // The blob refers to the bytes without copying them and has no destroy callback; m_data is
    // what keeps them alive.
    hb_blob_t* blob = hb_blob_create(m_data->data(), static_cast<unsigned>(m_data->size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hb_face = hb_face_create(blob, face_index);
    // The HarfBuzz face holds its own reference to the blob, and the font below one to the face.
    // Dropping the local references leaves m_hb_font as the owner of the chain.
    hb_blob_destroy(blob);
    m_hb_font = hb_font_create(hb_face);
    hb_face_destroy(hb_face);
    hb_font_make_immutable(m_hb_font);
}

// Both library objects go in the body, before the members are destroyed, so m_data still holds the
// bytes they read.
Font::~Font() {
    hb_font_destroy(m_hb_font);
    FreeType& ft = freetype();
    std::lock_guard lock(ft.lock);
    FT_Done_Face(m_face);
}

std::string_view Font::family_name() const noexcept {
    return m_face->family_name != nullptr ? m_face->family_name : "";
}

std::string_view Font::style_name() const noexcept { return m_face->style_name != nullptr ? m_face->style_name : ""; }

float Font::glyph_advance(uint16_t glyph, float px) const noexcept {
    if (m_units_per_em == 0) return 0.0f;
    // The HarfBuzz font keeps its default scale of font units, so the advance is scaled here: 1024
    // units of 2048 per em at 16 px give 8 px.
    return static_cast<float>(hb_font_get_glyph_h_advance(m_hb_font, glyph)) * (px / m_units_per_em);
}

std::optional<LineMetrics> Font::line_metrics(float px) const noexcept {
    if (m_units_per_em == 0 || (m_face->ascender == 0 && m_face->descender == 0)) return std::nullopt;
    const float scale = px / m_units_per_em;
    const float ascent = m_face->ascender * scale, descent = m_face->descender * scale;
    const float new_line = m_face->height * scale;
    // The descent is normally negative, so ascent - descent is the full glyph height. With 1000
    // units per em, 800, -200 and a height of 1200 at 20 px give 16, -4, a gap of 4 and a line of
    // 24.
    return LineMetrics{ascent, descent, new_line - (ascent - descent), new_line};
}

RasterGlyph Font::rasterize(uint16_t glyph, float px) const {
    RasterGlyph out;
    // FreeType sizes are in 64ths, so 12.5 px becomes 800. With the resolution left at 0 it
    // assumes 72 dpi, where a point equals a pixel.
    const auto size = saturating_cast<FT_F26Dot6>(std::round(px * 64.0f));
    if (size <= 0) return out;
    // The face has one current size and one glyph slot, which the next load overwrites, so the
    // lock is held until the coverage has been copied out.
    std::lock_guard lock(m_raster_lock);
    if (px != m_raster_px) {
        // Cleared first so that a failed size change is not remembered as done. A size that gets
        // this far is above 0, so 0 matches none and forces a new attempt.
        m_raster_px = 0.0f;
        if (FT_Set_Char_Size(m_face, 0, size, 0, 0) != 0) return out;
        m_raster_px = px;
    }
    if (FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) return out;
    const FT_GlyphSlot slot = m_face->glyph;
    // The advance is 16.16 fixed point: 655360 is 10 px. It is set before the bitmap test so that
    // a blank glyph such as a space keeps its advance.
    out.metrics.advance_width = static_cast<float>(slot->linearHoriAdvance) / 65536.0f;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) return out;
    out.metrics.xmin = slot->bitmap_left;
    // The bottom edge relative to the baseline: a top of 9 with 12 rows gives -3.
    out.metrics.ymin = slot->bitmap_top - static_cast<int32_t>(bitmap.rows);
    out.metrics.width = bitmap.width;
    out.metrics.height = bitmap.rows;
    // Rows are packed without the bitmap's padding; blend_glyph relies on a stride of exactly the
    // width.
    out.coverage.resize(size_t{bitmap.width} * bitmap.rows);
    // A negative pitch means the rows are stored bottom first.
    const ptrdiff_t pitch = bitmap.pitch;
    // Starts at the top row either way. A pitch of -8 with 3 rows starts at buffer + 16 and steps
    // back to 8 and 0.
    const unsigned char* row = pitch >= 0 ? bitmap.buffer : bitmap.buffer - pitch * (bitmap.rows - 1);
    for (unsigned r = 0; r < bitmap.rows; ++r, row += pitch)
        std::memcpy(out.coverage.data() + size_t{r} * bitmap.width, row, bitmap.width);
    return out;
}

std::span<const unsigned char> embedded_font() noexcept {
    return {tovik_embedded_font_begin, tovik_embedded_font_end};
}

ShapingFont load_primary_font(std::span<const char* const> candidates) {
    for (const char* path : candidates) {
        struct stat status {};
        if (::stat(path, &status) != 0) continue;
        // The first file that exists decides: when it does not read or parse, no later
        // candidate is tried.
        if (auto bytes = platform::read_file(path, MAX_FONT_FILE_BYTES)) {
            if (auto font = Font::parse(std::make_shared<const std::string>(std::move(*bytes)), 0)) return *font;
        }
        break;
    }
    const std::span<const unsigned char> embedded = embedded_font();
    // Font::parse takes shared ownership of a string, so the embedded bytes are copied into one.
    auto font = Font::parse(std::make_shared<const std::string>(embedded.begin(), embedded.end()), 0);
    if (!font) fatal("system_fonts: the embedded font does not parse: " + font.error());
    return *font;
}

const ShapingFont& primary_font() {
    static const ShapingFont font = load_primary_font(PRIMARY_FONT_PATHS);
    return font;
}

// Reads the file and its character map together, once. A failed read also counts as done, so it is
// not retried and both members stay empty.
void FallbackFontSlot::load_bytes() const {
    std::call_once(m_bytes_once, [this] {
        auto bytes = platform::read_file(m_row.path, MAX_FONT_FILE_BYTES);
        if (!bytes) return;
        m_bytes = std::make_shared<const std::string>(std::move(*bytes));
        m_char_map = CharMap::parse(*m_bytes, m_row.face_index);
    });
}

const FontData& FallbackFontSlot::bytes() const {
    load_bytes();
    return m_bytes;
}

const CharMap* FallbackFontSlot::char_map() const {
    load_bytes();
    return m_char_map ? &*m_char_map : nullptr;
}

// Opening the face has its own once flag, because bytes() runs the other one inside this call. The
// result stays null when the read or the parse fails.
const ShapingFont& FallbackFontSlot::font() const {
    std::call_once(m_font_once, [this] {
        if (const FontData& data = bytes()) {
            if (auto font = Font::parse(data, m_row.face_index)) m_font = std::move(*font);
        }
    });
    return m_font;
}

namespace {

// The pack expansion constructs each slot directly in the array, which is needed because a slot's
// once flags can be neither copied nor moved.
template <size_t... I>
std::array<FallbackFontSlot, sizeof...(I)> make_fallback_slots(std::index_sequence<I...>) {
    return {FallbackFontSlot(FALLBACK_FONT_PATHS[I])...};
}

}  // namespace

std::span<const FallbackFontSlot> fallback_font_slots() {
    static const auto slots = make_fallback_slots(std::make_index_sequence<FALLBACK_FONT_PATHS.size()>());
    return slots;
}

// Slots are tried in order, and each one examined loads its file. Only the first slot whose map
// has the character opens a face, and its result is returned even if null.
ShapingFont fallback_font_for_char(char32_t c, std::span<const FallbackFontSlot> slots) {
    for (const FallbackFontSlot& slot : slots) {
        const CharMap* map = slot.char_map();
        if (map != nullptr && map->glyph(c) != 0) return slot.font();
    }
    return nullptr;
}

ThemeFonts ThemeFonts::load(const std::unordered_map<std::string, RawFontFamily>& families) {
    ThemeFonts fonts;
    for (const auto& [family, definition] : families) {
        // Fallback names are recorded even when none of the family's own sources load, so a lookup
        // can still pass through it.
        if (!definition.fallbacks.empty()) fonts.m_fallbacks.emplace(family, definition.fallbacks);
        for (const RawFontSource& source : definition.sources) {
            auto skip = [&](std::string_view error) {
                warnf("[tovik] skipping font {} (weight {}, {}): {}", platform::utf8_lossy(source.path), source.weight,
                      style_word(source.style), error);
            };
            auto bytes = platform::read_file(source.path, MAX_FONT_FILE_BYTES);
            if (!bytes) {
                skip(bytes.error());
                continue;
            }
            auto font = Font::parse(std::make_shared<const std::string>(std::move(*bytes)), 0);
            if (!font) {
                skip("parse error: " + font.error());
                continue;
            }
            // When two sources share family, weight and style, the later one that loads replaces
            // the earlier.
            fonts.m_faces.insert_or_assign(FontKey{family, source.weight, source.style}, std::move(*font));
        }
    }
    return fonts;
}

ShapingFont ThemeFonts::find(std::string_view family, uint16_t weight, FontStyle style) const {
    std::vector<std::string_view> visited;
    return find(family, weight, style, visited);
}

ShapingFont ThemeFonts::find(std::string_view family, uint16_t weight, FontStyle style,
                             std::vector<std::string_view>& visited) const {
    // A family that names itself, directly or through others, is not searched twice.
    if (std::find(visited.begin(), visited.end(), family) != visited.end()) return nullptr;
    // The list holds views, which stay valid because the names belong to the caller or to
    // m_fallbacks throughout the search.
    visited.push_back(family);

    const std::string key(family);
    if (auto exact = m_faces.find(FontKey{key, weight, style}); exact != m_faces.end()) return exact->second;
    auto nearest = [&](bool same_style) -> ShapingFont {
        ShapingFont best;
        int best_distance = 0;
        for (auto it = m_faces.lower_bound(FontKey{key, 0, FontStyle::Normal});
             it != m_faces.end() && it->first.family == family; ++it) {
            if (same_style && it->first.style != style) continue;
            const int distance = std::abs(int{it->first.weight} - int{weight});
            // Only a strictly smaller distance replaces the best, so the earlier entry wins a tie.
            // For weight 600, faces of 400 and 700 are 200 and 100 away, so 700 is chosen.
            if (!best || distance < best_distance) {
                best = it->second;
                best_distance = distance;
            }
        }
        return best;
    };
    // Style outranks weight: a request for Italic 700 takes Italic 300 over Normal 700.
    if (ShapingFont font = nearest(true)) return font;
    if (ShapingFont font = nearest(false)) return font;
    if (auto fallbacks = m_fallbacks.find(key); fallbacks != m_fallbacks.end()) {
        // Each fallback gets the full search, including its own fallbacks, before the next is
        // tried. The shared list also stops a family that failed in one branch from being searched
        // again in another.
        for (const std::string& other : fallbacks->second)
            if (ShapingFont font = find(other, weight, style, visited)) return font;
    }
    return nullptr;
}

// Reads and parses the theme's font files anew on each call. Null means the theme defines no
// fonts; a non-null result may still hold no faces if every source was skipped.
std::shared_ptr<const ThemeFonts> active_theme_fonts() {
    const ActiveTheme active = active_theme();
    if (active.theme->fonts.empty()) return nullptr;
    return std::make_shared<const ThemeFonts>(ThemeFonts::load(active.theme->fonts));
}

}  // namespace tovik
