/*
 * Checks text from shaping through to pixels: which font each character gets, the visual order of
 * glyphs, measured widths, truncation, and the two caches behind them. Shaped runs go through a
 * cache that belongs to the thread, so the fixture empties it before each test and the entry
 * counts start from zero. Expected glyphs are not written as numbers but looked up in the fonts'
 * own character maps, then compared with what the shaper produced. The GlyphCache tests at the end
 * skip the shaper and feed hand-made runs of consecutive glyph ids, which makes the number of
 * entries exact.
 */
#include "text_shaping.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

const char* const DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A glyph carries only a font id, which the run itself resolves to a font. The set folds repeats,
// so a one-element result means that the whole text, spaces and punctuation included, came from
// one family.
std::set<std::string> families(const ShapedRun& run) {
    std::set<std::string> names;
    for (const ShapedGlyph& glyph : run.glyphs) names.emplace(run.font(glyph.font)->family_name());
    return names;
}

// The glyph ids of the run, each with the family of its font.
std::vector<std::pair<std::string, uint32_t>> glyphs(const ShapedRun& run) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (const ShapedGlyph& glyph : run.glyphs) out.emplace_back(run.font(glyph.font)->family_name(), glyph.glyph_id);
    return out;
}

// The glyph a character maps to before any shaping, in the same pair form as glyphs() so that the
// two compare directly.
std::pair<std::string, uint32_t> cmap_glyph(const ShapingFont& font, char32_t c) {
    return {std::string(font->family_name()), font->glyph_index(c)};
}

class TextShaping : public testing::Test {
protected:
    // The cache outlives a test on the same thread. Without this, entries left by an earlier test
    // would upset the size and byte counts below.
    TextShaping() { ShapeCache::this_thread().clear(); }

    FontContext m_fonts;
};

TEST_F(TextShaping, GivesEachScriptItsFont) {
    const std::pair<const char*, const char*> cases[] = {
        {"Hello, world", "Sora"},
        {"\u0645\u0631\u062D\u0628\u0627", "Noto Sans Arabic"},           // مرحبا
        {"\u05E9\u05DC\u05D5\u05DD", "Noto Sans Hebrew"},                // שלום
        {"\u0928\u092E\u0938\u094D\u0924\u0947", "Noto Sans Devanagari"},  // नमस्ते
        {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", "Noto Sans Thai"},       // สวัสดี
        {"\u4F60\u597D\u4E16\u754C", "Noto Sans CJK SC"},                // 你好世界
    };
    for (const auto& [text, family] : cases) {
        const ShapedRunRef run = shape_text(m_fonts.primary_font, 16.0f, text);
        EXPECT_EQ(families(*run), std::set<std::string>{family}) << text;
        for (const ShapedGlyph& glyph : run->glyphs) EXPECT_NE(glyph.glyph_id, 0u) << text;
    }
    // The shaper did its script's work: a conjunct in Devanagari, and Arabic letters joined
    // (none keeps the isolated form its character maps to).
    EXPECT_LT(shape_text(m_fonts.primary_font, 16.0f, "\u0928\u092E\u0938\u094D\u0924\u0947")->glyphs.size(), 6u);
    // The same letter three times takes a beginning, a middle and an end form, so the glyph count
    // stays 3 while the ids move away from the mapped one.
    const ShapedRunRef arabic = shape_text(m_fonts.primary_font, 16.0f, "\u0628\u0628\u0628");
    const auto isolated = cmap_glyph(fallback_font_for_char(U'\u0628'), U'\u0628');
    ASSERT_EQ(arabic->glyphs.size(), 3u);
    for (const auto& glyph : glyphs(*arabic)) EXPECT_NE(glyph, isolated);
}

TEST_F(TextShaping, OrdersBidirectionalRunsVisually) {
    const ShapingFont& sora = m_fonts.primary_font;
    const ShapingFont hebrew = fallback_font_for_char(U'\u05E9');
    auto he = [&](char32_t c) { return cmap_glyph(hebrew, c); };
    auto latin = [&](char32_t c) { return cmap_glyph(sora, c); };
    struct Case {
        const char* text;
        // Positions count from the left edge, whatever the direction of the text.
        std::vector<std::pair<size_t, std::pair<std::string, uint32_t>>> at;  // glyph index → glyph
    };
    // Positions follow from the lengths. In the first case 4 letters, a space, 3 digits, a space
    // and 4 letters make 13 glyphs: the last word fills 0 to 3, the digits 5 to 7 and the first
    // word 9 to 12, so the first letter in memory is the rightmost glyph.
    const Case cases[] = {
        // Right to left as a whole; the number inside reads left to right.
        {"\u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD",  // שלום 123 עולם
         {{0, he(U'\u05DD')}, {3, he(U'\u05E2')}, {5, latin(U'1')}, {6, latin(U'2')}, {7, latin(U'3')},
          {9, he(U'\u05DD')}, {12, he(U'\u05E9')}}},
        // Left to right with a Hebrew word in the middle, shaped right to left.
        {"abc \u05E9\u05DC\u05D5\u05DD def",
         {{0, latin(U'a')}, {4, he(U'\u05DD')}, {7, he(U'\u05E9')}, {9, latin(U'd')}}},
        // A right-to-left paragraph lays its left-to-right word out from the right.
        {"\u05E9\u05DC\u05D5\u05DD abc", {{0, latin(U'a')}, {2, latin(U'c')}, {4, he(U'\u05DD')}, {7, he(U'\u05E9')}}},
        // Letters from a fallback font, spaces from the primary: the last word is leftmost.
        {"\u05D0 \u05D1 \u05D2", {{0, he(U'\u05D2')}, {1, latin(U' ')}, {2, he(U'\u05D1')}, {4, he(U'\u05D0')}}},
    };
    for (const Case& c : cases) {
        // glyphs() copies names and ids out, so nothing here depends on the shaped run after this
        // statement.
        const auto run = glyphs(*shape_text(sora, 16.0f, c.text));
        for (const auto& [index, glyph] : c.at) {
            // Stops the test before the index below could read past the end of a run that came out
            // too short.
            ASSERT_LT(index, run.size()) << c.text;
            EXPECT_EQ(run[index], glyph) << c.text << " glyph " << index;
        }
    }
}

TEST_F(TextShaping, ShapesOnlyTheFirstParagraph) {
    const ShapedRunRef line = shape_text(m_fonts.primary_font, 16.0f, "ab\ncd");
    // The expected text keeps its newline, so whatever the newline itself adds is the same on both
    // sides and only "cd" could make a difference.
    EXPECT_EQ(glyphs(*line), glyphs(*shape_text(m_fonts.primary_font, 16.0f, "ab\n")));
    EXPECT_EQ(measure_text(m_fonts, 1.0f, "ab\ncd", 16.0f), measure_text(m_fonts, 1.0f, "ab\n", 16.0f));
}

TEST_F(TextShaping, AnUncoveredCharacterTakesTheBaseFontsMissingGlyph) {
    const ShapedRunRef run = shape_text(m_fonts.primary_font, 16.0f, "\U0010FFFD");
    ASSERT_EQ(run->glyphs.size(), 1u);
    // Glyph 0 is the missing-glyph slot of a font. It must come from the base font, not from the
    // last fallback tried.
    EXPECT_EQ(run->glyphs[0].glyph_id, 0u);
    EXPECT_EQ(run->glyphs[0].font, m_fonts.primary_font->id());
    // Three outcomes of the per-character lookup: covered by no font gives the primary, covered by
    // the primary gives the primary, and covered only elsewhere gives the fallback.
    EXPECT_EQ(font_for_char(m_fonts, U'\U0010FFFD'), m_fonts.primary_font);
    EXPECT_EQ(font_for_char(m_fonts, U'A'), m_fonts.primary_font);
    EXPECT_EQ(font_for_char(m_fonts, U'\u4F60'), fallback_font_for_char(U'\u4F60'));
}

TEST_F(TextShaping, CachesRunsPerFontSizeAndText) {
    ShapeCache& cache = ShapeCache::this_thread();
    // Empty text measures zero without leaving an entry in the cache.
    EXPECT_EQ(measure_text(m_fonts, 1.0f, "", 14.0f), 0.0f);
    EXPECT_EQ(cache.size(), 0u);

    const float width = measure_text(m_fonts, 1.0f, "Cached", 14.0f);
    EXPECT_GT(width, 0.0f);
    EXPECT_EQ(measure_text(m_fonts, 1.0f, "Cached", 14.0f), width);
    // Naming the primary font explicitly reaches the same entry as leaving it out, so after three
    // measurements the size is still 1.
    EXPECT_EQ(measure_text(m_fonts, 1.0f, "Cached", 14.0f, m_fonts.primary_font), width);
    EXPECT_EQ(cache.size(), 1u);
    // Compares the references, not the contents: both calls hand out the same run.
    EXPECT_EQ(shape_text(m_fonts.primary_font, 14.0f, "Cached"), shape_text(m_fonts.primary_font, 14.0f, "Cached"));
    // Half a pixel is enough to make a different key; sizes are not rounded together.
    measure_text(m_fonts, 1.0f, "Cached", 14.5f);
    EXPECT_EQ(cache.size(), 2u);

    // Size is logical: the canvas scale multiplies it.
    EXPECT_EQ(measure_text(m_fonts, 2.0f, "Cached", 7.0f), width);

    const ShapedRunRef before = shape_text(m_fonts.primary_font, 14.0f, "Cached");
    // Fills the cache to its limit with empty runs. The text is the size before the insertion, so
    // it rises by one each time and no key repeats.
    while (cache.size() < ShapeCache::LIMIT)
        cache.insert(0, 1.0f, std::to_string(cache.size()), std::make_shared<const ShapedRun>());
    shape_text(m_fonts.primary_font, 14.0f, "New");
    // A new entry at the limit empties the cache first and is then added, which leaves just "New".
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.find(m_fonts.primary_font->id(), 14.0f, "Cached"), nullptr);
    EXPECT_EQ(before->width(), width);  // a run outlives its entry
}

TEST_F(TextShaping, CacheStaysWithinItsBytesWhileATextGrows) {
    // Each key leaves a run of the whole text, as a painter of a growing field did: its text and
    // a glyph per character. 8,000 of them fit the count but not the bytes.
    ShapeCache& cache = ShapeCache::this_thread();
    const float word = measure_text(m_fonts, 1.0f, "word", 16.0f);
    std::string text;
    size_t most = 0;
    for (int key = 0; key < 8000; ++key) {
        // Cycles through the six characters, so the text grows by one each round. The texts alone
        // add up to 1 + 2 + … + 8000, about 32 million characters, before any glyph storage.
        text += "typed "[key % 6];
        auto run = std::make_shared<ShapedRun>();
        run->glyphs.reserve(text.size());
        cache.insert(m_fonts.primary_font->id(), 16.0f, text, std::move(run));
        // Sampled after each insertion, because the total drops whenever the cache makes room and
        // the final value could hide an earlier peak.
        most = std::max(most, cache.bytes());
    }
    EXPECT_LE(most, ShapeCache::BYTE_LIMIT);
    EXPECT_GT(most, ShapeCache::BYTE_LIMIT / 2) << "the cache was used";
    // Making room must not cost the entry being inserted, or the caller would shape the same text
    // again at once.
    EXPECT_NE(cache.find(m_fonts.primary_font->id(), 16.0f, text), nullptr) << "the last run stays";

    // A run too large to keep is shaped, handed out and forgotten; the short ones stay.
    cache.clear();
    measure_text(m_fonts, 1.0f, "word", 16.0f);
    // At one glyph per letter the glyphs alone come to about RUN_BYTE_LIMIT, and the bytes of the
    // text take the entry over it.
    const std::string long_text(ShapeCache::RUN_BYTE_LIMIT / sizeof(ShapedGlyph), 'w');
    EXPECT_GT(measure_text(m_fonts, 1.0f, long_text, 16.0f), 0.0f);
    EXPECT_EQ(cache.size(), 1u);
    // The byte count must be that of the one short entry, so the refused run left nothing behind
    // in the total.
    EXPECT_EQ(cache.bytes(), ShapeCache::entry_bytes("word", *shape_text(m_fonts.primary_font, 16.0f, "word")));
    // Compares with the width taken at the start of the test, before the cache was filled and
    // cleared.
    EXPECT_EQ(measure_text(m_fonts, 1.0f, "word", 16.0f), word);
}

TEST_F(TextShaping, ThemeFacesShapeInThemselves) {
    const auto fonts = std::make_shared<const ThemeFonts>(ThemeFonts::load({
        {"Body", RawFontFamily{.name = "Body", .fallbacks = {}, .sources = {{400, FontStyle::Normal, DEJAVU_SANS}}}},
    }));
    // Until theme fonts are set, a family name the context does not know resolves to the primary
    // font.
    EXPECT_EQ(font_for_family(m_fonts, "Body", 400, FontStyle::Normal), m_fonts.primary_font);

    // Puts an entry in the cache, so that the zero below shows set_theme_fonts emptying it.
    measure_text(m_fonts, 1.0f, "Theme", 14.0f);
    set_theme_fonts(m_fonts, fonts);
    EXPECT_EQ(ShapeCache::this_thread().size(), 0u);
    // The family has a single face, regular at 400. Asking for bold italic still finds it instead
    // of dropping to the primary font.
    const ShapingFont body = font_for_family(m_fonts, "Body", 700, FontStyle::Italic);
    ASSERT_NE(body, m_fonts.primary_font);
    // The name comes from the font file, not from the theme's key "Body".
    EXPECT_EQ(body->family_name(), "DejaVu Sans");
    EXPECT_EQ(font_for_family(m_fonts, "Other", 400, FontStyle::Normal), m_fonts.primary_font);

    EXPECT_EQ(families(*shape_text(body, 14.0f, "Theme")), std::set<std::string>{"DejaVu Sans"});
    // Setting theme fonts does not change the default: a measurement without a font still uses the
    // primary.
    EXPECT_NE(measure_text(m_fonts, 1.0f, "Theme", 14.0f, body), measure_text(m_fonts, 1.0f, "Theme", 14.0f));
}

TEST_F(TextShaping, TruncatesWithAnEllipsis) {
    const std::string text = "Status screen address";
    const float width = measure_text(m_fonts, 1.0f, text, 16.0f);
    const float ellipsis = measure_text(m_fonts, 1.0f, "...", 16.0f);
    EXPECT_EQ(truncate_to_width(m_fonts, 1.0f, text, 16.0f, 0.0f), "");
    EXPECT_EQ(truncate_to_width(m_fonts, 1.0f, text, 16.0f, -5.0f), "");
    // A shortfall of 0.3 is tolerated and the text stays whole, while the loop below shows that
    // 0.6 already cuts it.
    EXPECT_EQ(truncate_to_width(m_fonts, 1.0f, text, 16.0f, width - 0.3f), text);
    // The ellipsis is returned even where it is itself wider than the room; only zero or negative
    // room gives an empty string.
    EXPECT_EQ(truncate_to_width(m_fonts, 1.0f, text, 16.0f, ellipsis - 1.0f), "...");
    EXPECT_EQ(truncate_to_width(m_fonts, 1.0f, "Wide", 16.0f, ellipsis + 1.0f), "...");  // not even 'W' fits

    for (const float max_width : {width - 0.6f, width / 2.0f, ellipsis + 20.0f}) {
        const std::string cut = truncate_to_width(m_fonts, 1.0f, text, 16.0f, max_width);
        ASSERT_TRUE(cut.ends_with("...")) << max_width;
        const std::string prefix = cut.substr(0, cut.size() - 3);
        ASSERT_TRUE(text.starts_with(prefix));
        ASSERT_LT(prefix.size(), text.size());
        float sum = 0.0f;
        // Adds up characters measured one at a time, since that sum, not the shaped width of the
        // prefix, is what the cut is held to.
        for (char c : prefix) sum += measure_text(m_fonts, 1.0f, std::string(1, c), 16.0f);
        EXPECT_LE(sum, max_width - ellipsis);
        // Together with the check above this pins the longest prefix: it fits beside the ellipsis,
        // and one more character would not.
        EXPECT_GT(sum + measure_text(m_fonts, 1.0f, std::string(1, text[prefix.size()]), 16.0f), max_width - ellipsis);
    }
}

// Builds a run without shaping, with ids from first up to but not including first + count. The
// font is listed in the run because warm() rasterises only glyphs whose font the run names.
ShapedRun run_of(const ShapingFont& font, uint32_t first, uint32_t count) {
    ShapedRun run;
    run.fonts.push_back(font);
    for (uint32_t id = first; id < first + count; ++id) run.glyphs.push_back({font->id(), id, 1.0f, 0.0f, 0.0f});
    return run;
}

// A cache holding exactly LIMIT glyphs: 512 glyph ids at 16 sizes.
GlyphCache full_cache(const ShapingFont& font) {
    GlyphCache cache;
    const ShapedRun many = run_of(font, 1, 512);
    // 512 × 16 is 8192 entries. If LIMIT changes, these numbers must change with it, or the cache
    // is no longer exactly full.
    for (int px = 1; px <= 16; ++px) cache.warm(many, static_cast<float>(px));
    return cache;
}

// True only if each glyph of the run is cached at exactly this size. Ids are narrowed because the
// cache looks them up as 16 bits.
bool holds(const GlyphCache& cache, const ShapedRun& run, float px) {
    return std::ranges::all_of(run.glyphs, [&](const ShapedGlyph& glyph) {
        return cache.find(glyph.font, px, static_cast<uint16_t>(glyph.glyph_id)) != nullptr;
    });
}

TEST(GlyphCache, RasterisesEachGlyphOncePerSize) {
    const ShapingFont& font = primary_font();
    GlyphCache cache;
    const ShapedRun text = run_of(font, font->glyph_index(U'A'), 3);
    cache.warm(text, 12.0f);
    cache.warm(text, 12.0f);
    // The second warm() finds all three glyphs and adds nothing.
    EXPECT_EQ(cache.size(), 3u);
    const GlyphCache::Entry* a = cache.find(font->id(), 12.0f, static_cast<uint16_t>(text.glyphs[0].glyph_id));
    ASSERT_NE(a, nullptr);
    // One coverage value per pixel of the glyph's box.
    EXPECT_EQ(a->coverage.size(), size_t{a->metrics.width} * a->metrics.height);
    EXPECT_FALSE(a->coverage.empty());
    EXPECT_FALSE(holds(cache, text, 12.5f));

    ShapedRun unknown = text;
    unknown.fonts.clear();  // a glyph whose font the run does not name is not rasterised
    GlyphCache other;
    other.warm(unknown, 12.0f);
    EXPECT_EQ(other.size(), 0u);
}

TEST(GlyphCache, EvictsHalfOnceAndKeepsTheWholeRun) {
    const ShapingFont& font = primary_font();
    GlyphCache cache = full_cache(font);
    ASSERT_EQ(cache.size(), GlyphCache::LIMIT);
    const ShapedRun fresh = run_of(font, 1, 8);
    cache.warm(fresh, 40.0f);
    // The first missing glyph halves the full cache to 4096, and the eight new ones bring it to
    // 4104. A second eviction would leave fewer.
    EXPECT_EQ(cache.size(), GlyphCache::LIMIT / 2 + 8);
    EXPECT_TRUE(holds(cache, fresh, 40.0f));

    // Glyphs of the run that the eviction took are put back, so the run is whole when drawn.
    GlyphCache again = full_cache(font);
    ShapedRun mixed = run_of(font, 1, 40);
    // Id 600 lies outside the cached 1 to 512, so it is the one glyph that forces an eviction; the
    // other 40 were present when warm() began.
    mixed.glyphs.push_back({font->id(), 600, 1.0f, 0.0f, 0.0f});
    again.warm(mixed, 1.0f);
    EXPECT_TRUE(holds(again, mixed, 1.0f));
    EXPECT_GT(again.size(), GlyphCache::LIMIT / 2);
    // 4096 survivors, the new glyph and at most 40 put back: no more than 4137.
    EXPECT_LE(again.size(), GlyphCache::LIMIT / 2 + 41);
}

}  // namespace
}  // namespace tovik
