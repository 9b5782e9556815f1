/*
 * Pins both halves of JSON input: parse_json turns text into a tree or an error with a kind and a
 * position, and the json_read functions take typed values from that tree or name the path where
 * the type or range is wrong. Messages are compared word for word, including the wording that
 * comes from nlohmann, so a change of that library's texts shows up here.
 */
#include "platform/json.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tovik::platform {
namespace {

using Kind = JsonError::Kind;

TEST(ParseJson, KeepsTheLastDuplicateAndOrdersKeysByBytes) {
    // Six members but five keys: b comes first as 1 and later as 5.
    auto tree = parse_json(R"({"b": 1, "\u00e9": 2, "Z": 3, "a": 4, "b": 5, "ab": 6})");
    ASSERT_TRUE(tree) << tree.error().message;
    std::vector<std::string> keys;
    for (const auto& [key, value] : tree->items()) keys.push_back(key);
    // Z (0x5A) sorts before a (0x61), and the escaped key, stored as UTF-8 starting with 0xC3,
    // sorts after all ASCII.
    EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "ab", "b", "\xC3\xA9"}));
    EXPECT_EQ((*tree)["b"], 5);
}

TEST(ParseJson, SyntaxErrorsGiveLineAndColumn) {
    // The column is that of the last character read, counted from 1. In the case with two accented
    // letters the stray x is the 10th character but the 12th byte, and 1e400 inside its bracket is
    // reported at its last digit, column 6.
    struct Case {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal "
             "at line 1 column 1"},
        {"{\n  \"a\": [1, 2,, 3]\n}",
         "syntax error while parsing value - unexpected ','; expected '[', '{', or a literal at line 2 column 14"},
        // Columns count characters, not bytes.
        {"{\"\xC3\xA9\xC3\xA9\": 1 x}", "syntax error while parsing object - invalid literal; last read: '1 x'; "
                                        "expected '}' at line 1 column 10"},
        {"{} {}", "syntax error while parsing value - unexpected '{'; expected end of input at line 1 column 4"},
        {"\"a\nb\"", "syntax error while parsing value - invalid string: control character U+000A (LF) must be "
                     "escaped to \\u000A or \\n; last read: '\"a<U+000A>' at line 1 column 3"},
        {"[1e400]", "number overflow parsing '1e400' at line 1 column 6"},
        // nlohmann quotes DEL and the C1 controls raw; they are escaped like every quoted text.
        {"\"\x7f\xC2\x9B", "syntax error while parsing value - invalid string: missing closing quote; last read: "
                            "'\"\\u007F\\u009B' at line 1 column 4"},
        {"\xEF\xBB\xBF{}", "unexpected byte-order mark at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto tree = parse_json(c.text);
        ASSERT_FALSE(tree) << c.text;
        // An overflowing number and a leading byte-order mark count as syntax errors too.
        EXPECT_EQ(tree.error().kind, Kind::Syntax) << c.text;
        EXPECT_EQ(tree.error().message, c.message);
        EXPECT_EQ(fmt::format("{}", tree.error()), c.message);
    }
}

TEST(ParseJson, ANulByteDoesNotEndTheText) {
    using namespace std::string_view_literals;
    // The sv suffix takes the length from the literal and so keeps the NUL. A view made from a
    // plain pointer would end before it, and the first case would be the valid text 123.
    struct Case {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        // JSONTestSuite's n_multidigit_number_then_00.
        {"123\0"sv, "syntax error while parsing value - unexpected NUL byte; expected end of input at line 1 column 4"},
        {"{\"theme\": {}}\n\0{\"more\": 1}"sv,
         "syntax error while parsing value - unexpected NUL byte; expected end of input at line 2 column 1"},
        {"[1,\0 2]"sv, "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal "
                       "at line 1 column 4"},
        {"\0"sv, "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at "
                 "line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto tree = parse_json(c.text);
        ASSERT_FALSE(tree) << c.message;
        EXPECT_EQ(tree.error().kind, Kind::Syntax);
        // After a complete value the message names the NUL. Where a value is still due it speaks
        // of the end of input, but at the NUL's own position, such as column 4 in the third case.
        EXPECT_EQ(tree.error().message, c.message);
    }
    // Inside a string a NUL is a control character that must be escaped.
    EXPECT_EQ(parse_json("\"a\0b\""sv).error().kind, Kind::Syntax);
}

TEST(ParseJson, InvalidUtf8IsAReadErrorWherever) {
    // In turn: a byte that UTF-8 never uses, a two-byte sequence cut short after a complete
    // document, and an encoded surrogate.
    for (std::string_view text : {"{\"a\": \"x\xFF\"}", "{\"a\": 1} \xC3", "\xED\xA0\x80"}) {
        auto tree = parse_json(text);
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error().kind, Kind::InvalidUtf8);
    }
    // Columns count characters here as well: the accented key is one column wide, so the bad byte
    // is at column 8, though it is the 9th byte of its line.
    EXPECT_EQ(parse_json("{\n \"\xC3\xA9\": \"\xC0\xAF\"}").error().message, "invalid UTF-8 at line 2 column 8");
}

TEST(ParseJson, RefusesNestingBeyondTheLimit) {
    // A closing character of 0 leaves the brackets open.
    auto nested = [](size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(close ? depth : 0, close);
    };
    // The limit itself is allowed; one level more fails at the bracket that opens it, the 129th.
    EXPECT_TRUE(parse_json(nested(MAX_JSON_DEPTH, '[', ']')));
    auto deep = parse_json(nested(MAX_JSON_DEPTH + 1, '[', ']'));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "nesting deeper than 128 levels at line 1 column 129");

    // A megabyte of brackets, and objects nested through string keys that hold brackets.
    EXPECT_EQ(parse_json(nested(1 << 20, '[', 0)).error().kind, Kind::Syntax);
    std::string objects;
    // Each round adds 8 characters, an opening brace and a key made of a bracket, a brace and an
    // escaped quote. The brace one level too deep is therefore at 128 * 8 + 1 = 1025. Counting
    // brackets inside strings, or ending the key at the escaped quote, would give another column.
    for (size_t i = 0; i <= MAX_JSON_DEPTH; ++i) objects += "{\"[{\\\"\":";
    EXPECT_EQ(parse_json(objects).error().message,
              "nesting deeper than 128 levels at line 1 column " + std::to_string(MAX_JSON_DEPTH * 8 + 1));
}

TEST(JsonRead, NumbersAndTheirErrors) {
    auto tree = parse_json(R"([400, 400.0, -1, 70000, 1.5e39, -1e39, 3.4028235e38, "5", null, true])");
    ASSERT_TRUE(tree);
    const Json& v = *tree;
    const JsonPath root;
    const JsonPath at = root.key("size");

    EXPECT_EQ(json_read_f32(v[0], at), 400.0f);
    EXPECT_EQ(json_read_f32(v[1], at), 400.0f);
    // 1.5e39 fits a double but not a float; it becomes infinity instead of an error, while the
    // largest float, v[6], stays finite.
    EXPECT_EQ(json_read_f32(v[4], at), INFINITY);
    EXPECT_EQ(json_read_f32(v[5], at), -INFINITY);
    EXPECT_EQ(json_read_f32(v[6], at), 3.4028235e38f);
    EXPECT_EQ(json_read_f32(v[7], at).error().message, "invalid type: string \"5\", expected f32 at `size`");
    EXPECT_EQ(json_read_f32(v[8], at).error().message, "invalid type: null, expected f32 at `size`");

    EXPECT_EQ(json_read_u16(v[0], at), 400);
    // The written form decides: 400.0 is whole and in range, but it is still a floating-point
    // number.
    EXPECT_EQ(json_read_u16(v[1], at).error().message,
              "invalid type: floating point `400.0`, expected u16 at `size`");
    // An integer outside 0 to 65535 has the right type, so the message speaks of its value.
    EXPECT_EQ(json_read_u16(v[2], at).error().message, "invalid value: integer `-1`, expected u16 at `size`");
    EXPECT_EQ(json_read_u16(v[3], at).error().message, "invalid value: integer `70000`, expected u16 at `size`");
    EXPECT_EQ(json_read_string(v[9], root).error().message,
              "invalid type: boolean `true`, expected a string at the top level");
}

TEST(JsonRead, PathsAndQuotedTextsStayOnOneLine) {
    const JsonPath root;
    const JsonPath modes = root.key("modes");
    const JsonPath slot = modes.key("bad\nname");
    const JsonPath stops = slot.key("stops");
    const JsonPath stop = stops.index(2);
    // The line break in the key is shown as an escape, and an index follows its key without a dot.
    EXPECT_EQ(stop.to_string(), "modes.bad\\u000Aname.stops[2]");

    // Of the 100 characters the message quotes 80 and then an ellipsis.
    const Json long_text = std::string(100, 'x');
    EXPECT_EQ(json_read_f32(long_text, root).error().message,
              "invalid type: string \"" + std::string(80, 'x') + "\u2026\", expected f32 at the top level");
}

}  // namespace
}  // namespace tovik::platform
