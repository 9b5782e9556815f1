/*
 * Checks the text-to-colour parser: `parse_color` turns hex or `rgb()`/`rgba()` text into a
 * `Color` or an error string, and `parse_color_channel` reads one number or gives `nullopt`. One
 * table pairs accepted spellings with their channels, and a second holds spellings that must fail.
 * The error text is first compared with `invalid_colour_message` and then with literal strings, so
 * both the shared use of that helper and its exact wording are pinned.
 */
#include "theme/schema/color.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Bytes and channels are divided by 255, so `CE` is 206 and becomes 206 / 255. Alpha follows
// another rule: it is already a fraction and is clamped, so 2 and 1e999 give 1 and -3 gives 0,
// while a colour channel out of range is refused.
TEST(ParseColor, AcceptsHexAndFunctionalNotations) {
    struct Case {
        std::string_view text;
        Color color;
    } cases[] = {
        {"#00CEB1", {0.0f, 206 / 255.0f, 177 / 255.0f, 1.0f}},
        {"00CEB1", {0.0f, 206 / 255.0f, 177 / 255.0f, 1.0f}},
        {"##00ceb1", {0.0f, 206 / 255.0f, 177 / 255.0f, 1.0f}},
        {"#00ceb180", {0.0f, 206 / 255.0f, 177 / 255.0f, 128 / 255.0f}},
        {" \n\t#FFFFFF\u3000", {1.0f, 1.0f, 1.0f, 1.0f}},
        {"rgb(255, 0, 0)", {1.0f, 0.0f, 0.0f, 1.0f}},
        {"rgb( 12.5 ,0,0 )", {12.5f / 255.0f, 0.0f, 0.0f, 1.0f}},
        {"rgb(+010, 2.55e2, .0)", {10 / 255.0f, 1.0f, 0.0f, 1.0f}},
        {"rgba(0,0,0,0.5)", {0.0f, 0.0f, 0.0f, 0.5f}},
        {"rgba(0,0,0,2)", {0.0f, 0.0f, 0.0f, 1.0f}},
        {"rgba(0,0,0,-3)", {0.0f, 0.0f, 0.0f, 0.0f}},
        {"rgba(0,0,0,1e999)", {0.0f, 0.0f, 0.0f, 1.0f}},
        {"  rgba(1, 2, 3, 1)\n", {1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        auto color = parse_color(c.text);
        // The assertion has to come before `*color`, because dereferencing an `expected` that
        // holds an error is undefined. It also ends the test at the first rejected row.
        ASSERT_TRUE(color) << c.text << ": " << color.error();
        EXPECT_EQ(*color, c.color) << c.text;
    }
}

TEST(ParseColor, RejectsWithOneMessageQuotingTheTrimmedText) {
    const std::string_view rejected[] = {
        "",
        "#fff",
        "#12345",
        "#1234567",
        "#123456789",
        "#12345g",
        "#12345\xC3\xA9",  // a non-ASCII letter in six bytes
        "rgb(256,0,0)",
        "rgb(-1,0,0)",
        "rgb(nan,0,0)",
        "rgb(inf,0,0)",
        "rgb(0x10,0,0)",
        "rgb(1,2,3,4)",
        "rgb(1,2,3,)",
        "rgba(1,2,3)",
        "rgba(0,0,0,50%)",
        "rgba(0,0,0,)",
        "rgb(1,2,3",
        "rgb()",
        "rgba(",
        "rgba()",
        "RGB(1,2,3)",
        "rgb(1 2 3)",
        "rgb(1e,2,3)",
        "rgb(.,2,3)",
    };
    for (auto text : rejected) {
        auto color = parse_color(text);
        ASSERT_FALSE(color) << text;
        // Both sides share the helper here, so this shows only that each fault yields the same
        // message; the literals below fix the wording.
        EXPECT_EQ(color.error(), invalid_colour_message(text)) << text;
    }
    EXPECT_EQ(parse_color("  nope \n").error(),
              "invalid colour `nope` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](\u2026)`)");
    EXPECT_EQ(parse_color("").error(), "invalid colour `` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](\u2026)`)");
    // Control characters inside the text are escaped, so the message stays one line and sends no
    // terminal escape; a very long text is cut.
    EXPECT_EQ(parse_color(" #00\nce\x1b[31mb1 ").error(),
              "invalid colour `#00\\u000Ace\\u001B[31mb1` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](\u2026)`)");
    // Of the 200 letters the first 80 are kept and an ellipsis marks the cut.
    EXPECT_EQ(parse_color(std::string(200, 'f')).error(),
              "invalid colour `" + std::string(80, 'f') +
                  "\u2026` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](\u2026)`)");
}

// The result stays on the 0 to 255 scale: "1.5E1" gives 15, not 15 / 255.
TEST(ParseColor, ChannelIsADecimalFrom0To255) {
    EXPECT_EQ(parse_color_channel("255"), 255.0f);
    EXPECT_EQ(parse_color_channel("007"), 7.0f);
    EXPECT_EQ(parse_color_channel("1.5E1"), 15.0f);
    // Half a step above the limit is refused, neither rounded nor clamped to 255.
    EXPECT_EQ(parse_color_channel("255.5"), std::nullopt);
    EXPECT_EQ(parse_color_channel(" 1"), std::nullopt);  // parts are trimmed by the caller
    EXPECT_EQ(parse_color_channel("1e99"), std::nullopt);
}

}  // namespace
}  // namespace tovik
