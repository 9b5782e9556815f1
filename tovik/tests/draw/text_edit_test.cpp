// Text-edit geometry and painting on a 412-pixel software canvas at scale 1 (text 16 is 16),
// with the full fixture theme. Expected positions are built from the canvas's own measurements,
// so the tables state the rules rather than the font's metrics.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../support/assets.hpp"
#include "../support/trace.hpp"
#include "draw/text_edit.hpp"
#include "draw/widgets.hpp"
#include "theme/snapshot.hpp"

namespace tovik {

void PrintTo(const VisualLine& line, std::ostream* os) { *os << "[" << line.start << ", " << line.end << ")"; }

namespace {

using test_support::TraceWriter;
using testing::ElementsAre;
using testing::ElementsAreArray;


class TextEditGeometry : public testing::Test {
protected:
    void SetUp() override { clear_wrap_cache(); }

    float width(std::string_view text, float size = 16.0f) const { return canvas.measure_text(text, size); }
    // The sum of the characters' own widths, as wrapping and hit testing add them up.
    float char_sum(std::string_view text, float size = 16.0f) const {
        float sum = 0.0f;
        for (char c : text) sum += width(std::string_view(&c, 1), size);
        return sum;
    }
    std::vector<VisualLine> wrap(std::string_view text, float max_width) const {
        const auto lines = wrap_lines(canvas, text, max_width, 16.0f);
        return {lines->begin(), lines->end()};
    }

    // The canvas calls of one paint, as lines.
    std::vector<std::string> paint(const Element::TextEdit& edit, Rect rect, bool focused, size_t caret,
                                   size_t anchor) {
        trace->entries.clear();
        canvas.set_trace(trace);
        draw_text_edit(edit, edit.text, canvas, rect, focused, caret, anchor, theme);
        canvas.set_trace(nullptr);
        return TraceWriter(theme.palette()).lines(*trace);
    }
    // The x at which the last paint drew its text.
    float drawn_text_x() const {
        for (const CanvasTrace::Entry& entry : trace->entries)
            if (const auto* text = std::get_if<CanvasTrace::Text>(&entry.call)) return text->x;
        ADD_FAILURE() << "no text drawn";
        return 0.0f;
    }
    static std::string num(float v) { return TraceWriter::num(v); }

    ThemeSnapshot theme{test_support::full_theme(ThemeMode::Light)};
    Canvas canvas = Canvas::make_software(412, 800);
    std::shared_ptr<CanvasTrace> trace = std::make_shared<CanvasTrace>();
};

TEST_F(TextEditGeometry, WrapLines) {
    const float abc = char_sum("abc");
    struct Case {
        std::string name;
        std::string text;
        float max_width;
        std::vector<VisualLine> lines;
    };
    const std::vector<Case> cases = {
        {"empty", "", 100, {{0, 0}}},
        {"fits", "abc", 100, {{0, 3}}},
        {"a trailing line feed leaves an empty last line", "ab\n", 100, {{0, 2}, {3, 3}}},
        {"empty pieces between feeds", "a\n\nb", 100, {{0, 1}, {2, 2}, {3, 4}}},
        {"a long word breaks between characters", "abcabcab", abc + 0.5f, {{0, 3}, {3, 6}, {6, 8}}},
        {"a break at a space keeps the space on its line", "abc abc", char_sum("abc ab") - 0.5f, {{0, 4}, {4, 7}}},
        {"a tab breaks like a space", "abc\tabc", char_sum("abc\ta") - 0.5f, {{0, 4}, {4, 7}}},
        {"a character wider than the width stands alone", "ab", 1, {{0, 1}, {1, 2}}},
        {"a width under 1 counts as 1", "ab", -5, {{0, 1}, {1, 2}}},
        {"a multi-byte character is never split", "\xc3\xa9\xc3\xa9", 1, {{0, 2}, {2, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(wrap(c.text, c.max_width), ElementsAreArray(c.lines));
    }
}

TEST_F(TextEditGeometry, WrapsAreKeptByTextWidthAndSize) {
    const auto first = wrap_lines(canvas, "some words to wrap", 60, 16);
    EXPECT_EQ(wrap_lines(canvas, "some words to wrap", 60, 16), first);
    EXPECT_NE(wrap_lines(canvas, "some words to wrap", 61, 16), first);
    EXPECT_NE(wrap_lines(canvas, "some words to wrap", 60, 17), first);
    EXPECT_NE(wrap_lines(canvas, "some words to wrip", 60, 16), first);
    Canvas scaled = Canvas::make_software(412, 800);
    scaled.set_scale(2.0f);
    EXPECT_NE(wrap_lines(scaled, "some words to wrap", 60, 16), first);
}

TEST_F(TextEditGeometry, EditedTextsWrapAsAFreshWrapDoes) {
    // Words, an empty paragraph, a word longer than a line, and a short word before long ones.
    const std::string base = "the quick brown fox jumps over the lazy dog\n\nlorem ipsum dolor sit amet\n"
                             "abcdefghijklmnopqrstuvwxyzabcdefghij end\naaa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    const float width = char_sum("aaa bbb");
    const auto check = [&](const std::string& before, const std::string& after) {
        clear_wrap_cache();
        const std::vector<VisualLine> fresh = wrap(after, width);
        clear_wrap_cache();
        wrap(before, width);
        EXPECT_THAT(wrap(after, width), ElementsAreArray(fresh));
    };
    struct Edit {
        std::string name;
        size_t at, erase;
        std::string insert;
    };
    const size_t last = base.rfind("bb");
    const std::vector<Edit> edits = {
        {"a letter at the start", 0, 0, "x"},
        {"a letter mid-line", 10, 0, "x"},
        {"a space that brings letters back onto the line before", base.find("bbb") + 2, 0, " "},
        {"a line feed", 20, 0, "\n"},
        {"a line feed taken out", base.find('\n'), 1, ""},
        {"a word deleted", 4, 6, ""},
        {"a letter at the end", base.size(), 0, "s"},
        {"the last letter deleted", last + 1, 1, ""},
        {"several lines pasted", 30, 0, "one two\nthree four five six seven\n"},
        {"all replaced", 0, base.size(), "new"},
        {"a two-byte character", 12, 0, "\xc3\xa9"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        std::string after = base;
        after.replace(e.at, e.erase, e.insert);
        check(base, after);
    }
    // A long text, whose old and new texts are compared in blocks: changes at a block's edges,
    // deep inside and near either end.
    std::string long_base;
    for (int k = 0; k < 12; ++k) long_base += base + "\n";
    for (const size_t at : {size_t{0}, size_t{255}, size_t{256}, size_t{257}, long_base.size() / 2,
                            long_base.size() - 257, long_base.size() - 256, long_base.size() - 1}) {
        SCOPED_TRACE(at);
        std::string after = long_base;
        check(long_base, after.insert(at, "x"));
        after = long_base;
        check(long_base, after.erase(at, 1));
    }
    // Keys one after the other, each wrapped from the one before.
    std::minstd_rand random(7);
    std::string text = base;
    for (int key = 0; key < 300; ++key) {
        std::string next = text;
        const size_t at = random() % (next.size() + 1);
        if (random() % 3 == 0 && at < next.size())
            next.erase(at, 1 + random() % 3);
        else
            next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), " \nabc"[random() % 5]);
        SCOPED_TRACE(next);
        check(text, next);
        text = next;
    }
}

// Keys one after the other into an edit's own text, each wrapped from the wrap before it, which
// changes the kept lines in place unless a paint still holds them: runs of keys in one place,
// then elsewhere before or after it, each wrapped as a fresh wrap of the same text is.
TEST_F(TextEditGeometry, KeysOneAfterAnotherWrapAsAFreshWrapDoes) {
    const float width = char_sum("aaa bbb ccc");
    std::string base;
    for (int k = 0; k < 40; ++k) base += "the quick brown fox\n\njumps over the lazy dog\naaa bbbbbbbbbbbbbbbbbbbb ";
    std::minstd_rand random(5);
    struct Edit {
        size_t at, erase;
        std::string insert;
    };
    std::vector<Edit> edits;
    std::vector<std::vector<VisualLine>> fresh;
    std::string after = base;
    size_t at = 0;
    for (int key = 0; key < 200; ++key) {
        if (key % 10 == 0) at = random() % (after.size() + 1);  // elsewhere
        Edit e{std::min(at, after.size()), 0, ""};
        if (random() % 4 == 0 && e.at > 0)
            e.at -= 1, e.erase = 1;  // the character before
        else
            e.insert = std::string(1, " \nab"[random() % 4]);
        after.replace(e.at, e.erase, e.insert);
        at = e.at + e.insert.size();
        edits.push_back(e);
        clear_wrap_cache();
        fresh.push_back(wrap(after, width));
    }
    clear_wrap_cache();
    WipedText text(base);
    wrap_lines(canvas, text, width, 16.0f, &text);
    std::shared_ptr<const VisualLines> held;
    for (size_t key = 0; key < edits.size(); ++key) {
        SCOPED_TRACE(key);
        text.replace(edits[key].at, edits[key].erase, edits[key].insert);
        const std::shared_ptr<const VisualLines> lines = wrap_lines(canvas, text, width, 16.0f, &text);
        ASSERT_THAT(*lines, ElementsAreArray(fresh[key]));
        if (held) {
            EXPECT_THAT(*held, ElementsAreArray(fresh[key - 1])) << "the lines a paint holds stay";
        }
        held = key % 3 == 0 ? lines : nullptr;
    }
}

// An edit's own text is wrapped from the wrap of the text it came from, by what its changes
// remember instead of by comparing: a few keys between two wraps, the first copying the storage
// the wrap shares and the others changing the copy in place.
TEST_F(TextEditGeometry, AnEditsOwnTextWrapsFromWhatItsKeysChanged) {
    const float width = char_sum("aaa bbb");
    std::minstd_rand random(11);
    WipedText text("the quick brown fox jumps over the lazy dog\n\nlorem ipsum dolor sit amet\naaa bbbbbbbbbbbbb");
    for (int round = 0; round < 100; ++round) {
        struct Edit {
            size_t at, erase;
            std::string insert;
        };
        std::vector<Edit> edits;
        std::string after = text.str();
        for (size_t k = 1 + random() % 3; k-- > 0;) {
            Edit e{random() % (after.size() + 1), 0, ""};
            if (random() % 3 == 0)
                e.erase = 1 + random() % 3;
            else
                e.insert = std::string(1, " \nabc"[random() % 5]);
            after.replace(std::min(e.at, after.size()), e.erase, e.insert);
            edits.push_back(e);
        }
        SCOPED_TRACE(after);
        clear_wrap_cache();
        const std::vector<VisualLine> fresh = wrap(after, width);
        clear_wrap_cache();
        wrap_lines(canvas, text, width, 16.0f, &text);
        for (const Edit& e : edits) text.replace(e.at, e.erase, e.insert);
        ASSERT_EQ(text, after);
        EXPECT_THAT(*wrap_lines(canvas, text, width, 16.0f, &text), ElementsAreArray(fresh));
        // A view of the same bytes finds the same wrap by their address.
        EXPECT_EQ(wrap_lines(canvas, std::string_view(text), width, 16.0f),
                  wrap_lines(canvas, text, width, 16.0f, &text));
    }
}

TEST_F(TextEditGeometry, AnEditKeepsOneCopyOfItsTextForItsWrap) {
    std::string text;
    for (int i = 0; text.size() < 256 * 1024; ++i) text += fmt::format("word{} ", i) + (i % 9 == 0 ? "\n" : "");
    for (int key = 0; key < 20; ++key) {
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(text.size() / 2), 'k');
        wrap(text, 300);
    }
    EXPECT_LE(kept_wrap_bytes(), text.size());
}

TEST_F(TextEditGeometry, TheWrapUsedLastIsKeptBesideALongerOne) {
    // Two texts longer than what the cache keeps beside its longest: the shorter, typed into
    // after the longer was shown, keeps its wrap from one key to the next.
    const auto lines = [](std::string_view word, size_t bytes) {
        std::string text;
        for (int i = 0; text.size() < bytes; ++i) text += fmt::format("{}{} ", word, i) + (i % 9 == 0 ? "\n" : "");
        return text;
    };
    const std::string longer = lines("word", size_t{5} << 20);
    WipedText typed(lines("other", size_t{9} << 19));
    wrap(longer, 300);
    wrap_lines(canvas, typed, 300, 16.0f, &typed);
    EXPECT_EQ(kept_wrap_bytes(), longer.size() + typed.size());
    typed.replace(typed.size() / 2, 0, "k");
    wrap_lines(canvas, typed, 300, 16.0f, &typed);
    EXPECT_EQ(kept_wrap_bytes(), longer.size() + typed.size());
}

TEST_F(TextEditGeometry, LongSingleLinesDrawAndFindTheChunksTheyShow) {
    std::string text;
    for (int i = 0; text.size() < 64 * 1024; ++i) text += fmt::format("w{} ", i);
    const Element::TextEdit edit{.text = text};
    const Rect rect{10, 20, 300, 48};
    for (const size_t caret : {size_t{0}, text.size() / 2 + 1, text.size()}) {
        SCOPED_TRACE(caret);
        paint(edit, rect, true, caret, caret);
        std::vector<const CanvasTrace::Text*> drawn;
        std::optional<float> caret_x;
        for (const CanvasTrace::Entry& entry : trace->entries) {
            if (const auto* piece = std::get_if<CanvasTrace::Text>(&entry.call)) drawn.push_back(piece);
            const auto* fill = std::get_if<CanvasTrace::FillRoundedRect>(&entry.call);
            if (fill != nullptr && fill->rect.width == 2) caret_x = fill->rect.x;
        }
        ASSERT_FALSE(drawn.empty());
        ASSERT_TRUE(caret_x);
        // A few pieces in a row of the text around the caret, each where the one before ends.
        std::string shown;
        for (size_t k = 0; k < drawn.size(); ++k) {
            EXPECT_LE(drawn[k]->text.size(), 1024u);
            if (k > 0) {
                EXPECT_NEAR(drawn[k]->x, drawn[k - 1]->x + width(drawn[k - 1]->text), 0.01f);
            }
            shown += drawn[k]->text;
        }
        const size_t from = text.find(shown);
        ASSERT_NE(from, std::string::npos);
        EXPECT_LE(from, caret);
        EXPECT_GE(from + shown.size(), caret);
        EXPECT_GE(*caret_x, rect.x);
        EXPECT_LE(*caret_x, rect.x + rect.width);
        // A click on the caret finds it.
        EXPECT_EQ(text_edit_index_at(canvas, TextEditLayout::of(edit, rect), text, *caret_x, rect.y + 24, caret),
                  caret);
    }
}

// A key in a long single line keeps the chunks beyond it as they were cut, moved by the key,
// though the line repeats itself and chunks cut afresh from the key on would fall elsewhere up to
// the line's end: its end is drawn from the same pieces as before, as wide as a fresh cut finds.
TEST_F(TextEditGeometry, AKeyInALongSingleLineKeepsTheChunksBeyondIt) {
    const std::string words = "the quick brown fox jumps over the lazy dog while status screens glow ";
    std::string line;
    while (line.size() < 64 * 1024) line += words;
    WipedText text(line);
    const Rect rect{10, 20, 300, 48};
    const Element::TextEdit edit{.text = text};
    // The pieces drawn with the caret at the end, from the edit's own text.
    const auto end_pieces = [&] {
        trace->entries.clear();
        canvas.set_trace(trace);
        draw_text_edit(edit, text, canvas, rect, true, text.size(), text.size(), theme);
        canvas.set_trace(nullptr);
        std::vector<std::string> pieces;
        for (const CanvasTrace::Entry& entry : trace->entries)
            if (const auto* piece = std::get_if<CanvasTrace::Text>(&entry.call)) pieces.push_back(piece->text);
        return pieces;
    };
    for (const size_t at : {size_t{5000}, size_t{20000}, size_t{30001}}) {
        SCOPED_TRACE(at);
        const std::vector<std::string> before = end_pieces();
        ASSERT_FALSE(before.empty());
        text.replace(at, 0, "x");
        EXPECT_EQ(end_pieces(), before);
        const float kept = single_line_scroll(canvas, rect, text, text.size(), false, 16.0f);
        clear_wrap_cache();
        EXPECT_NEAR(single_line_scroll(canvas, rect, text, text.size(), false, 16.0f), kept, 0.5f);
    }
}

// The text, a composition and the caret of a framed single-line field are drawn inside its pill:
// the clip's corners lie within the outline's inner edge, scrolled or not, at either scale, and
// the clip holds the caret and the glyphs' band.
TEST_F(TextEditGeometry, ASingleLineFieldClipsInsideItsPill) {
    struct Case {
        const char* name;
        float scale;
        Rect rect;
        std::optional<Length> text_size;
    };
    const Case cases[] = {
        {"scale 1", 1.0f, {10, 20, 240, 48}, std::nullopt},
        {"scale 2", 2.0f, {20, 40, 480, 96}, std::nullopt},
        {"large text", 1.0f, {10, 20, 240, 48}, Length{.value = 24}},
        {"a tall field", 1.0f, {10, 20, 240, 120}, std::nullopt},
    };
    const std::string text = "a text far wider than the field, shown at its end with the caret";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scaled = Canvas::make_software(600, 300);
        scaled.set_scale(c.scale);
        const Element::TextEdit edit{.text = text, .text_size = c.text_size};
        trace->entries.clear();
        scaled.set_trace(trace);
        const Preedit preedit{.text = "ni", .cursor = 2};
        const std::optional<Rect> caret =
            draw_text_edit(edit, edit.text, scaled, c.rect, true, text.size(), text.size(), theme, &preedit);
        scaled.set_trace(nullptr);
        std::optional<Rect> clip;
        for (const CanvasTrace::Entry& entry : trace->entries)
            if (const auto* set = std::get_if<CanvasTrace::SetClipRects>(&entry.call); set && !set->rects.empty())
                clip = set->rects.front();
        ASSERT_TRUE(clip && caret);
        const Rect r = c.rect;
        const float radius = std::fmin(100.0f, r.height / 2.0f), inner = radius - 2.0f;
        for (const float x : {clip->x, clip->x + clip->width}) {
            for (const float y : {clip->y, clip->y + clip->height}) {
                const float cx = std::clamp(x, r.x + radius, r.x + r.width - radius);
                EXPECT_LE(std::hypot(x - cx, y - (r.y + r.height / 2.0f)), inner + 0.01f) << "corner " << x << "," << y;
            }
        }
        const float em = single_line_font_size(scaled, c.text_size) * c.scale;
        EXPECT_LE(clip->y, r.y + r.height / 2.0f - std::fmin(em, r.height / 2.0f - 6.0f) + 0.01f);
        EXPECT_GE(clip->y + clip->height, r.y + r.height / 2.0f + std::fmin(em, r.height / 2.0f - 6.0f) - 0.01f);
        EXPECT_GE(caret->x, clip->x);
        EXPECT_LE(caret->x + caret->width, clip->x + clip->width);
        EXPECT_GE(caret->y, clip->y);
        EXPECT_LE(caret->y + caret->height, clip->y + clip->height);
    }
}

TEST_F(TextEditGeometry, IndexAtXTakesTheNearestBoundary) {
    const float a = width("a"), b = width("b");
    const std::string text = "abc";
    struct Case {
        std::string name;
        float x;
        size_t index;
    };
    for (const Case& c : std::vector<Case>{{"left of the text", -3, 0},
                                           {"at the start", 0, 0},
                                           {"on the left half of a", a / 2 - 0.1f, 0},
                                           {"on the right half of a", a / 2 + 0.1f, 1},
                                           {"on the right half of b", a + b / 2 + 0.1f, 2},
                                           {"right of the text", 500, 3}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(index_at_x(canvas, text, 0, text.size(), false, c.x, 16), c.index);
    }
    // Within a line that starts later, x counts from the line's start.
    EXPECT_EQ(index_at_x(canvas, "xx abc", 3, 6, false, a / 2 + 0.1f, 16), 4u);
}

TEST_F(TextEditGeometry, MaskedFieldsCountBullets) {
    // é, a, ж and 中: two, one, two and three bytes; all show as one bullet each.
    const std::string text = "\xc3\xa9" "a" "\xd0\xb6" "\xe4\xb8\xad";
    const float bullet = width("\u2022");
    EXPECT_EQ(index_at_x(canvas, text, 0, text.size(), true, 3 * bullet + 0.1f, 16), 5u);
    EXPECT_EQ(index_at_x(canvas, text, 0, text.size(), true, 1.5f * bullet + 0.1f, 16), 3u);
    EXPECT_EQ(index_at_x(canvas, text, 0, text.size(), true, 3.5f * bullet + 0.1f, 16), text.size());
    // The painter shows one bullet per character.
    paint(Element::TextEdit{.text = text, .password = true}, {0, 0, 300, 48}, false, 0, 0);
    const auto* drawn = std::get_if<CanvasTrace::Text>(&trace->entries.at(3).call);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->text, "\u2022\u2022\u2022\u2022");
}

TEST_F(TextEditGeometry, SingleLineScrollAndAlignment) {
    // Inner width 200 at size 16.
    const Rect rect{0, 0, 240, 48};
    const std::string text(40, 'm');
    const float total = width(text);
    ASSERT_GT(total, 200.0f);
    const auto before = [&](size_t k) { return width(text.substr(0, k)); };
    size_t middle = 0;
    while (before(middle) <= 100.0f + 1.0f) ++middle;
    ASSERT_LT(before(middle) + 100.0f, total);
    struct Case {
        std::string name;
        std::string text;
        size_t caret;
        float scroll;
    };
    for (const Case& c : std::vector<Case>{
             {"a text that fits never scrolls", "mmm", 3, 0},
             {"a caret in the first half does not scroll", text, 3, 0},
             {"a caret near the end keeps the end 4 pixels in", text, 38, total - 200 + 4},
             {"a caret beyond the text counts as its end", text, 1000, total - 200 + 4},
             {"otherwise the caret is centred", text, middle, before(middle) - 100},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(single_line_scroll(canvas, rect, c.text, c.caret, false, 16), c.scroll);
    }
    const float ok = width("ok");
    EXPECT_EQ(single_line_align_offset(canvas, rect, "ok", false, TextAlign::Start, 16), 0.0f);
    EXPECT_FLOAT_EQ(single_line_align_offset(canvas, rect, "ok", false, TextAlign::Center, 16), (200 - ok) / 2);
    EXPECT_FLOAT_EQ(single_line_align_offset(canvas, rect, "ok", false, TextAlign::End, 16), 200 - ok);
    EXPECT_EQ(single_line_align_offset(canvas, rect, text, false, TextAlign::End, 16), 0.0f);
    // A narrow field's inner width is at least the font size.
    EXPECT_FLOAT_EQ(single_line_align_offset(canvas, {0, 0, 30, 48}, "", false, TextAlign::End, 16), 16.0f);
}

// A click lands on the character drawn under it, whatever moves the text: alignment, scroll, the
// room kept for the reveal toggle, masking or a revealed password.
TEST_F(TextEditGeometry, ClicksLandWhereThePainterDrawsTheText) {
    const Rect rect{10, 20, 240, 48};
    const std::string long_text(40, 'w');
    struct Case {
        std::string name;
        Element::TextEdit edit;
        size_t caret;
        size_t chars;  // a click on the right part of this character
        size_t index;  // gives the index after it
    };
    const std::vector<Case> cases = {
        {"start", {.text = "hello"}, 0, 2, 2},
        {"centred", {.text = "hello", .align = TextAlign::Center}, 0, 2, 2},
        {"end-aligned revealed password with the toggle",
         {.text = "hello", .password = true, .align = TextAlign::End, .reveal = true},
         0,
         2,
         2},
        {"masked, centred, with the toggle",
         {.text = "h\xc3\xa9llo", .password = true, .align = TextAlign::Center, .reveal = false},
         0,
         3,
         4},
        {"masked without the toggle", {.text = "h\xc3\xa9llo", .password = true}, 0, 2, 3},
        {"scrolled", {.text = long_text}, 30, 31, 31},
        {"scrolled with the toggle", {.text = long_text, .password = true, .reveal = true}, 30, 31, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paint(c.edit, rect, true, c.caret, c.caret);
        const bool masked = c.edit.masked();
        const std::string_view text = c.edit.text;
        // Characters are ASCII where the field is not masked.
        const auto char_width = [&](size_t k) { return masked ? width("\u2022") : width(text.substr(k, 1)); };
        float x = drawn_text_x();
        for (size_t k = 0; k + 1 < c.chars; ++k) x += char_width(k);
        x += 0.75f * char_width(c.chars - 1);
        EXPECT_EQ(text_edit_index_at(canvas, TextEditLayout::of(c.edit, rect), text, x, rect.y + 24, c.caret),
                  c.index);
    }
    // Left of the text and right of it.
    const TextEditLayout plain = TextEditLayout::of(Element::TextEdit{.text = "hello"}, rect);
    EXPECT_EQ(text_edit_index_at(canvas, plain, "hello", rect.x, rect.y, 0), 0u);
    EXPECT_EQ(text_edit_index_at(canvas, plain, "hello", rect.x + 230, rect.y, 0), 5u);
    EXPECT_EQ(text_edit_index_at(canvas, plain, "", rect.x + 230, rect.y, 0), 0u);
}

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += fmt::format("{}l{}", i > 1 ? "\n" : "", i);
    return text;
}

TEST_F(TextEditGeometry, MultiLineFieldsShowTheCaretsLine) {
    const std::string text = numbered_lines(12);
    const Element::TextEdit edit{.text = text, .rows = 3, .multiline = true};
    const Rect rect{0, 0, 300, 3 * 22.4f + 24};
    const size_t tenth = text.find("l10");
    std::vector<std::string> drawn;
    for (const std::string& line : paint(edit, rect, true, tenth, tenth))
        if (line.starts_with("text ")) drawn.push_back(line.substr(0, line.find("' ") + 1));
    // Lines eight to ten, and the partly visible eleventh, clipped.
    EXPECT_THAT(drawn, ElementsAreArray({"text 'l8'", "text 'l9'", "text 'l10'", "text 'l11'"}));
    // The third visible row is the tenth line; a click there lands on it.
    EXPECT_EQ(text_edit_index_at(canvas, TextEditLayout::of(edit, rect), text, 20, 12 + 2 * 22.4f + 5, tenth),
              tenth);
    // With the caret on the first line the field shows the start.
    EXPECT_EQ(text_edit_index_at(canvas, TextEditLayout::of(edit, rect), text, 20, 12 + 2 * 22.4f + 5, 0),
              text.find("l3"));
}

TEST_F(TextEditGeometry, MeasuredMultiLineHeightsShowTheirRows) {
    for (uint32_t rows = 1; rows <= 40; ++rows) {
        const std::string text = numbered_lines(static_cast<int>(rows) + 1);
        const Rect rect{0, 0, 300, static_cast<float>(rows) * 22.4f + 24.0f};
        // The caret on the last line of `rows` lines still shows the first one.
        const size_t last = text.find(fmt::format("l{}", rows));
        EXPECT_EQ(text_edit_index_at(canvas, {.rect = rect, .multiline = true}, text, 20, 13, last), 0u)
            << rows << " rows";
    }
}

TEST_F(TextEditGeometry, CaretLineOperations) {
    const TextEditLayout field{.rect = {0, 0, 300, 100}, .multiline = true};
    const std::string text = "ab\nabcdef\n";
    EXPECT_EQ(caret_line_up(canvas, field, text, 1), std::nullopt);
    EXPECT_EQ(caret_line_down(canvas, field, text, 10), std::nullopt);
    // Up from the end of a long line onto a shorter one lands at its end.
    EXPECT_EQ(caret_line_up(canvas, field, text, 9), std::optional<size_t>(2));
    EXPECT_EQ(caret_line_down(canvas, field, text, 1), std::optional<size_t>(4));
    // Down onto the empty last line.
    EXPECT_EQ(caret_line_down(canvas, field, text, 5), std::optional<size_t>(10));
    EXPECT_EQ(visual_line_start(canvas, field, text, 6), 3u);
    EXPECT_EQ(visual_line_end(canvas, field, text, 6), 9u);
    EXPECT_EQ(visual_line_start(canvas, field, text, 10), 10u);
    // On the boundary of two wrapped lines the caret belongs to the earlier one.
    const std::string word(60, 'x');
    const auto lines = wrap(word, std::fmax(field.rect.width - 40, 16));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(visual_line_end(canvas, field, word, lines[0].end), lines[0].end);
    EXPECT_EQ(caret_line_up(canvas, field, word, lines[0].end), std::nullopt);
    // A caret inside a character is read at the character's start.
    EXPECT_EQ(visual_line_end(canvas, field, "a\n\xc3\xa9", 3), 4u);
}

TEST_F(TextEditGeometry, APasswordsTextIsWrappedButNeverKept) {
    const std::string text = "words long enough to wrap twice\nin a narrow field";
    const TextEditLayout plain{.rect = {0, 0, 120, 100}, .multiline = true};
    TextEditLayout password = plain;
    password.password = true;
    const Element::TextEdit revealed{.text = text, .password = true, .multiline = true, .reveal = true};
    ASSERT_GT(wrap(text, 80).size(), 2u);
    clear_wrap_cache();

    const size_t down = caret_line_down(canvas, password, text, 0).value_or(0);
    const size_t up = caret_line_up(canvas, password, text, text.size()).value_or(0);
    const size_t start = visual_line_start(canvas, password, text, 20);
    const size_t end = visual_line_end(canvas, password, text, 20);
    const size_t hit = text_edit_index_at(canvas, password, text, 30, 40, 0);
    paint(revealed, plain.rect, true, 20, 0);
    EXPECT_EQ(kept_wraps(), 0u);

    // Laid out as any text is.
    EXPECT_EQ(caret_line_down(canvas, plain, text, 0), down);
    EXPECT_EQ(caret_line_up(canvas, plain, text, text.size()), up);
    EXPECT_EQ(visual_line_start(canvas, plain, text, 20), start);
    EXPECT_EQ(visual_line_end(canvas, plain, text, 20), end);
    EXPECT_EQ(text_edit_index_at(canvas, plain, text, 30, 40, 0), hit);
    EXPECT_EQ(kept_wraps(), 1u);
}

TEST_F(TextEditGeometry, SingleLinePainter) {
    const Rect rect{10, 20, 240, 48};
    const float hello = width("hello"), ell = width("ell");
    const std::string frame = "fill 10,20 240x48 surface-alt r100";
    // An em above and below the middle, where the round ends leave the text room.
    const std::string clip = "clip 20,28 220x32";
    const std::string text_at_30 = "text 'hello' 30,50 text-primary s16";
    struct Case {
        std::string name;
        Element::TextEdit edit;
        bool focused;
        size_t caret, anchor;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"empty, focused: the caret over the placeholder",
         {.placeholder = "Name"},
         true,
         0,
         0,
         {frame, "stroke 10,20 240x48 text-primary r100 w2", clip, "text 'Name' 30,50 text-secondary s16",
          "fill 30,34 2x20 text-primary r0", "noclip"}},
        {"unfocused: thin divider outline, no caret",
         {.text = "hello"},
         false,
         5,
         0,
         {frame, "stroke 10,20 240x48 divider r100 w1.5", clip, text_at_30, "noclip"}},
        {"frameless",
         {.text = "hello", .frameless = true},
         false,
         0,
         0,
         {"clip 20,20 220x48", text_at_30, "noclip"}},
        {"selection, anchor after the caret",
         {.text = "hello"},
         true,
         1,
         4,
         {frame, "stroke 10,20 240x48 text-primary r100 w2", clip,
          fmt::format("fill {},26 {}x36 accent@0.35 r2", num(30 + width("h")), num(ell)), text_at_30,
          fmt::format("fill {},34 2x20 text-primary r0", num(30 + width("h"))), "noclip"}},
        {"end-aligned, caret at the end",
         {.text = "hello", .align = TextAlign::End},
         true,
         5,
         5,
         {frame, "stroke 10,20 240x48 text-primary r100 w2", clip,
          fmt::format("text 'hello' {},50 text-primary s16", num(30 + 200 - hello)),
          fmt::format("fill {},34 2x20 text-primary r0", num(30 + 200 - hello + hello)), "noclip"}},
        {"a stored caret inside a character is drawn at its start",
         {.text = "h\xc3\xa9"},
         true,
         2,
         2,
         {frame, "stroke 10,20 240x48 text-primary r100 w2", clip, "text 'h\xc3\xa9' 30,50 text-primary s16",
          fmt::format("fill {},34 2x20 text-primary r0", num(30 + width("h"))), "noclip"}},
        {"with the reveal toggle the clip leaves its room",
         {.text = "he", .password = true, .reveal = true},
         false,
         0,
         0,
         {frame, "stroke 10,20 240x48 divider r100 w1.5", "clip 20,28 192x32", "text 'he' 30,50 text-primary s16",
          "noclip", "image 20x20 221,34 20x20 o1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(paint(c.edit, rect, c.focused, c.caret, c.anchor), ElementsAreArray(c.calls));
    }
}

TEST_F(TextEditGeometry, MultiLinePainter) {
    const Rect rect{10, 20, 300, 3 * 22.4f + 24};
    const Element::TextEdit edit{.placeholder = "Notes", .text = "ab\ncd\n", .rows = 3, .multiline = true};
    const std::string frame = "fill 10,20 300x91.2 surface-alt r12";
    const std::string clip = "clip 20,26 280x79.2";
    EXPECT_THAT(paint(edit, rect, true, 4, 1),
                ElementsAreArray(std::vector<std::string>{frame, "stroke 10,20 300x91.2 text-primary r12 w2", clip,
                                  fmt::format("fill {},32 {}x22.4 accent@0.35 r2", num(30 + width("a")),
                                              num(std::fmax(width("b"), 4))),
                                  fmt::format("fill 30,54.4 {}x22.4 accent@0.35 r2", num(width("c"))),
                                  "text 'ab' 30,48 text-primary s16", "text 'cd' 30,70.4 text-primary s16",
                                  "text '' 30,92.8 text-primary s16",
                                  fmt::format("fill {},56.4 2x20 text-primary r0", num(30 + width("c"))),
                                  "noclip"}));
    Element::TextEdit empty = edit;
    empty.text = "";
    EXPECT_THAT(paint(empty, rect, false, 0, 0),
                ElementsAreArray(std::vector<std::string>{frame, "stroke 10,20 300x91.2 divider r12 w1.5", clip,
                                  "text 'Notes' 30,48 text-secondary s16", "noclip"}));
    // A password field is painted on one line with bullets, whatever its multi-line flag says.
    Element::TextEdit secret = edit;
    secret.password = true;
    const auto calls = paint(secret, {10, 20, 300, 48}, false, 0, 0);
    EXPECT_EQ(calls.at(0), "fill 10,20 300x48 surface-alt r100");
    EXPECT_THAT(calls.at(3), testing::StartsWith("text '\u2022\u2022\u2022\u2022\u2022\u2022' 30,"));
}

TEST_F(TextEditGeometry, APreeditIsDrawnUnderlinedAtTheCaret) {
    const Rect rect{10, 20, 240, 48};
    const std::string frame = "fill 10,20 240x48 surface-alt r100";
    const std::string focused_frame = "stroke 10,20 240x48 text-primary r100 w2";
    const std::string clip = "clip 20,28 220x32";
    // "he" + the preedit "ni" + "llo"; the underline one pixel under the baseline at 50, 2 down.
    const std::string underline = fmt::format("fill {},52 {}x1 text-primary r0", num(30 + width("he")),
                                              num(width("heni") - width("he")));
    const auto caret_at = [&](std::string_view before) {
        return fmt::format("fill {},34 2x20 text-primary r0", num(30 + width(before)));
    };
    struct Case {
        std::string name;
        Element::TextEdit edit;
        bool focused;
        size_t anchor;
        Preedit preedit;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"the caret at the preedit's cursor",
         {.text = "hello"},
         true,
         2,
         {.text = "ni", .cursor = 1},
         {frame, focused_frame, clip, "text 'henillo' 30,50 text-primary s16", underline, caret_at("hen"), "noclip"}},
        {"a hidden cursor draws no caret",
         {.text = "hello"},
         true,
         2,
         {.text = "ni"},
         {frame, focused_frame, clip, "text 'henillo' 30,50 text-primary s16", underline, "noclip"}},
        {"the selection is not shown under a composition",
         {.text = "hello"},
         true,
         0,
         {.text = "ni", .cursor = 2},
         {frame, focused_frame, clip, "text 'henillo' 30,50 text-primary s16", underline, caret_at("heni"), "noclip"}},
        {"an unfocused edit shows none",
         {.text = "hello"},
         false,
         2,
         {.text = "ni", .cursor = 2},
         {frame, "stroke 10,20 240x48 divider r100 w1.5", clip, "text 'hello' 30,50 text-primary s16", "noclip"}},
        {"a password edit shows none",
         {.text = "hello", .password = true},
         true,
         2,
         {.text = "ni", .cursor = 2},
         {frame, focused_frame, clip, "text '\u2022\u2022\u2022\u2022\u2022' 30,50 text-primary s16",
          caret_at("\u2022\u2022"), "noclip"}},
        {"an empty edit shows the preedit instead of its placeholder",
         {.placeholder = "Name"},
         true,
         0,
         {.text = "ni", .cursor = 2},
         {frame, focused_frame, clip, "text 'ni' 30,50 text-primary s16",
          fmt::format("fill 30,52 {}x1 text-primary r0", num(width("ni"))), caret_at("ni"), "noclip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t caret = c.edit.text.str().empty() ? 0 : 2;
        trace->entries.clear();
        canvas.set_trace(trace);
        draw_text_edit(c.edit, c.edit.text, canvas, rect, c.focused, caret, c.anchor, theme, &c.preedit);
        canvas.set_trace(nullptr);
        EXPECT_THAT(TraceWriter(theme.palette()).lines(*trace), ElementsAreArray(c.calls));
    }
}

TEST_F(TextEditGeometry, APreeditInALongLineIsScrolledIntoViewAndGivesTheCaretsPlace) {
    // A line that fits but for the preedit: its cursor is kept in view as the caret would be.
    const Rect rect{0, 0, 200, 48};
    const Element::TextEdit edit{.text = std::string(15, 'a')};
    ASSERT_LT(width(edit.text), 160.0f);
    const Preedit preedit{.text = "nihao", .cursor = 5};
    const std::string composed = std::string(15, 'a') + "nihao";
    ASSERT_GT(width(composed), 160.0f);
    const std::optional<Rect> caret = draw_text_edit(edit, edit.text, canvas, rect, true, 15, 15, theme, &preedit);
    ASSERT_TRUE(caret.has_value());
    const float scroll = single_line_scroll(canvas, rect, composed, composed.size(), false, 16.0f);
    EXPECT_GT(scroll, 0.0f);
    EXPECT_FLOAT_EQ(caret->x, 20 + width(composed) - scroll);
    EXPECT_LE(caret->x + caret->width, 180.0f) << "inside the clip";
    // Where the caret is without one, and none for an unfocused edit.
    const std::optional<Rect> plain = draw_text_edit(edit, edit.text, canvas, rect, true, 3, 3, theme);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FLOAT_EQ(plain->x, 20 + width("aaa"));
    EXPECT_FLOAT_EQ(plain->y, 14);
    EXPECT_EQ(draw_text_edit(edit, edit.text, canvas, rect, false, 3, 3, theme, &preedit), std::nullopt);
}

TEST_F(TextEditGeometry, AMultiLinePreeditIsUnderlinedOnEachLineItReaches) {
    const Rect rect{10, 20, 300, 3 * 22.4f + 24};
    const Element::TextEdit edit{.text = "ab\ncd", .rows = 3, .multiline = true};
    const Preedit preedit{.text = "xy", .cursor = 1};
    trace->entries.clear();
    canvas.set_trace(trace);
    const std::optional<Rect> caret = draw_text_edit(edit, edit.text, canvas, rect, true, 4, 4, theme, &preedit);
    canvas.set_trace(nullptr);
    EXPECT_THAT(TraceWriter(theme.palette()).lines(*trace),
                ElementsAreArray(std::vector<std::string>{
                    "fill 10,20 300x91.2 surface-alt r12", "stroke 10,20 300x91.2 text-primary r12 w2",
                    "clip 20,26 280x79.2", "text 'ab' 30,48 text-primary s16", "text 'cxyd' 30,70.4 text-primary s16",
                    fmt::format("fill {},72 {}x1 text-primary r0", num(30 + width("c")), num(width("cxy") - width("c"))),
                    fmt::format("fill {},56.4 2x20 text-primary r0", num(30 + width("cx"))), "noclip"}));
    ASSERT_TRUE(caret.has_value());
    EXPECT_FLOAT_EQ(caret->x, 30 + width("cx"));
    EXPECT_FLOAT_EQ(caret->y, 56.4f);
}

TEST_F(TextEditGeometry, AMultiLineEditTellsTheLookOfEachRowItShows) {
    const Rect rect{10, 20, 300, 4 * 22.4f + 24};
    const auto rows = [&](const Element::TextEdit& edit, bool focused, size_t caret, size_t anchor) {
        std::vector<DrawnLook> looks;
        draw_text_edit(edit, edit.text, canvas, rect, focused, caret, anchor, theme, nullptr, &looks);
        return looks;
    };
    const Element::TextEdit edit{.text = "one\ntwo\nthree\nfour\nfive", .rows = 4, .multiline = true};
    const std::vector<DrawnLook> shown = rows(edit, true, 0, 0);
    // Every row its height shows, the one the clip cuts too, however long the text.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(rows({.text = "one", .rows = 4, .multiline = true}, true, 0, 0).size(), 5u);
    // Each over the band its line may reach, within the clip.
    const Rect clip{20, 26, 280, 4 * 22.4f + 12};
    for (size_t k = 0; k < shown.size(); ++k) {
        SCOPED_TRACE(k);
        const float baseline = 48 + 22.4f * static_cast<float>(k);
        EXPECT_EQ(shown[k].extent, intersection({20, baseline - 24, 280, 36}, clip));
    }

    // A change of one line, the caret moving along it, changes that row alone.
    const auto changed = [&](const std::vector<DrawnLook>& other) {
        std::vector<size_t> rows;
        for (size_t k = 0; k < shown.size(); ++k)
            if (!(shown[k] == other[k])) rows.push_back(k);
        return rows;
    };
    EXPECT_THAT(changed(rows({.text = "one\ntwxo\nthree\nfour\nfive", .rows = 4, .multiline = true}, true, 0, 0)),
                ElementsAre(1));
    EXPECT_THAT(changed(rows(edit, true, 5, 5)), ElementsAre(0, 1)) << "the caret from the first row to the second";
    EXPECT_THAT(changed(rows(edit, true, 9, 5)), ElementsAre(0, 1, 2)) << "the caret, and a selection over two rows";
    EXPECT_THAT(changed(rows(edit, false, 0, 0)), ElementsAre(0)) << "no caret";
    EXPECT_THAT(changed(rows(edit, true, 0, 0)), testing::IsEmpty());

    // A password field's rows are never told: a paint keeps no digest of a password.
    EXPECT_THAT(rows({.text = "secret", .rows = 4, .password = true, .multiline = true, .reveal = true}, true, 0, 0),
                testing::IsEmpty());
    EXPECT_THAT(rows({.text = "one line"}, true, 0, 0), testing::IsEmpty()) << "nor a single line's";
}

}  // namespace
}  // namespace tovik
