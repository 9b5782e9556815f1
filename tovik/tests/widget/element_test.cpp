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

template <size_t... I>
std::array<Element, sizeof...(I)> one_of_each_kind(std::index_sequence<I...>) {
    return {Element(std::in_place_index<I>)...};
}

TEST(Element, KindsTakeTheirIndexesInKindOrder) {
    static_assert(std::variant_size_v<widget::ElementVariant> == 28);
    EXPECT_EQ(E(E::Button{}).index(), 0u);
    EXPECT_EQ(E(E::Text{}).index(), 7u);
    EXPECT_EQ(E(E::Pressable{}).index(), 22u);
    EXPECT_EQ(E(E::Carousel{}).index(), 27u);
    EXPECT_TRUE(std::holds_alternative<E::Spacer>(E()));  // an empty element

    // Containers and wrappers hand their index to their first child.
    const std::set<size_t> no_index = {1, 4, 5, 6, 11, 12, 23, 24, 27};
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
    EXPECT_EQ(slider.on_change, moved);
    EXPECT_EQ(std::any_cast<float>(slider.on_change(0.25f)), 0.5f);
    EXPECT_FALSE(std::get<E::Slider>(column.children[1]).on_commit);
    EXPECT_EQ(std::get<E::Image>(copied_column.children[2]).pixels.pixels().data(), logo.pixels().data());
}

TEST(Element, TextEditsMaskByTheirRevealToggleFirst) {
    EXPECT_FALSE(E::TextEdit{}.masked());
    EXPECT_TRUE(E::TextEdit{.password = true}.masked());
    EXPECT_FALSE((E::TextEdit{.password = true, .reveal = true}.masked()));
    EXPECT_TRUE(E::TextEdit{.reveal = false}.masked());
}

TEST(WipedText, HandsItsBytesOnWithoutACopy) {
    WipedText secret("hunter2");
    const char* bytes = secret.str().data();
    WipedText taken(std::move(secret));
    EXPECT_EQ(taken, "hunter2");
    EXPECT_EQ(taken.str().data(), bytes);  // no second copy of a password to wipe
    EXPECT_TRUE(secret.empty());           // NOLINT(bugprone-use-after-move): what a move leaves

    const WipedText copy = taken;
    EXPECT_TRUE(copy.same_storage(taken));
    EXPECT_EQ(copy, taken);
    EXPECT_TRUE(WipedText().empty());
    EXPECT_FALSE(WipedText().same_storage(WipedText()));
}

TEST(WipedText, WipesUnlessOnlyAPlainEditShowedIt) {
    struct Case {
        const char* name;
        std::vector<bool> uses;  // note_use(password) in order
        bool wipes;
    };
    const std::vector<Case> cases = {
        {"no edit showed it yet", {}, true},
        {"a plain edit", {false}, false},
        {"a password field", {true}, true},
        {"a password field after a plain edit", {false, true}, true},
        {"a plain edit after a password field", {true, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WipedText text("correct horse battery staple");
        const WipedText copy = text;
        for (const bool password : c.uses) copy.note_use(password);
        EXPECT_EQ(text.wipes(), c.wipes);  // the mark is the storage's, for every copy
        // A change of a shared text takes its own storage, as secret as the one it leaves.
        text.replace(0, 8, "");
        EXPECT_FALSE(text.same_storage(copy));
        EXPECT_EQ(text, "horse battery staple");
        EXPECT_EQ(copy, "correct horse battery staple");
        EXPECT_EQ(text.wipes(), c.wipes);
    }
}

TEST(WipedText, ReplacesInItsOwnStorageWhileTheTextFits) {
    struct Case {
        const char* name;
        size_t pos, count;
        std::string_view with;
        std::string_view result;
    };
    const std::vector<Case> cases = {
        {"an insertion at the start", 0, 0, "<", "<abcdef"},
        {"an insertion inside", 3, 0, "xy", "abcxydef"},
        {"an insertion at the end", 6, 0, "!", "abcdef!"},
        {"a deletion", 1, 2, "", "adef"},
        {"a longer replacement", 2, 1, "XYZ", "abXYZdef"},
        {"a shorter replacement", 1, 4, "-", "a-f"},
        {"a count past the end", 4, 100, "", "abcd"},
        {"a position past the end", 100, 3, "z", "abcdefz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string storage = "abcdef";
        storage.reserve(64);  // long enough for every case, and kept outside the object
        WipedText text(std::move(storage));
        const char* bytes = text.str().data();
        text.replace(c.pos, c.count, c.with);
        EXPECT_EQ(text, c.result);
        EXPECT_EQ(text.str().data(), bytes);
        // What a shrink leaves behind the end is gone at once, not when the buffer goes.
        const std::string_view behind(bytes + c.result.size(), 6 - std::min<size_t>(6, c.result.size()));
        EXPECT_EQ(behind, std::string(behind.size(), '\0'));
    }

    // A plain text leaves what a shrink leaves behind: nothing secret lies there.
    std::string plain_storage = "abcdef";
    plain_storage.reserve(64);
    WipedText plain(std::move(plain_storage));
    plain.note_use(false);
    const char* plain_bytes = plain.str().data();
    plain.replace(1, 4, "");
    EXPECT_EQ(plain, "af");
    EXPECT_EQ(plain.str().data(), plain_bytes);

    WipedText empty;
    empty.replace(3, 2, "new");
    EXPECT_EQ(empty, "new");
    empty.replace(0, 3, "");
    EXPECT_TRUE(empty.empty());

    WipedText text("0123456789");
    text.replace(5, 0, text.str().substr(0, 5));  // from its own bytes, growing
    EXPECT_EQ(text, "012340123456789");
    text.replace(0, 0, std::string(100, 'a'));
    EXPECT_EQ(text.str().size(), 115u);
    EXPECT_EQ(text.str().substr(100), "012340123456789");
}

TEST(WidgetId, ComparesBytesAndPrintsItsDebugForm) {
    const WidgetId key("save");
    const WidgetId copy = key;
    EXPECT_EQ(copy.text().data(), key.text().data());
    EXPECT_EQ(key, WidgetId(std::string("save")));
    EXPECT_NE(key, WidgetId("Save"));
    EXPECT_EQ(fmt::format("{}", key), "WidgetId(\"save\")");
    EXPECT_EQ(fmt::format("{}", WidgetId("a\"b\\c\n\t\x01\x7f\u00e9")), "WidgetId(\"a\\\"b\\\\c\\n\\t\\u{1}\\u{7f}\u00e9\")");
    EXPECT_EQ(fmt::format("{}", WidgetId("\xff")), "WidgetId(\"\uFFFD\")");
}

}  // namespace
}  // namespace tovik
