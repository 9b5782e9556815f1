/*
 * Checks how fonts are found, from the character map of a single file up to the choice of a
 * theme's face. The first part assembles tiny font files byte by byte, so that each rule of the
 * character map can be tried alone; the rest loads real fonts from fixed system paths, which must
 * be installed. The tests then go through the embedded and primary font, the fallback slots tried
 * in order for a character, and theme families searched by weight and style. Where a lookup may
 * find nothing, its result goes through family() or style_of(), which turn a null font into
 * "(none)" so that it can stand in a table of cases.
 */
#include "system_fonts.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "support/temp_dir.hpp"

namespace tovik {
namespace {

const char* const NOTO_SANS = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
const char* const NOTO_SANS_BOLD = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";
const char* const NOTO_SANS_ITALIC = "/usr/share/fonts/truetype/noto/NotoSans-Italic.ttf";
const char* const DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// Exists and can be read but holds JSON, so it reaches the parser and fails there, unlike MISSING,
// which fails on opening.
const char* const NOT_A_FONT = TOVIK_SOURCE_DIR "/tovik/tests/fixtures/themes/full/theme.json";
const char* const MISSING = "/nonexistent/tovik-font.ttf";

std::string family(const ShapingFont& font) { return font ? std::string(font->family_name()) : "(none)"; }

// Big-endian bytes of a hand-made font file.
struct Bytes {
    std::string data;
    Bytes& u16(uint32_t v) {
        // Only the low 16 bits are kept, which is what lets u32() pass its upper half as v >> 16.
        data += char(v >> 8);
        data += char(v);
        return *this;
    }
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Bytes& raw(std::string_view bytes) {
        data += bytes;
        return *this;
    }
};

// Without glyphs, a character maps to itself plus delta, modulo 65536. With them, there is one
// entry per character of the range, and an entry of 0 means no glyph.
struct Segment {
    uint16_t start, end, delta;
    std::vector<uint16_t> glyphs;  // empty: the delta maps the range
};

// Builds a format 4 subtable, whose fields lie in parallel arrays: all ends, then all starts,
// deltas and range offsets, then the glyph lists. Each array therefore grows in its own buffer and
// they are joined at the end.
std::string format4(std::vector<Segment> segments) {
    // The format requires a last segment that ends at 0xFFFF. Its delta of 1 wraps 0xFFFF round to
    // glyph 0, so that character stays unmapped.
    segments.push_back({0xFFFF, 0xFFFF, 1, {}});
    const auto n = static_cast<uint16_t>(segments.size());
    Bytes ends, starts, deltas, ranges, glyphs;
    size_t glyphs_before = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        ends.u16(segments[i].end);
        starts.u16(segments[i].start);
        deltas.u16(segments[i].delta);
        if (segments[i].glyphs.empty()) {
            // An offset of 0 says that the delta alone maps the segment.
            ranges.u16(0);
        } else {
            // From this entry of the range offsets to the segment's first glyph.
            ranges.u16(static_cast<uint16_t>(2 * (n - i) + 2 * glyphs_before));
            for (uint16_t g : segments[i].glyphs) glyphs.u16(g);
            glyphs_before += segments[i].glyphs.size();
        }
    }
    Bytes t;
    // The length and the search fields are left 0, so these tables parse only as long as the
    // parser does not rely on them.
    t.u16(4).u16(0).u16(0).u16(2 * n).u16(0).u16(0).u16(0).raw(ends.data).u16(0).raw(starts.data).raw(deltas.data);
    t.raw(ranges.data).raw(glyphs.data);
    return t.data;
}

// One group in a subtable of 16 header bytes and 12 group bytes, hence the length 28. In format 12
// the glyph counts up along the range; in format 13 the whole range shares it.
std::string groups(uint16_t format, uint32_t start, uint32_t end, uint32_t glyph) {
    return Bytes().u16(format).u16(0).u32(28).u32(0).u32(1).u32(start).u32(end).u32(glyph).data;
}

struct Subtable {
    uint16_t platform, encoding;
    std::string bytes;
};

// A font whose only table is `cmap`.
std::string font_with_cmap(const std::vector<Subtable>& subtables) {
    Bytes cmap;
    cmap.u16(0).u16(static_cast<uint16_t>(subtables.size()));
    // Offsets count from the start of the cmap table: 4 bytes of header and 8 per record, so with
    // seven subtables the first lies at 60.
    uint32_t offset = 4 + 8 * static_cast<uint32_t>(subtables.size());
    for (const Subtable& s : subtables) {
        cmap.u16(s.platform).u16(s.encoding).u32(offset);
        offset += static_cast<uint32_t>(s.bytes.size());
    }
    for (const Subtable& s : subtables) cmap.raw(s.bytes);
    // The table directory is a 12-byte header and one 16-byte record, which puts the cmap at 28.
    // The checksum is left 0.
    return Bytes().u32(0x00010000).u16(1).u16(16).u16(0).u16(0).raw("cmap").u32(0).u32(28).u32(
        static_cast<uint32_t>(cmap.data.size())).raw(cmap.data).data;
}

// A face of font_with_cmap() placed at `base` in a collection, whose offsets count from the start
// of the file.
std::string placed_at(std::string face, uint32_t base) {
    // The table's offset is stored big-endian in bytes 20 to 23 of the face, after the header, tag
    // and checksum. A face placed at 20 needs 28 + 20 = 48 there.
    const uint32_t cmap_offset = 28 + base;
    for (int i = 0; i < 4; ++i) face[20 + i] = char(cmap_offset >> (24 - 8 * i));
    return face;
}

// Two faces: the first maps nothing, the second is `face`.
std::string collection_of(const std::string& face) {
    const std::string empty = font_with_cmap({});
    // The collection header takes 20 bytes: tag, version, count and two offsets. The empty face is
    // 28 + 4 = 32 bytes long, so the second starts at 52.
    const auto second = static_cast<uint32_t>(20 + empty.size());
    return Bytes().raw("ttcf").u32(0x00010000).u32(2).u32(20).u32(second).data + placed_at(empty, 20) +
           placed_at(face, second);
}

// The order of the subtables is part of the test. 'A' is mapped only by subtables that must be
// passed over, and 'B' by two that count, of which the earlier gives 7 (its delta wraps below
// zero). In the byte table, 68 zeros precede the 13, which puts it at 'D'.
const std::string& subtable_rule_font() {
    static const std::string font = font_with_cmap({
        {1, 0, Bytes().u16(6).u16(12).u16(0).u16('A').u16(1).u16(5).data},  // Macintosh: not Unicode
        {3, 10, format4({{'A', 'A', 1, {}}})},                              // encoding 10 needs format 12 or 13
        {3, 1, format4({{'B', 'B', uint16_t(7 - 'B'), {}}, {'a', 'c', 0, {20, 0, 22}}})},
        {0, 4, groups(12, 'B', 'B', 8) },                                   // 'B' is already taken above
        {0, 4, groups(12, 0x1F600, 0x1F601, 9)},
        {3, 10, groups(13, 0x20000, 0x20010, 11)},
        {0, 3, Bytes().u16(0).u16(262).u16(0).raw(std::string(68, '\0') + char(13) + std::string(187, '\0')).data},
    });
    return font;
}

TEST(CharMap, TakesTheFirstUnicodeSubtableThatMapsTheCharacter) {
    // 'b' lies inside a segment but its glyph entry is 0, and U+20011 is one past the end of the
    // format 13 group; both must give 0 like a character that no subtable names.
    const auto map = CharMap::parse(subtable_rule_font(), 0);
    ASSERT_TRUE(map);
    const std::pair<char32_t, uint16_t> cases[] = {
        {U'A', 0}, {U'B', 7}, {U'a', 20}, {U'b', 0}, {U'c', 22}, {U'D', 13}, {U'Z', 0},
        {U'\U0001F600', 9}, {U'\U0001F601', 10}, {U'\U00020005', 11}, {U'\U00020011', 0}, {U'\uFFFF', 0},
    };
    for (const auto& [c, glyph] : cases) EXPECT_EQ(map->glyph(c), glyph) << "U+" << std::hex << uint32_t(c);
}

TEST(CharMap, FindsFacesOfACollectionAndRefusesWhatIsNoFont) {
    // Face 1 is found only if its offsets are read from the start of the file. Face 0 parses
    // although it maps nothing: an empty map is no error, while an index past the last face is,
    // also for a plain font, whose one face is 0.
    const std::string collection = collection_of(subtable_rule_font());
    const auto second = CharMap::parse(collection, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->glyph(U'B'), 7);
    ASSERT_TRUE(CharMap::parse(collection, 0));
    EXPECT_EQ(CharMap::parse(collection, 0)->glyph(U'B'), 0);
    EXPECT_FALSE(CharMap::parse(collection, 2));
    EXPECT_FALSE(CharMap::parse(subtable_rule_font(), 1));
    EXPECT_FALSE(CharMap::parse("{\"not\": \"a font\"}", 0));
    // The 40 bytes keep the directory and the first 12 bytes of the cmap, so the length in the
    // directory runs past the end of the data.
    EXPECT_FALSE(CharMap::parse(subtable_rule_font().substr(0, 40), 0));  // cmap cut short
}

TEST(EmbeddedFont, IsSoraRegularFromTheInstalledPackage) {
    const std::span<const unsigned char> embedded = embedded_font();
    const std::string bytes(embedded.begin(), embedded.end());
    EXPECT_EQ(bytes.substr(0, 4), "OTTO");
    // Compares whole files, so the embedded copy must be replaced together with the installed
    // package; "OTTO" above marks an OpenType font with CFF outlines.
    EXPECT_EQ(bytes, platform::read_file(PRIMARY_FONT_PATHS[0], MAX_FONT_FILE_BYTES).value());
    const auto font = Font::parse(std::make_shared<const std::string>(bytes), 0);
    ASSERT_TRUE(font);
    EXPECT_EQ((*font)->family_name(), "Sora");
    EXPECT_EQ((*font)->style_name(), "Regular");
}

// A missing candidate is passed over, but one that exists and cannot be used ends the search: the
// embedded font is taken, and the DejaVu Sans listed after it is not tried.
TEST(PrimaryFont, TheFirstCandidateThatExistsDecides) {
    const size_t embedded_size = embedded_font().size();
    struct Case {
        std::vector<const char*> candidates;
        std::string family;
        size_t size;  // 0: not checked
    };
    const Case cases[] = {
        {{MISSING, "/nonexistent/b.ttf"}, "Sora", embedded_size},
        {{MISSING, DEJAVU_SANS, NOTO_SANS}, "DejaVu Sans", 0},
        {{"/", DEJAVU_SANS}, "Sora", embedded_size},        // exists but does not read
        {{NOT_A_FONT, DEJAVU_SANS}, "Sora", embedded_size},  // reads but does not parse
    };
    for (const Case& c : cases) {
        const ShapingFont font = load_primary_font(c.candidates);
        EXPECT_EQ(family(font), c.family) << c.candidates[0];
        EXPECT_EQ(font->face_index(), 0u);
        if (c.size != 0) {
            EXPECT_EQ(font->data()->size(), c.size);
        }
    }
    EXPECT_EQ(family(primary_font()), "Sora");
    // Later calls return the same font rather than parse it again.
    EXPECT_EQ(primary_font(), primary_font());
}

TEST(Font, RasterisesGlyphsAndScalesMetrics) {
    const ShapingFont& font = primary_font();
    const uint16_t a = font->glyph_index(U'A');
    ASSERT_NE(a, 0);
    // The bounds on the size of 'A' are loose on purpose, since exact pixel counts depend on the
    // rasteriser.
    const RasterGlyph glyph = font->rasterize(a, 32.0f);
    EXPECT_GT(glyph.metrics.width, 10u);
    EXPECT_GT(glyph.metrics.height, 15u);
    EXPECT_EQ(glyph.coverage.size(), size_t{glyph.metrics.width} * glyph.metrics.height);
    EXPECT_NEAR(glyph.metrics.ymin, 0, 1);  // 'A' stands on the baseline
    EXPECT_NEAR(glyph.metrics.advance_width, font->glyph_advance(a, 32.0f), 0.05f);
    EXPECT_FLOAT_EQ(font->glyph_advance(a, 32.0f), 2.0f * font->glyph_advance(a, 16.0f));

    // A space has no pixels but must still move the pen on. A size of 0 likewise gives empty
    // coverage instead of an error.
    const RasterGlyph space = font->rasterize(font->glyph_index(U' '), 32.0f);
    EXPECT_TRUE(space.coverage.empty());
    EXPECT_GT(space.metrics.advance_width, 0.0f);
    EXPECT_TRUE(font->rasterize(a, 0.0f).coverage.empty());

    const auto lines = font->line_metrics(20.0f);
    ASSERT_TRUE(lines);
    EXPECT_GT(lines->ascent, 0.0f);
    EXPECT_LT(lines->descent, 0.0f);
    // The descent is negative, so subtracting it adds: an ascent of 18, a descent of -6 and a gap
    // of 2 would make 26.
    EXPECT_FLOAT_EQ(lines->new_line_size, lines->ascent - lines->descent + lines->line_gap);
}

TEST(Font, EveryParseGetsItsOwnIdentity) {
    const FontData data =
        std::make_shared<const std::string>(platform::read_file(DEJAVU_SANS, MAX_FONT_FILE_BYTES).value());
    // Both fonts share the same bytes, so the identity belongs to the parse and cannot stand for
    // the file.
    const ShapingFont a = Font::parse(data, 0).value(), b = Font::parse(data, 0).value();
    EXPECT_NE(a->id(), b->id());
    const auto text =
        std::make_shared<const std::string>(platform::read_file(NOT_A_FONT, MAX_FONT_FILE_BYTES).value());
    EXPECT_EQ(Font::parse(text, 0).error(), "unknown file format");
    // The file holds a single face, so index 1 is refused.
    EXPECT_FALSE(Font::parse(data, 1));
}

TEST(FallbackFonts, ProcessSlotsCoverTheScripts) {
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "Noto Sans"},                       // slot 0, though the CJK font has it too
        {U'\u0928', "Noto Sans Devanagari"},       // न
        {U'\u0628', "Noto Sans Arabic"},           // ب
        {U'\u05E9', "Noto Sans Hebrew"},           // ש
        {U'\u0E2A', "Noto Sans Thai"},             // ส
        {U'\u4F60', "Noto Sans CJK SC"},           // 你, face 2 of the collection
        {U'\U0001F600', "DejaVu Sans"},            // slot 10
        {U'\U0010FFFD', "(none)"},
    };
    for (const auto& [c, expected] : cases)
        EXPECT_EQ(family(fallback_font_for_char(c)), expected) << "U+" << std::hex << uint32_t(c);
    // The family name alone would not prove that the slot's face index was used, so it is checked
    // as well.
    EXPECT_EQ(fallback_font_for_char(U'\u4F60')->face_index(), 2u);
    EXPECT_EQ(fallback_font_for_char(U'x'), fallback_font_for_char(U'y'));  // one font per slot
}

TEST(FallbackFonts, OnlyAnInstalledLaterSlotCovers) {
    // Only slot 9 has a file. The search must go on past nine missing ones to reach it, and must
    // return null for a Devanagari letter, which that font lacks.
    std::array<FallbackFontSlot, 11> slots{
        FallbackFontSlot({MISSING, 0}), FallbackFontSlot({MISSING, 0}), FallbackFontSlot({MISSING, 0}),
        FallbackFontSlot({MISSING, 0}), FallbackFontSlot({MISSING, 0}), FallbackFontSlot({MISSING, 0}),
        FallbackFontSlot({MISSING, 0}), FallbackFontSlot({MISSING, 0}), FallbackFontSlot({MISSING, 2}),
        FallbackFontSlot({NOTO_CJK, 2}), FallbackFontSlot({MISSING, 0}),
    };
    const ShapingFont font = fallback_font_for_char(U'\u4F60', slots);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->face_index(), 2u);
    EXPECT_EQ(font, slots[9].font());
    // A slot whose file is missing reports null bytes.
    EXPECT_EQ(slots[0].bytes(), nullptr);
    EXPECT_EQ(fallback_font_for_char(U'\u0928', slots), nullptr);
}

TEST(FallbackFonts, TheFirstCoveringSlotDecidesEvenWithoutAFont) {
    // A file whose character map covers 'B' but which the rasteriser refuses.
    std::string path = "/tmp/tovik-cmap-only-XXXXXX";
    // mkstemp() writes the final name into the string itself, so path is not const. It is declared
    // before the slots, which are given its c_str(), and the file is removed only after the
    // lookups.
    const int fd = ::mkstemp(path.data());
    ASSERT_GE(fd, 0);
    const std::string& bytes = subtable_rule_font();
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
    std::array<FallbackFontSlot, 2> slots{FallbackFontSlot({path.c_str(), 0}), FallbackFontSlot({NOTO_SANS, 0})};
    // Noto Sans in the next slot has 'B' too, but the choice is made on the character map alone,
    // so the refused file still decides. 'E' is not in its map and goes on to Noto Sans.
    EXPECT_EQ(fallback_font_for_char(U'B', slots), nullptr);
    EXPECT_EQ(family(fallback_font_for_char(U'E', slots)), "Noto Sans");
    ::unlink(path.c_str());
}

// Families are looked up by the key they are loaded under; the same name in all of them shows that
// this field plays no part.
RawFontFamily family_of(std::vector<RawFontSource> sources, std::vector<std::string> fallbacks = {}) {
    return RawFontFamily{.name = "ignored", .fallbacks = std::move(fallbacks), .sources = std::move(sources)};
}

std::string style_of(const ShapingFont& font) { return font ? std::string(font->style_name()) : "(none)"; }

TEST(ThemeFonts, FindsTheNearestFaceThenTheFallbackFamilies) {
    using enum FontStyle;
    // C has no sources and names a fallback that does not exist, X and Y refer to each other, and
    // Twice gives two files for one weight and style.
    const ThemeFonts fonts = ThemeFonts::load({
        {"B", family_of({{400, Normal, NOTO_SANS}, {700, Normal, NOTO_SANS_BOLD}})},
        {"I", family_of({{400, Italic, NOTO_SANS_ITALIC}})},
        {"C", family_of({}, {"Gone"})},
        {"F", family_of({}, {"C", "I", "B"})},
        {"X", family_of({}, {"Y"})},
        {"Y", family_of({}, {"X", "Y"})},
        {"Twice", family_of({{400, Normal, NOTO_SANS}, {400, Normal, NOTO_SANS_BOLD}})},
    });
    struct Case {
        const char* family;
        uint16_t weight;
        FontStyle style;
        const char* style_name;
    };
    const Case cases[] = {
        {"B", 400, Normal, "Regular"},  {"B", 500, Normal, "Regular"}, {"B", 650, Normal, "Bold"},
        {"B", 550, Normal, "Regular"},  // equally near: the lighter
        {"B", 900, Italic, "Bold"},     // no italic: the nearest of either style
        {"I", 400, Normal, "Italic"},   {"F", 400, Normal, "Italic"},  // C yields nothing, then I
        {"b", 400, Normal, "(none)"},   {"X", 400, Normal, "(none)"},  // a cycle ends
        {"Twice", 400, Normal, "Bold"},  // the later source wins
    };
    for (const Case& c : cases) EXPECT_EQ(style_of(fonts.find(c.family, c.weight, c.style)), c.style_name) << c.family;
    // A theme face keeps its file data, so it shapes and draws too.
    EXPECT_NE(fonts.find("B", 400, Normal)->data(), nullptr);
}

TEST(ThemeFonts, SkipsSourcesThatDoNotLoad) {
    // The capture has to start before load(), which writes its messages while it runs.
    testing::internal::CaptureStderr();
    const ThemeFonts fonts = ThemeFonts::load({
        {"A", family_of({{400, FontStyle::Normal, NOT_A_FONT}, {300, FontStyle::Italic, MISSING},
                         {700, FontStyle::Normal, NOTO_SANS_BOLD}})},
    });
    const std::string errors = testing::internal::GetCapturedStderr();
    // One line per skipped source, in the order of the sources, each with its own reason: the
    // first file was read and not parsed, the second could not be opened.
    EXPECT_EQ(errors, fmt::format("[tovik] skipping font {} (weight 400, Normal): parse error: unknown file format\n"
                                  "[tovik] skipping font {} (weight 300, Italic): No such file or directory\n",
                                  NOT_A_FONT, MISSING));
    EXPECT_EQ(fonts.face_count(), 1u);
    // The bold face is the only one left, so it answers for weight 400 too.
    EXPECT_EQ(style_of(fonts.find("A", 400, FontStyle::Normal)), "Bold");
}

TEST(ThemeFonts, SkipsSourcesThatAreNoRegularFileWithoutWaiting) {
    // A FIFO would block start-up for good, /dev/zero would fill memory.
    test_support::TempDir tmp;
    const std::string fifo = (tmp.path() / "font.otf").native();
    // The owner may read and write the FIFO, so it is refused for its type and not for its
    // permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    const ThemeFonts fonts = ThemeFonts::load({
        {"A", family_of({{400, FontStyle::Normal, fifo}, {700, FontStyle::Normal, "/dev/zero"}})},
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              fmt::format("[tovik] skipping font {} (weight 400, Normal): not a regular file\n"
                          "[tovik] skipping font /dev/zero (weight 700, Normal): not a regular file\n",
                          fifo));
    // A family whose sources all fail leaves no face, and loading still returns normally.
    EXPECT_EQ(fonts.face_count(), 0u);
}

}  // namespace
}  // namespace tovik
