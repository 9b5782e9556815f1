/*
 * Builds Element values and checks how they behave as plain data: which variant index a kind has,
 * what a copy shares with its source, and when a text edit masks its text. WidgetId is checked
 * separately, for equality and its printed form. Nothing is laid out or painted.
 */
#include "widget/element.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tovik {
namespace {

using E = Element;

// Expands 0 to N-1 into default-made alternatives, so the element at position i has index() i.
template <size_t... I>
std::array<Element, sizeof...(I)> one_of_each_kind(std::index_sequence<I...>) {
    return {Element(std::in_place_index<I>)...};
}

TEST(Element, KindsTakeTheirIndexesInKindOrder) {
    // Pins the count that the loop's literal 28 relies on; a new kind stops the build here.
    static_assert(std::variant_size_v<widget::ElementVariant> == 28);
    EXPECT_EQ(E(E::Button{}).index(), 0u);
    EXPECT_EQ(E(E::Text{}).index(), 7u);
    EXPECT_EQ(E(E::Pressable{}).index(), 22u);
    EXPECT_EQ(E(E::Carousel{}).index(), 27u);
    EXPECT_TRUE(std::holds_alternative<E::Spacer>(E()));  // an empty element

    // Containers and wrappers hand their index to their first child.
    const std::set<size_t> no_index = {1, 4, 5, 6, 11, 12, 23, 24, 27};
    // Checks both ways: the nine listed kinds must refuse an index and the other nineteen must
    // take one.
    for (const Element& e : one_of_each_kind(std::make_index_sequence<28>()))
        EXPECT_EQ(takes_widget_index(e), !no_index.contains(e.index())) << e.index();
}

TEST(Element, CopiesAreDeepButShareCallbacksAndPictures) {
    const ValueCallback moved = [](float v) { return Msg(v * 2); };
    const ImageData logo(std::vector<uint8_t>(4, 9), 1, 1);
    const E original = E::Panel{.child = E::Column{.children = {E::Text{.text = "a"}, E::Slider{.on_change = moved},
                                                                E::Image{.pixels = logo}}}};
    E copy = original;
    auto& copied_column = std::get<E::Column>(*std::get<E::Panel>(copy).child);
    std::get<E::Text>(copied_column.children[0]).text = std::string("b");

    const auto& column = std::get<E::Column>(*std::get<E::Panel>(original).child);
    EXPECT_EQ(std::get<E::Text>(column.children[0]).text, "a");
    const auto& slider = std::get<E::Slider>(copied_column.children[1]);
    // A copied callback equals its source and still runs: 0.25 gives 0.5.
    EXPECT_EQ(slider.on_change, moved);
    EXPECT_EQ(std::any_cast<float>(slider.on_change(0.25f)), 0.5f);
    EXPECT_FALSE(std::get<E::Slider>(column.children[1]).on_commit);
    EXPECT_EQ(std::get<E::Image>(copied_column.children[2]).pixels.pixels().data(), logo.pixels().data());
}

TEST(Element, TextEditsMaskByTheirRevealToggleFirst) {
    EXPECT_FALSE(E::TextEdit{}.masked());
    EXPECT_TRUE(E::TextEdit{.password = true}.masked());
    // A set reveal decides alone, even without password; an unset one leaves it to password.
    EXPECT_FALSE((E::TextEdit{.password = true, .reveal = true}.masked()));
    EXPECT_TRUE(E::TextEdit{.reveal = false}.masked());
}

TEST(WidgetId, ComparesBytesAndPrintsItsDebugForm) {
    const WidgetId key("save");
    const WidgetId copy = key;
    // Copies share one buffer, yet equality goes by content.
    EXPECT_EQ(copy.text().data(), key.text().data());
    EXPECT_EQ(key, WidgetId(std::string("save")));
    EXPECT_NE(key, WidgetId("Save"));
    EXPECT_EQ(fmt::format("{}", key), "WidgetId(\"save\")");
    // Control characters without a short escape print as hex, while é stays as it is.
    EXPECT_EQ(fmt::format("{}", WidgetId("a\"b\\c\n\t\x01\x7f\u00e9")), "WidgetId(\"a\\\"b\\\\c\\n\\t\\u{1}\\u{7f}\u00e9\")");
    EXPECT_EQ(fmt::format("{}", WidgetId("\xff")), "WidgetId(\"\uFFFD\")");
}

}  // namespace
}  // namespace tovik
