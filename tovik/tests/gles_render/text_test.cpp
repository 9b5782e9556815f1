// Text on the GLES canvas and its glyph atlas, off-screen on Mesa's surfaceless platform.

#include "gles_render/text.hpp"

#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/gles.hpp"
#include "gles_render/gles_canvas.hpp"

namespace tovik {
namespace {

using test_support::gles_context;
using test_support::gles_pixels;
using test_support::GlRecorder;

constexpr Color INK{0, 0, 0, 1};

// Looks a glyph up under the atlas's three-part key: glyph index, size key and font id. The glyph
// index comes from the primary font, so a character drawn from another font would not be found
// here. The result points into the atlas's own map, so fetch it again after a draw that may empty
// the atlas. Null means the glyph has no entry at all, which differs from an entry of size zero.
const GlyphAtlas::Entry* entry(const GlesCanvas& canvas, char32_t c, float px) {
    const ShapingFont& font = canvas.fields().fonts.primary_font;
    const auto found = canvas.atlas().entries.find({font->glyph_index(c), GlyphAtlas::size_key(px), font->id()});
    return found != canvas.atlas().entries.end() ? &found->second : nullptr;
}

// True when the glyph has texels in the atlas. An entry alone does not prove that: a space, or a
// glyph larger than the atlas, is recorded with w and h of 0.
bool stored(const GlesCanvas& canvas, char32_t c, float px) {
    const GlyphAtlas::Entry* e = entry(canvas, c, px);
    return e != nullptr && e->w > 0 && e->h > 0;
}

// `count` distinct CJK ideographs from `next` on, which moves past them.
std::string ideographs(char32_t& next, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i, ++next) {
        // Three-byte UTF-8, which is right for code points from U+0800 to U+FFFF. U+4E00 gives E4
        // B8 80: 0x4E00 >> 12 is 4, the middle six bits are 0x38 and the low six are 0.
        text += static_cast<char>(0xE0 | (next >> 12));
        text += static_cast<char>(0x80 | ((next >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (next & 0x3F));
    }
    return text;
}

// Counts the pixels whose alpha is not 0; alpha is the last of the four bytes of a pixel, hence
// the start at 3. INK is black, so the colour bytes could not tell ink from a transparent
// background.
size_t painted(const GlesCanvas& canvas) {
    const std::vector<uint8_t> pixels = gles_pixels(canvas);
    size_t count = 0;
    for (size_t at = 3; at < pixels.size(); at += 4) count += pixels[at] != 0;
    return count;
}

TEST(GlyphAtlas, SizeKeysAreTenthsOfAPixel) {
    // 14.01 and 14.05 share the key 140 and therefore one set of bitmaps; 14.1 starts the next
    // key.
    EXPECT_EQ(GlyphAtlas::size_key(14.01f), 140u);
    EXPECT_EQ(GlyphAtlas::size_key(14.05f), 140u);
    EXPECT_EQ(GlyphAtlas::size_key(14.1f), 141u);
    // Sizes that make no sense still need a defined key, since converting a float outside the
    // integer's range is undefined in C++. Negative and NaN give 0, and a huge size stops at the
    // largest 32-bit value.
    EXPECT_EQ(GlyphAtlas::size_key(-3.0f), 0u);
    EXPECT_EQ(GlyphAtlas::size_key(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(GlyphAtlas::size_key(1e12f), 4294967295u);
}

TEST(GlyphAtlas, PacksShelvesWithAGapOfOneTexel) {
    GlyphAtlas atlas;
    EXPECT_EQ(atlas.place(100, 30)->x, 0u);
    const auto second = atlas.place(200, 50);
    // The first glyph ends at 100 and the gap takes one more texel, so the second starts at 101.
    // The gap counts in height too: the 50 of the second glyph make a shelf of 51.
    EXPECT_EQ(second->x, 101u);
    EXPECT_EQ(second->y, 0u);
    EXPECT_EQ(atlas.shelf_height, 51u);
    // 302 + 1746 + 1 > 2048: a new shelf under the tallest glyph of the last one.
    const auto third = atlas.place(1746, 10);
    EXPECT_EQ(third->x, 0u);
    EXPECT_EQ(third->y, 51u);
    // The gap is needed at the edges as well: 2048 + 1 is already too wide. On the shelf at 51, a
    // height of 1997 needs 51 + 1997 + 1 = 2049, while 1996 comes out at exactly 2048. That last
    // success also shows that the refused calls opened no new shelf, because below one at 51 + 11
    // = 62 it would not fit.
    EXPECT_FALSE(atlas.place(2048, 1)) << "no room even in an empty atlas";
    EXPECT_FALSE(atlas.place(10, 1997)) << "below the bottom edge";
    EXPECT_TRUE(atlas.place(10, 1996));
    atlas.reset();
    EXPECT_EQ(atlas.cursor_x + atlas.shelf_y + atlas.shelf_height, 0u);
}

TEST(GlesText, UploadsEachGlyphOnceAndDrawsALineInOneCall) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 200, 40);
    // Dropping what was recorded while the canvas was built leaves the calls of the text alone to
    // be counted.
    recorder.calls.clear();
    canvas.draw_text("Beamlet", INK, 4, 28, 14.01f);
    // B, e, a, m, l, t: six glyphs, "e" twice.
    EXPECT_EQ(canvas.atlas().entries.size(), 6u);
    EXPECT_EQ(recorder.named("glTexSubImage2D").size(), 6u);
    const auto alignments = recorder.named("glPixelStorei");
    // Two calls per upload: alignment 1 before it and back to GL's default of 4 after it. With 4,
    // GL would expect rows padded to four bytes and would shear a glyph whose rows are not a
    // multiple of four bytes long. Leaving 1 behind would change the state for later uploads.
    ASSERT_EQ(alignments.size(), 12u);
    for (size_t i = 0; i < alignments.size(); ++i) EXPECT_EQ(alignments[i].args[1], i % 2 == 0 ? 1.0 : 4.0);
    const auto draws = recorder.named("glDrawArrays");
    ASSERT_EQ(draws.size(), 1u);
    // Argument 2 is the vertex count: seven glyphs drawn, 42 vertices, although "e" was uploaded
    // once.
    EXPECT_EQ(draws[0].args[2], 7 * 6.0) << "two triangles per glyph";
    const size_t first = painted(canvas);
    EXPECT_GT(first, 60u);

    // Again, and at a size of the same tenth: nothing is rasterised or uploaded again.
    recorder.calls.clear();
    canvas.draw_text("Beamlet", INK, 4, 28, 14.01f);
    canvas.draw_text("Beamlet", INK, 4, 28, 14.05f);
    EXPECT_TRUE(recorder.named("glTexSubImage2D").empty());
    EXPECT_EQ(recorder.named("glDrawArrays").size(), 2u);
    EXPECT_EQ(canvas.atlas().entries.size(), 6u);
}

TEST(GlesText, DrawsNothingForEmptyTextSpacesAndLinesOffTheCanvas) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 100, 40);
    recorder.calls.clear();
    // The canvas is 100 × 40, so the last three lines lie wholly above, below and to the right of
    // it.
    canvas.draw_text("", INK, 4, 28, 14);
    canvas.draw_text("Far above", INK, 4, -100, 14);
    canvas.draw_text("Far below", INK, 4, 200, 14);
    canvas.draw_text("Right of it", INK, 101, 28, 14);
    EXPECT_TRUE(recorder.calls.empty()) << "rejected before shaping, without a GL call";
    EXPECT_TRUE(canvas.atlas().entries.empty());

    // A space is inside the canvas, so it is shaped and gets an entry, but an empty one: there is
    // nothing to upload and no quad to draw.
    canvas.draw_text(" ", INK, 4, 28, 14);
    ASSERT_EQ(canvas.atlas().entries.size(), 1u);
    const GlyphAtlas::Entry* space = entry(canvas, U' ', 14);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->w + space->h, 0u);
    EXPECT_TRUE(recorder.named("glDrawArrays").empty());
    EXPECT_TRUE(recorder.named("glTexSubImage2D").empty());

    // The pen still moves by the space's advance.
    canvas.draw_text(" l", INK, 10, 28, 14);
    const std::vector<uint8_t> spaced = gles_pixels(canvas);
    canvas.clear({0, 0, 0, 0});
    // Builds the reference picture: the "l" alone, moved by the measured width of the space. Equal
    // pixels mean that measuring and drawing use the same advance. The check for painted pixels
    // rules out two blank pictures that would also be equal.
    canvas.draw_text("l", INK, 10 + canvas.measure_text(" ", 14), 28, 14);
    EXPECT_GT(painted(canvas), 0u);
    EXPECT_EQ(gles_pixels(canvas), spaced);
}

TEST(GlesText, SkipsLinesOutsideTheClipBeforeShapingThem) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 100, 100);
    const Rect band[] = {{0, 0, 100, 20}};
    const Rect outside[] = {{150, 0, 10, 10}};  // clips everything away
    for (std::span<const Rect> clip : {std::span<const Rect>(band), std::span<const Rect>(outside)}) {
        // Set before the recorder is cleared, so that calls made for the clip itself are not taken
        // for calls of the text.
        canvas.set_clip_rects(clip);
        recorder.calls.clear();
        canvas.draw_text("Below the clip", INK, 4, 60, 14);
        EXPECT_TRUE(recorder.calls.empty());
        EXPECT_TRUE(canvas.atlas().entries.empty());
    }
    // A line the clip cuts is drawn, and cut by the scissor.
    canvas.set_clip_rects(band);
    // At y 26 and 14 px the text crosses the lower edge of the band at 20: its upper part shows
    // and the rest is cut.
    canvas.draw_text("Cut", INK, 4, 26, 14);
    EXPECT_EQ(recorder.named("glDrawArrays").size(), 1u);
    const std::vector<uint8_t> pixels = gles_pixels(canvas);
    size_t inside = 0;
    for (size_t at = 3; at < pixels.size(); at += 4) {
        // Byte offset to row: four bytes per pixel and 100 pixels per row. Offset 8003 is pixel
        // 2000 and so row 20, the first one outside the band.
        const size_t y = at / 4 / 100;
        if (pixels[at] != 0) {
            EXPECT_LT(y, 20u);
        }
        inside += pixels[at] != 0;
    }
    EXPECT_GT(inside, 0u);
}

TEST(GlesText, EmptiesTheAtlasAtItsGlyphLimitAndRedoesTheLine) {
    // Wide enough to show a whole line of 256 glyphs, so that every glyph goes into the atlas.
    GlesCanvas canvas(gles_context().gl(), true, 1600, 16);
    char32_t next = 0x4E00;
    // 32 lines of 256 make 8192 different ideographs, but fewer entries where some share a glyph.
    // The rest is then filled one ideograph at a time, so that the count stops exactly at LIMIT
    // and no longer line runs past it and empties the atlas too early.
    for (int i = 0; i < 32; ++i) canvas.draw_text(ideographs(next, 256), INK, 0, 10, 6);
    // A few ideographs share a glyph.
    while (canvas.atlas().entries.size() < GlyphAtlas::LIMIT) canvas.draw_text(ideographs(next, 1), INK, 0, 10, 6);
    ASSERT_EQ(canvas.atlas().entries.size(), GlyphAtlas::LIMIT);

    // Size 7 gives the space a key that is not stored yet. As it takes no room in the texture, it
    // does not trigger the emptying, so the number of entries can go above LIMIT.
    canvas.draw_text(" ", INK, 0, 10, 7);
    EXPECT_EQ(canvas.atlas().entries.size(), GlyphAtlas::LIMIT + 1) << "an empty bitmap is simply added";

    // A line with a glyph already stored and a new visible one: emptied, then the whole line
    // goes in again from its first glyph.
    next = 0x4E00;
    // The ideograph is found in the atlas first, and then "A" empties it. Two entries afterwards
    // show that the ideograph was stored again; carrying on from "A" would leave one, and the
    // ideograph's quad would refer to texels given away.
    canvas.draw_text(ideographs(next, 1) + "A", INK, 0, 10, 6);
    EXPECT_EQ(canvas.atlas().entries.size(), 2u);
    EXPECT_TRUE(stored(canvas, U'A', 6));
    EXPECT_GT(painted(canvas), 0u);
}

TEST(GlesText, EmptiesAFullAtlasForTheNextGlyph) {
    GlesCanvas canvas(gles_context().gl(), true, 64, 64);
    const std::u32string letters = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    size_t reset_at = 0;
    // Draws one new letter at a time until the atlas has been emptied. That shows as a single
    // entry after a letter other than the first, so 0 can stand for "not yet". Whether emptied or
    // not, the letter being drawn must end up stored.
    for (size_t i = 0; i < letters.size() && reset_at == 0; ++i) {
        std::string letter(1, static_cast<char>(letters[i]));
        canvas.draw_text(letter, INK, 0, 50, 450);
        ASSERT_TRUE(stored(canvas, letters[i], 450)) << letter;
        if (i > 0 && canvas.atlas().entries.size() == 1) reset_at = i;
    }
    ASSERT_GT(reset_at, 10u) << "room for a good many glyphs of 450 px first";
    const GlyphAtlas::Entry* first = entry(canvas, letters[reset_at], 450);
    EXPECT_EQ(first->x + first->y, 0u) << "packing starts again at the top-left corner";
    // The letter that caused the emptying is also the first one packed after it, so the cursor
    // stands just behind it and the gap of one texel.
    EXPECT_EQ(canvas.atlas().cursor_x, first->w + 1);
}

TEST(GlesText, LeavesOutAGlyphNoAtlasCouldHoldAndDrawsTheRest) {
    GlesCanvas canvas(gles_context().gl(), true, 64, 64);
    canvas.draw_text("a", INK, 0, 50, 14);
    canvas.draw_text("M.", INK, 0, 50, 4500);
    const GlyphAtlas::Entry* big = entry(canvas, U'M', 4500);
    // The glyph keeps its true metrics in an entry without texels. Emptying the atlas could not
    // help a glyph wider than SIZE and would throw away the others, so "a" must still be there.
    ASSERT_NE(big, nullptr);
    EXPECT_GT(big->metrics.width, GlyphAtlas::SIZE);
    EXPECT_EQ(big->w + big->h, 0u);
    EXPECT_TRUE(stored(canvas, U'.', 4500));
    EXPECT_TRUE(stored(canvas, U'a', 14)) << "not emptied for a glyph that fits no atlas";
}

TEST(GlesText, RetriesAGlyphThatFoundNoRoomAfterAResetOnTheNextLine) {
    GlesCanvas canvas(gles_context().gl(), true, 64, 64);
    // Far more glyphs of 600 px than one atlas holds, in one line.
    canvas.draw_text("ABCDEFGHIJKLMNOPQRSTUVWXYZ", INK, 0, 50, 600);
    EXPECT_TRUE(stored(canvas, U'A', 600));
    EXPECT_EQ(entry(canvas, U'Z', 600), nullptr) << "left out of this line, not marked empty";
    canvas.draw_text("Z", INK, 0, 50, 600);
    EXPECT_TRUE(stored(canvas, U'Z', 600));
    EXPECT_GT(painted(canvas), 0u);
}

}  // namespace
}  // namespace tovik
