/*
 * Checks the text helpers of platform/utf8.hpp against tables of literal bytes. Validation and
 * decoding come first, then counting and indexing by character, then lossy repair, trimming,
 * splitting and escaping. The counting test takes its expected values from for_each_char, so a
 * change in how that splits broken bytes moves the expectations with it. The other tests compare
 * with fixed results. The tests share no state and can run in any order.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tovik::platform {
namespace {

TEST(Utf8, Validation) {
    struct Case {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9t\xC3\xA9", true},          // été
        {"\xE2\x82\xAC", true},                // €
        {"\xF0\x9F\x98\x80", true},            // 😀
        {"\xFF", false},                       // never a UTF-8 byte
        {"\xC3", false},                       // truncated
        {"\xC0\xAF", false},                   // overlong '/'
        {"\xED\xA0\x80", false},               // surrogate
        {"\xF4\x90\x80\x80", false},           // above U+10FFFF
        {"ok\x80", false},                     // stray continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, DecodesCodePointAndLength) {
    // The "!" after the euro sign shows that length covers the first character alone, 3 bytes of
    // the 4 given. ASSERT_TRUE has to stop the test on an empty result, because the next lines
    // dereference it.
    auto d = decode_utf8("\xE2\x82\xAC!");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->code_point, U'€');
    EXPECT_EQ(d->length, 3u);
    EXPECT_FALSE(decode_utf8(""));
}

// Counted as for_each_char splits the text, for every end: inside and across runs of eight and
// of thirty-two ASCII bytes, inside a character, past the text; and the other way round, where
// each character starts.
TEST(Utf8, CountsTheCharactersStartingBeforeAnEnd) {
    const std::string_view texts[] = {
        "",
        "short",
        "sixteen ascii ok",
        "eight by\xC3\xA9te\xE2\x82\xAC then some more ascii \xF0\x9F\x98\x80!",
        "stray \x80 and \xFF bytes, a cut \xE2\x82 one, after eight more",
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 twelve ascii",
        "more than thirty-two ASCII bytes, then \xC3\xA9, then thirty-two and more again, \xE2\x82\xAC",
    };
    for (const std::string_view text : texts) {
        // Byte offset at which each character starts, found by adding up the sizes for_each_char
        // hands out. In "eight by\xC3\xA9te" the é starts at 8 and the t after it at 10.
        std::vector<size_t> starts;
        size_t at = 0;
        for_each_char(text, [&](char32_t, std::string_view bytes) {
            starts.push_back(at);
            at += bytes.size();
        });
        // An end inside a character counts that character: with é at 8 and 9, end 8 gives 8
        // characters and end 9 gives 9. The two ends past the text must give the full count.
        for (size_t end = 0; end <= text.size() + 2; ++end) {
            const size_t expected =
                static_cast<size_t>(std::ranges::count_if(starts, [&](size_t s) { return s < end; }));
            EXPECT_EQ(chars_starting_before(text, end), expected) << text << " up to " << end;
        }
        // An index at or past the number of characters gives the text's size, so the empty text
        // gives 0 for each k.
        for (size_t k = 0; k <= starts.size() + 2; ++k)
            EXPECT_EQ(char_start(text, k), k < starts.size() ? starts[k] : text.size()) << text << " character " << k;
    }
}

TEST(Utf8, LossyReplacesEachMaximalIllFormedSubsequence) {
    // \xEF\xBF\xBD is U+FFFD. A cut but well-begun sequence becomes one of them, while a byte that
    // cannot continue its lead is replaced by itself: A0 may not follow ED, hence three for the
    // surrogate. "b" is a literal of its own because \xFFb would be read as one escape.
    struct Case {
        std::string_view bytes;
        std::string_view shown;
    } cases[] = {
        {"/usr/share/th\xC3\xA9mes", "/usr/share/th\xC3\xA9mes"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                        // truncated: one replacement
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong: lead and stray byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.shown) << c.bytes;
}

TEST(Utf8, TrimsWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white_space(" \t\r\n a b \xC2\xA0"), "a b");      // NBSP
    EXPECT_EQ(trim_white_space("\xE3\x80\x80\xC3\xA9\xE3\x80\x80"), "\xC3\xA9");  // U+3000
    EXPECT_EQ(trim_white_space("  "), "");
    EXPECT_EQ(trim_white_space("x\xC2"), "x\xC2");  // a broken last character is kept
}

TEST(Utf8, SplitsAtRunsOfWhiteSpace) {
    using V = std::vector<std::string_view>;
    // The parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(split_white_space("GET /a HTTP/1.1\r\n"), (V{"GET", "/a", "HTTP/1.1"}));
    EXPECT_EQ(split_white_space("\t GET\t\t/a  "), (V{"GET", "/a"}));
    EXPECT_EQ(split_white_space("GET\xC2\xA0/a\xE3\x80\x80x"), (V{"GET", "/a", "x"}));  // NBSP, U+3000
    EXPECT_EQ(split_white_space("  \r\n"), V{});
    EXPECT_EQ(split_white_space("\xC3\xA9t\xC3\xA9"), V{"\xC3\xA9t\xC3\xA9"});
}

TEST(Utf8, PrintableEscapesControlCharactersAndCutsLongTexts) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the text after \0, which a plain literal would lose on conversion to
    // string_view.
    struct Case {
        std::string_view text;
        std::string_view shown;
    } cases[] = {
        {"plain text, é and ✓", "plain text, é and ✓"},
        {"a\nb\r\tc", "a\\u000Ab\\u000D\\u0009c"},
        {"\x1b[2J\x1b]0;title\x07", "\\u001B[2J\\u001B]0;title\\u0007"},
        {"nul \0 del \x7f"sv, "nul \\u0000 del \\u007F"},
        // The C1 controls, U+009B (CSI) among them; U+00A0 is text.
        {"\xC2\x80\xC2\x9B" "31m\xC2\xA0", "\\u0080\\u009B31m\xC2\xA0"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.text;

    EXPECT_EQ(printable(std::string(MAX_PRINTABLE_BYTES, 'x')), std::string(MAX_PRINTABLE_BYTES, 'x'));
    // The limit bounds the text kept, not the result, which is longer by the ellipsis.
    EXPECT_EQ(printable(std::string(MAX_PRINTABLE_BYTES + 1, 'x')), std::string(MAX_PRINTABLE_BYTES, 'x') + "…");
    // Cut before a character that would straddle the limit.
    const std::string almost(MAX_PRINTABLE_BYTES - 1, 'x');
    // é takes two bytes, so the text is one byte over the limit and the cut falls back to
    // MAX_PRINTABLE_BYTES - 1.
    EXPECT_EQ(printable(almost + "é"), almost + "…");
}

}  // namespace
}  // namespace tovik::platform
