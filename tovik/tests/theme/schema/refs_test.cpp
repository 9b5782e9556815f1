#include "theme/schema/refs.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "../../support/multiplying_theme.hpp"

namespace tovik::theme {
namespace {

using platform::Json;

// The resolved document as compact JSON, or the error's display text.
std::string resolved(std::string_view text) {
    auto tree = platform::parse_json(text);
    if (!tree) return "(bad test input) " + tree.error().message;
    if (auto done = resolve_document(*tree, text.size()); !done) return done.error().to_string();
    return tree->dump();
}

TEST(ThemeRefs, ReplacesReferencesAndRemovesTheSections) {
    struct Case {
        const char* document;
        const char* expected;
    } cases[] = {
        // Colours: the digits after any number of "#", an alpha override replacing the colour's own.
        {R"({"colors": {"a": "##00ceb1"}, "x": "@a"})", R"({"x":"#00ceb1"})"},
        {R"({"colors": {"a": "#00ceb1"}, "x": ["@a/80", "@a/Ff"]})", R"({"x":["#00ceb180","#00ceb1Ff"]})"},
        {R"({"colors": {"a": "#00ceb1ff"}, "x": "@a/80"})", R"({"x":"#00ceb180"})"},
        // Tokens are copied in whole, with their own colour references resolved.
        {R"({"colors": {"c": "#102030"}, "gradients": {"g": {"type": "solid", "color": "@c"}},
             "x": {"fill": "@g", "again": "@g"}})",
         R"({"x":{"again":{"color":"#102030","type":"solid"},"fill":{"color":"#102030","type":"solid"}}})"},
        {R"({"inset_stacks": {"i": [{"blur": 1}]}, "x": "@i"})", R"({"x":[{"blur":1}]})"},
        // A name in both `colors` and `gradients`: the token in the document, the colour in tokens.
        {R"({"colors": {"n": "#010203"}, "gradients": {"n": {"c": "@n"}}, "x": "@n"})", R"({"x":{"c":"#010203"}})"},
        // Keys, the empty string and strings with "@" further in are left alone; a token that
        // nothing refers to is never read as a paint.
        {R"({"colors": {"a": "#000000"}, "gradients": {"unused": {"not": "a paint"}},
             "@a": "", "y": "a@a", "z": [1, true, null]})",
         R"({"@a":"","y":"a@a","z":[1,true,null]})"},
        // A root that is no object has no sections.
        {"[\"plain\", 3]", R"(["plain",3])"},
        {"3", "3"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(c.document), c.expected) << c.document;
}

TEST(ThemeRefs, ReferenceFaults) {
    struct Case {
        const char* document;
        const char* error;
    } cases[] = {
        {R"({"x": "@brand"})",
         "unknown reference `@brand` (not defined in top-level `colors`, `gradients` or `inset_stacks`)"},
        {R"({"x": "@brand/80"})",
         "unknown reference `@brand` (not defined in top-level `colors`, `gradients` or `inset_stacks`)"},
        {R"({"x": "@"})", "unknown reference `@` (not defined in top-level `colors`, `gradients` or `inset_stacks`)"},
        {R"({"colors": {"a": "#000000"}, "x": "@a/8"})", "@a/8 (alpha must be two hex digits)"},
        {R"({"colors": {"a": "#000000"}, "x": "@a/"})", "@a/ (alpha must be two hex digits)"},
        {R"({"colors": {"a": "#000000"}, "x": "@a/zz"})", "@a/zz (alpha must be two hex digits)"},
        {R"({"colors": {"a": "#000000"}, "x": "@a/80/1"})", "@a/80/1 (alpha must be two hex digits)"},
        {R"({"gradients": {"g": {}}, "x": "@g/80"})",
         "@g is a paint/inset token — alpha override `/80` is not applicable"},
        {R"({"inset_stacks": {"i": []}, "x": "@i/"})",
         "@i is a paint/inset token — alpha override `/` is not applicable"},
        // Every token is resolved, used or not, and inside tokens only colours resolve.
        {R"({"gradients": {"unused": {"c": "@nowhere"}}})",
         "unknown reference `@nowhere` (not defined in top-level `colors`, `gradients` or `inset_stacks`)"},
        {R"({"gradients": {"outer": {"c": "@inner"}, "inner": {}}})",
         "unknown reference `@inner` (not defined in top-level `colors`, `gradients` or `inset_stacks`)"},
        {R"({"gradients": {"g": {"stops": ["@i"]}}, "inset_stacks": {"i": []}})",
         "unknown reference `@i` (not defined in top-level `colors`, `gradients` or `inset_stacks`)"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(c.document), c.error) << c.document;
}

TEST(ThemeRefs, SectionFaults) {
    struct Case {
        const char* document;
        const char* error;
    } cases[] = {
        {R"({"colors": ["#000000"]})", "`colors` must be an object"},
        {R"({"colors": null})", "`colors` must be an object"},
        {R"({"colors": {"a": 3}})", "`colors.a` must be a hex string"},
        {R"({"colors": {"a": "#fff"}})", "`colors.a` = `#fff` (expected #RRGGBB or #RRGGBBAA)"},
        {R"j({"colors": {"a": "rgb(0,0,0)"}})j", "`colors.a` = `rgb(0,0,0)` (expected #RRGGBB or #RRGGBBAA)"},
        {R"({"colors": {"a": " #000000"}})", "`colors.a` = ` #000000` (expected #RRGGBB or #RRGGBBAA)"},
        {R"({"colors": {"a": "#0000000g"}})", "`colors.a` = `#0000000g` (expected #RRGGBB or #RRGGBBAA)"},
        // In byte order of the names, so "B" before "a".
        {R"({"colors": {"a": "x", "B": "y"}})", "`colors.B` = `y` (expected #RRGGBB or #RRGGBBAA)"},
        // Sections are checked in the order colors, gradients, inset_stacks.
        {R"({"inset_stacks": 1, "gradients": 1, "colors": 1})", "`colors` must be an object"},
        {R"({"inset_stacks": 1, "gradients": 1})", "`gradients` must be an object"},
        {R"({"gradients": {"g": []}})", "`gradients.g` must be paint object"},
        {R"({"inset_stacks": []})", "`inset_stacks` must be an object"},
        {R"({"inset_stacks": {"i": {}}})", "`inset_stacks.i` must be array of inset-shadow definitions"},
        // A shared name fails even when nothing refers to it.
        {R"({"gradients": {"n": {}}, "inset_stacks": {"n": []}})",
         "name `n` is defined in both `gradients` and `inset_stacks`"},
        // A malformed section wins over a shared name.
        {R"({"gradients": {"n": {}}, "inset_stacks": {"n": [], "o": 1}})",
         "`inset_stacks.o` must be array of inset-shadow definitions"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(c.document), c.error) << c.document;
}

TEST(ThemeRefs, CopiesStayWithinTheDocumentsBudget) {
    EXPECT_EQ(reference_budget(0), 65536u);
    EXPECT_EQ(reference_budget(1000), 73536u);
    EXPECT_EQ(reference_budget(SIZE_MAX), SIZE_MAX);

    // 69 KB that full copies would turn into 2.1 million stops: refused at the reference that
    // crosses the budget, long before memory grows.
    const std::string multiplying = test_support::multiplying_theme(1500, 1400);
    EXPECT_EQ(resolved(multiplying),
              "reference `@g` makes the document too large: references may add at most 8 times its size plus 64 "
              "KiB");
    // The same gradient used a few times, as real themes do, resolves.
    EXPECT_EQ(resolved(test_support::multiplying_theme(1500, 4)).find("\"@"), std::string::npos);

    // Colour references count too, with their quotes: "#00ceb1" is 9 bytes.
    size_t budget = 18;
    Json two = Json::array({"@c", "@c"});
    EXPECT_TRUE(resolve_refs(two, {{"c", "#00ceb1"}}, {}, budget));
    EXPECT_EQ(budget, 0u);
    Json one_more = "@c";
    EXPECT_EQ(resolve_refs(one_more, {{"c", "#00ceb1"}}, {}, budget).error().to_string(),
              "reference `@c` makes the document too large: references may add at most 8 times its size plus 64 KiB");
}

}  // namespace
}  // namespace tovik::theme
