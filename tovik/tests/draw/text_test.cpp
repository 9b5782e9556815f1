/*
 * Checks text layout and painting: greedy wrapping, alignment, ellipsis, and rich text whose links
 * are repainted over their lines. The painting tests build a software canvas, attach a trace,
 * draw, and then read back the recorded text and line calls, so the trace has to be attached
 * before the draw. Expected positions come from the same canvas's own measurements instead of
 * fixed pixel values. The layout tests skip painting and inspect the returned lines, along with
 * the map from each character back to its byte in the source.
 */
#include "draw/text.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/utf8.hpp"

namespace tovik {
namespace {

using Lines = std::vector<std::string>;

// The two colours must differ: a linked word is painted twice with the same text, and only the
// colour tells the passes apart.
constexpr Color INK{0.1f, 0.2f, 0.3f, 1.0f};
constexpr Color LINK{0.9f, 0.1f, 0.1f, 1.0f};

// The pixel size grows with the scale, so the area in unscaled units stays 412 by 800; scale 2
// gives 824 by 1600 pixels.
Canvas make_canvas(float scale = 1.0f) {
    Canvas canvas = Canvas::make_software(static_cast<uint32_t>(412 * scale), static_cast<uint32_t>(800 * scale));
    canvas.set_scale(scale);
    return canvas;
}

// Each call installs a fresh, empty trace, so tests that draw repeatedly on one canvas can index
// the calls of the latest draw from 0. An earlier trace has to be fetched again after the next
// draw.
std::shared_ptr<CanvasTrace> traced(Canvas& canvas) {
    auto trace = std::make_shared<CanvasTrace>();
    canvas.set_trace(trace);
    return trace;
}

// Wrapping limits are built as sums of these separate measurements, word by word, because the
// exact-fit cases hinge on the layout's own total not exceeding that sum.
float width(const Canvas& canvas, std::string_view text) { return canvas.measure_text(text, 16); }

// The metrics are requested at the scaled size, 32 on a canvas of scale 2, while measure_text
// above is given the plain 16.
float ascent(const Canvas& canvas) { return canvas.primary_font()->line_metrics(16 * canvas.scale())->ascent; }

float advance(const Canvas& canvas) {
    return canvas.primary_font()->line_metrics(16 * canvas.scale())->new_line_size;
}

Lines rich_texts(const std::vector<RichLine>& lines) {
    Lines out;
    for (const RichLine& line : lines) out.push_back(line.text);
    return out;
}

TEST(LayoutTextLines, BreaksGreedilyAtWhiteSpace) {
    const Canvas canvas = make_canvas();
    const float two = width(canvas, "alpha") + width(canvas, " ") + width(canvas, "beta");
    const auto lines = [&](std::string_view text, float max) { return layout_text_lines(canvas, text, 16, nullptr, max); };

    // A line holds as many words as fit, and a total equal to the limit still fits.
    EXPECT_EQ(lines("alpha beta gamma", two), (Lines{"alpha beta", "gamma"}));
    // A hundredth less pushes "beta" down, and "beta gamma" is too wide for the limit as well, so
    // every word stands alone.
    EXPECT_EQ(lines("alpha beta gamma", two - 0.01f), (Lines{"alpha", "beta", "gamma"}));
    // Line feeds and runs of any white space separate words and force nothing.
    EXPECT_EQ(lines("alpha\n\u3000 beta", two), (Lines{"alpha beta"}));
    // A word wider than the line stands alone and overflows.
    EXPECT_EQ(lines("a incomprehensibilities b", width(canvas, "a b") + 1), (Lines{"a", "incomprehensibilities", "b"}));
    // Text without words still gives one empty line, not an empty list.
    EXPECT_EQ(lines("   ", 100), (Lines{""}));
    EXPECT_EQ(lines("", 100), (Lines{""}));
    // A limit of zero or less turns wrapping off and returns the text untouched; here the line
    // feed survives, whereas wrapping would treat it as a word gap.
    EXPECT_EQ(lines("keep\nas is", 0), (Lines{"keep\nas is"}));
    EXPECT_EQ(lines("keep\nas is", -5), (Lines{"keep\nas is"}));
}

TEST(DrawTextElement, AlignsEachLineWithAnInsetOfUpTo4Pixels) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        Canvas canvas = make_canvas(scale);
        const float hi = width(canvas, "Hi");
        struct Case {
            TextAlign align;
            float rect_width;
            float x;
        };
        // The rectangle starts at x = 10. Start and End keep an inset of 4, reduced to the free
        // space when that is smaller and to 0 when the text overflows: with hi + 2 the inset is 2,
        // so End lands at 10 + (hi + 2) - hi - 2 = 10. Center takes no inset, and an unknown
        // alignment value behaves like Start.
        const Case cases[] = {
            {TextAlign::Start, 200, 10 + 4},
            {TextAlign::Center, 200, 10 + (200 - hi) / 2},
            {TextAlign::End, 200, 10 + 200 - hi - 4},
            {TextAlign::Start, hi + 2, 10 + 2},  // less free space than the inset
            {TextAlign::End, hi + 2, 10},
            {TextAlign::Start, hi - 5, 10},  // wider than the rectangle
            {static_cast<TextAlign>(7), 200, 10 + 4},
        };
        for (const Case& c : cases) {
            const auto trace = traced(canvas);
            draw_text_element(Element::Text{.text = "Hi", .color = INK, .align = c.align}, canvas,
                              {10, 20, c.rect_width, 50});
            const auto texts = trace->calls<CanvasTrace::Text>();
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_FLOAT_EQ(texts[0].x, c.x) << static_cast<int>(c.align) << " in " << c.rect_width;
            // The recorded y is the baseline: the rectangle's top plus the ascent. The height of
            // 50 has no part in it.
            EXPECT_FLOAT_EQ(texts[0].y, 20 + ascent(canvas));
            EXPECT_EQ(texts[0].color, INK);
            EXPECT_EQ(texts[0].size, 16.0f);
            EXPECT_EQ(texts[0].font, nullptr);
        }
    }
}

TEST(DrawTextElement, WrapsOnlyWhenAskedAndStepsByTheLineHeight) {
    Canvas canvas = make_canvas(2);
    const float two = width(canvas, "alpha") + width(canvas, " ") + width(canvas, "beta");

    auto trace = traced(canvas);
    draw_text_element(Element::Text{.text = "alpha beta\ngamma", .line_height = 1.5f, .wrap = true}, canvas,
                      {0, 10, two, 100});
    auto texts = trace->calls<CanvasTrace::Text>();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "alpha beta");
    EXPECT_EQ(texts[1].text, "gamma");
    EXPECT_FLOAT_EQ(texts[0].y, 10 + ascent(canvas));
    // The factor of 1.5 stretches only the step between baselines; the first baseline stays where
    // it would be without it.
    EXPECT_FLOAT_EQ(texts[1].y, 10 + ascent(canvas) + 1.5f * advance(canvas));

    // Unwrapped, the whole text is one line, line feed and all.
    trace = traced(canvas);
    draw_text_element(Element::Text{.text = "alpha\nbeta"}, canvas, {0, 10, 1000, 100});
    texts = trace->calls<CanvasTrace::Text>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "alpha\nbeta");
}

TEST(DrawTextElement, NamedFontsFallBackToThePrimaryFont) {
    Canvas canvas = make_canvas();
    const auto trace = traced(canvas);
    draw_text_element(Element::Text{.text = "Hi", .font = FontSpec{.family = "No Such Family"}}, canvas,
                      {0, 0, 100, 30});
    // A family that cannot be found is resolved to the primary font itself, while a text that
    // names no font is recorded with a null font.
    EXPECT_EQ(trace->calls<CanvasTrace::Text>().at(0).font, canvas.primary_font());
}

TEST(DrawTextElement, EllipsisCutsByGlyphAdvances) {
    Canvas canvas = make_canvas();
    const std::string text = "Velquin Beamlet status";
    const float full = width(canvas, text);
    // Reading with at(0) throws if nothing was drawn, so each width below must also produce a text
    // call.
    const auto drawn = [&](float rect_width) {
        const auto trace = traced(canvas);
        draw_text_element(Element::Text{.text = text, .ellipsis = true}, canvas, {0, 0, rect_width, 30});
        return trace->calls<CanvasTrace::Text>().at(0).text;
    };
    // An exact fit is left whole, and a width of zero means no limit, not no room.
    EXPECT_EQ(drawn(full), text);
    EXPECT_EQ(drawn(0), text);
    // When even the dots are too wide they are still drawn in full, with no character before them.
    EXPECT_EQ(drawn(width(canvas, "...") - 0.5f), "...");

    const std::string cut = drawn(full - 1);
    ASSERT_TRUE(cut.ends_with("...")) << cut;
    const std::string kept = cut.substr(0, cut.size() - 3);
    ASSERT_TRUE(text.starts_with(kept));
    // Something must have been cut, so that text[kept.size()] below is a real character, the first
    // one dropped.
    ASSERT_LT(kept.size(), text.size());
    // The longest prefix whose advances fit the room left beside "...".
    const float room = full - 1 - width(canvas, "...");
    float sum = 0;
    // The text is ASCII, so each byte is one character; the cast keeps the value from being
    // negative before it is widened.
    for (char c : kept) sum += canvas.primary_font()->char_advance(static_cast<unsigned char>(c), 16);
    EXPECT_LE(sum, room);
    // Adding the first dropped character would exceed the room, which proves that the cut was not
    // made too early.
    EXPECT_GT(sum + canvas.primary_font()->char_advance(static_cast<unsigned char>(text[kept.size()]), 16), room);
}

TEST(DrawTextElement, SpacesOnlyDrawNothing) {
    Canvas canvas = make_canvas();
    const auto trace = traced(canvas);
    draw_text_element(Element::Text{.text = "   ", .wrap = true}, canvas, {0, 0, 100, 30});
    // The loop passes both when no text call is made and when the calls carry empty strings.
    for (const auto& text : trace->calls<CanvasTrace::Text>()) EXPECT_EQ(text.text, "");
}

TEST(RichTextLayout, MapsEveryCharacterToItsSource) {
    const Canvas canvas = make_canvas();
    const auto layout = [&](std::string_view text) { return rich_text_layout(text, canvas, nullptr, 16, 1000); };

    auto lines = layout("ab  cd");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "ab cd");
    // The joining space maps to the word after it; the last entry is the end of the last word.
    EXPECT_EQ(lines[0].source_map, (std::vector<size_t>{0, 1, 4, 4, 5, 6}));

    lines = layout("\u00e9 x");
    ASSERT_EQ(lines.size(), 1u);
    // The map counts characters, not bytes: "é" fills bytes 0 and 1 but has one entry, the space
    // points to "x" at 3, and the end is 4.
    EXPECT_EQ(lines[0].source_map, (std::vector<size_t>{0, 3, 3, 4}));

    for (std::string_view empty : {"", "  ", "\n\n"}) {
        lines = layout(empty);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "");
        // With no words the end entry is 0, even when the source holds several bytes of white
        // space.
        EXPECT_EQ(lines[0].source_map, (std::vector<size_t>{0}));
    }
}

TEST(RichTextLayout, BreaksAtLineFeedsAndTheWidth) {
    const Canvas canvas = make_canvas();
    const float two = width(canvas, "aa") + width(canvas, " ") + width(canvas, "bb");
    const auto lines = [&](std::string_view text, float max) {
        return rich_texts(rich_text_layout(text, canvas, nullptr, 16, max));
    };
    // Unlike the plain layout, line feeds do break lines here, but a run of them, or one at either
    // end, adds no blank line.
    EXPECT_EQ(lines("one\n\n\ntwo", 1000), (Lines{"one", "two"}));
    EXPECT_EQ(lines("\nword", 1000), (Lines{"word"}));
    EXPECT_EQ(lines("word\n", 1000), (Lines{"word"}));
    EXPECT_EQ(lines("aa bb cc", two), (Lines{"aa bb", "cc"}));  // an exact fit stays on the line
    EXPECT_EQ(lines("aa bb cc", two - 0.01f), (Lines{"aa", "bb", "cc"}));
    // A width of zero switches off only the wrapping; the line feed still breaks.
    EXPECT_EQ(lines("aa bb\ncc dd", 0), (Lines{"aa bb", "cc dd"}));
}

TEST(RichTextLayout, PushEmptiesTheWordList) {
    std::vector<RichLine> out;
    // The words are half-open byte ranges into the source: 0 to 2 is "ab" and 3 to 5 is "cd".
    std::vector<ByteRange> words{{0, 2}, {3, 5}};
    push_rich_line("ab cd", words, out);
    EXPECT_TRUE(words.empty());
    // The first call left the list empty, so this one appends an empty line instead of repeating
    // the words.
    push_rich_line("ab cd", words, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].text, "ab cd");
    EXPECT_EQ(out[1].text, "");
    EXPECT_EQ(out[1].source_map, (std::vector<size_t>{0}));
}

TEST(RichLinePiece, CoversTheLinkedCharactersOfOneLine) {
    const Canvas canvas = make_canvas();
    const std::string source = "xx ab cd";
    const float first_line = width(canvas, "xx") + width(canvas, " ") + width(canvas, "ab");
    const auto lines = rich_text_layout(source, canvas, nullptr, 16, first_line);
    ASSERT_EQ(rich_texts(lines), (Lines{"xx ab", "cd"}));

    struct Case {
        size_t line, start, end;
        std::optional<size_t> offset;
        std::string piece;
    };
    // The map of "xx ab" is 0, 1, 3, 3, 4, then the end 5, and a piece takes the characters whose
    // entry lies in the half-open link range. Range 3 to 5 therefore starts at the space, offset
    // 2, while 2 to 3 matches no entry and gives no piece.
    const Case cases[] = {
        {0, 3, 8, 2, " ab"},  // a link over both lines: the end of one, with its joining space
        {1, 3, 8, 0, "cd"},   // and the start of the next
        {0, 3, 5, 2, " ab"},  // exactly a word after another: the joining space belongs to it
        {0, 0, 2, 0, "xx"},
        {0, 2, 3, std::nullopt, ""},  // only the white space between words
        {1, 0, 5, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto piece = rich_line_piece(lines[c.line], c.start, c.end);
        ASSERT_EQ(piece.has_value(), c.offset.has_value()) << c.start << ".." << c.end;
        if (!piece) continue;
        EXPECT_EQ(piece->offset, *c.offset);
        EXPECT_EQ(piece->text, c.piece);
    }
}

TEST(DrawRichText, PaintsLinesThenLinkPiecesWithUnderlines) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        Canvas canvas = make_canvas(scale);
        const float first_line = width(canvas, "xx") + width(canvas, " ") + width(canvas, "ab");
        const Element::RichText rich{.text = "xx ab cd", .links = {RichLink{.start = 3, .end = 8}}, .color = INK,
                                     .link_color = LINK};
        const Rect rect{5, 10, first_line, 200};
        const float b0 = 10 + ascent(canvas), b1 = b0 + advance(canvas);

        const auto trace = traced(canvas);
        draw_rich_text(rich, canvas, rect);
        const auto texts = trace->calls<CanvasTrace::Text>();
        // Both lines are painted first in the text colour, then one piece per line for the link,
        // so indices 2 and 3 lie on top of 0 and 1.
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(std::tie(texts[0].text, texts[0].color), std::tie("xx ab", INK));
        EXPECT_EQ(std::tie(texts[1].text, texts[1].color), std::tie("cd", INK));
        EXPECT_FLOAT_EQ(texts[0].x, 5);
        EXPECT_FLOAT_EQ(texts[0].y, b0);
        EXPECT_FLOAT_EQ(texts[1].y, b1);
        EXPECT_EQ(std::tie(texts[2].text, texts[2].color), std::tie(" ab", LINK));
        EXPECT_FLOAT_EQ(texts[2].x, 5 + width(canvas, "xx"));
        EXPECT_FLOAT_EQ(texts[2].y, b0);
        EXPECT_EQ(std::tie(texts[3].text, texts[3].color), std::tie("cd", LINK));
        EXPECT_FLOAT_EQ(texts[3].x, 5);

        const auto lines = trace->calls<CanvasTrace::Line>();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_FLOAT_EQ(lines[0].x0, 5 + width(canvas, "xx"));
        EXPECT_FLOAT_EQ(lines[0].x1, 5 + width(canvas, "xx") + width(canvas, " ab"));
        // The underline sits 2 below the baseline and is 1 wide at either scale.
        EXPECT_FLOAT_EQ(lines[0].y0, b0 + 2);
        EXPECT_FLOAT_EQ(lines[0].y1, b0 + 2);
        EXPECT_EQ(lines[0].line_width, 1.0f);
        EXPECT_EQ(lines[0].color, LINK);
        EXPECT_FLOAT_EQ(lines[1].y0, b1 + 2);

        // A link that wraps gives one box per line, each carrying the link's index. A box starts
        // at the top of its line, not at the baseline, and is one line advance high.
        const auto boxes = rich_text_link_boxes(rich, canvas, rect);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].link, 0u);
        EXPECT_EQ(boxes[0].box, (Rect{5 + width(canvas, "xx"), 10, width(canvas, " ab"), advance(canvas)}));
        EXPECT_EQ(boxes[1].box, (Rect{5, 10 + advance(canvas), width(canvas, "cd"), advance(canvas)}));
    }
}

TEST(DrawRichText, WithoutLinksPaintsEachLineOnce) {
    Canvas canvas = make_canvas();
    const auto trace = traced(canvas);
    draw_rich_text(Element::RichText{.text = "one\ntwo", .color = INK}, canvas, {0, 0, 300, 100});
    EXPECT_EQ(trace->calls<CanvasTrace::Text>().size(), 2u);
    EXPECT_TRUE(trace->calls<CanvasTrace::Line>().empty());
}

TEST(DrawRichText, LinkRangesInsideACharacterTakeItsStart) {
    Canvas canvas = make_canvas();
    const auto trace = traced(canvas);
    // Bytes 1 and 4 are inside the two-byte "é"s: the first is taken whole, the second left out.
    draw_rich_text(Element::RichText{.text = "\u00e9t\u00e9 x", .links = {RichLink{.start = 1, .end = 4}},
                                     .link_color = LINK},
                   canvas, {0, 0, 300, 100});
    const auto texts = trace->calls<CanvasTrace::Text>();
    ASSERT_EQ(texts.size(), 2u);
    // Start 1 backs up to 0 and end 4 to 3, so bytes 0 to 3 remain: the first "é" and the "t".
    EXPECT_EQ(texts[1].text, "\u00e9t");
    EXPECT_EQ(texts[1].x, 0.0f);
}

TEST(FloorCharBoundary, BacksUpToTheCharactersStart) {
    const std::string text = "a\u00e9\u20ac\x80z";  // a, é (2 bytes), € (3 bytes), a stray byte, z
    // Offsets 2, 4 and 5 fall inside characters and move back to 1 and 3. The stray byte at 6
    // counts as its own character and does not fall back to the "€". Offset 9 lies past the 8
    // bytes and is clamped to the end.
    const size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 7, 8, 8};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(platform::floor_char_boundary(text, i), expected[i]) << i;
}

}  // namespace
}  // namespace tovik
