/*
 * Checks, with no bus involved, which events follow from the difference between two published
 * accessibility trees, and which roles, states and text offsets a single tree shows. The helpers
 * build nodes and wrap them in an update, `PublishedTree::from` turns that into a tree, and
 * `tree_events` takes the tree before and the tree after. Its result is mostly compared as a whole
 * vector, so the order of events counts as much as their content, and an extra event fails too.
 * The text tests go below that, straight to `text_change` and `character_range`, where the
 * difficulty is converting between UTF-8 bytes and characters. Tests share no state: each builds
 * its own trees.
 */
#include "platform/atspi_model.hpp"
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovik::platform::atspi {
namespace {

using Kind = Event::Kind;

A11yNode node(A11yRole role, std::vector<NodeId> children = {}) {
    return A11yNode{.role = role, .children = std::move(children)};
}

// An editable text with a collapsed selection, both ends at `caret`, which stands for the caret.
// The selection names node 99, which no tree here contains; a test that needs the caret tied to a
// real text run overwrites `text_selection`, as the one with the edit and its run does.
A11yNode entry(std::string text, size_t caret) {
    A11yNode n = node(A11yRole::TextInput);
    n.actions = {A11yAction::Focus, A11yAction::SetValue};
    n.value = std::move(text);
    n.text_selection = A11yTextSelection{{99, caret}, {99, caret}};
    return n;
}

// Focus defaults to node 1, which is the root window in every tree here, and focus on the root
// counts as nothing focused. Tests that leave it out therefore get no focus events mixed into what
// they expect.
PublishedTree tree(std::vector<std::pair<NodeId, A11yNode>> nodes, NodeId focus = 1) {
    return PublishedTree::from(A11yTreeUpdate{.nodes = std::move(nodes), .focus = focus});
}

TEST(AtspiTreeEvents, SameTreeSaysNothing) {
    // Builds the tree afresh on each call, so the two sides are equal only by value and share no
    // node. The slider, the entry and the focus on it give value, text, caret and focus each a
    // chance to be reported by mistake.
    const auto make = [] {
        A11yNode slider = node(A11yRole::Slider);
        slider.numeric_value = 0.5;
        return tree({{1, node(A11yRole::Window, {2, 3})}, {2, std::move(slider)}, {3, entry("ab", 1)}}, 3);
    };
    EXPECT_TRUE(tree_events(make(), make(), true).empty());
}

TEST(AtspiTreeEvents, ChildrenLostAndGainedByIndex) {
    const PublishedTree before = tree({{1, node(A11yRole::Window, {2, 3, 4})},
                                       {2, node(A11yRole::Label)},
                                       {3, node(A11yRole::Label)},
                                       {4, node(A11yRole::Label)}});
    const PublishedTree after = tree({{1, node(A11yRole::Window, {2, 4, 5})},
                                      {2, node(A11yRole::Label)},
                                      {4, node(A11yRole::Label)},
                                      {5, node(A11yRole::Label)}});
    // A removal gives the index in the old list, an addition the index in the new one. Node 3
    // leaves index 1 of {2, 3, 4}, and node 5 arrives at index 2 of {2, 4, 5}. Node 4 slides from
    // index 2 to 1 without an event, since the removal already implies it.
    const std::vector<Event> expected{
        {.kind = Kind::ChildRemoved, .node = 1, .index = 1, .child = 3},
        {.kind = Kind::ChildAdded, .node = 1, .index = 2, .child = 5},
    };
    EXPECT_EQ(tree_events(before, after, true), expected);
}

TEST(AtspiTreeEvents, RemovalsCountDownSoEachIndexHoldsWhenRead) {
    const PublishedTree before = tree(
        {{1, node(A11yRole::Window, {2, 3})}, {2, node(A11yRole::Label)}, {3, node(A11yRole::Label)}});
    const PublishedTree after = tree({{1, node(A11yRole::Window)}});
    const std::vector<Event> events = tree_events(before, after, true);
    ASSERT_EQ(events.size(), 2u);
    // Node 3 goes first, at index 1, then node 2 at index 0. In the other order, taking node 2 out
    // would shift node 3 to index 0, and a client that applies the events one by one would find
    // nothing at index 1.
    EXPECT_EQ(std::pair(events[0].index, events[0].child), std::pair(1, NodeId{3}));
    EXPECT_EQ(std::pair(events[1].index, events[1].child), std::pair(0, NodeId{2}));
}

TEST(AtspiTreeEvents, FocusMovesBetweenKeptNodes) {
    A11yNode button = node(A11yRole::Button);
    button.actions = {A11yAction::Click, A11yAction::Focus};
    const auto make = [&](NodeId focus) {
        return tree({{1, node(A11yRole::Window, {2, 3})}, {2, button}, {3, button}}, focus);
    };
    // The old node loses the focused state before the new one gains it, so a client following
    // along does not see two focused nodes at once. Gaining focus yields both a state change and a
    // separate `Focus` event; losing it yields the state change alone.
    const std::vector<Event> expected{
        {.kind = Kind::StateChanged, .node = 2, .state = State::Focused, .on = false},
        {.kind = Kind::StateChanged, .node = 3, .state = State::Focused, .on = true},
        {.kind = Kind::Focus, .node = 3},
    };
    EXPECT_EQ(tree_events(make(2), make(3), true), expected);
    // Back on the root (nothing focused): the root itself never shows the focused state.
    const std::vector<Event> to_root{{.kind = Kind::StateChanged, .node = 3, .state = State::Focused, .on = false}};
    EXPECT_EQ(tree_events(make(3), make(1), true), to_root);
}

TEST(AtspiTreeEvents, FocusOnANewNodeIsAnnouncedAfterItsParentGainedIt) {
    const PublishedTree before = tree({{1, node(A11yRole::Window)}});
    const PublishedTree after = tree({{1, node(A11yRole::Window, {7})}, {7, entry("", 0)}}, 7);
    // The child must be announced first, or the focus events would name a node the client has not
    // heard of yet. The new entry's text and caret bring no events of their own.
    const std::vector<Event> expected{
        {.kind = Kind::ChildAdded, .node = 1, .index = 0, .child = 7},
        {.kind = Kind::StateChanged, .node = 7, .state = State::Focused, .on = true},
        {.kind = Kind::Focus, .node = 7},
    };
    EXPECT_EQ(tree_events(before, after, true), expected);
}

TEST(AtspiTreeEvents, NameValueTextAndCaretChanges) {
    A11yNode slider = node(A11yRole::Slider);
    slider.numeric_value = 0.25;
    A11yNode label = node(A11yRole::Label);
    label.label = "old";
    const PublishedTree before =
        tree({{1, node(A11yRole::Window, {2, 3, 4})}, {2, slider}, {3, label}, {4, entry("a", 1)}});
    slider.numeric_value = 0.75;
    label.label = "new";
    const PublishedTree after =
        tree({{1, node(A11yRole::Window, {2, 3, 4})}, {2, slider}, {3, label}, {4, entry("a\xc3\xa9", 2)}});
    // Events follow the order of the nodes, and within the entry the text change comes before the
    // caret's move, so the new caret position already fits the text the client knows. Offsets are
    // characters: "aé" is three bytes long, yet the caret after it is at 2.
    const std::vector<Event> expected{
        {.kind = Kind::ValueChanged, .node = 2, .number = 0.75},
        {.kind = Kind::NameChanged, .node = 3, .text = "new"},
        {.kind = Kind::TextChanged, .node = 4, .index = 1, .text = "\xc3\xa9"},
        {.kind = Kind::CaretMoved, .node = 4, .index = 2},
    };
    EXPECT_EQ(tree_events(before, after, true), expected);
}

// A change is told as what it changed, in characters: "é" is two bytes, "ö" two, "🙂" four.
TEST(AtspiTextChange, OnlyWhatChangedAtItsCharacterOffset) {
    // `want` holds the character offset of the change, the text removed there and the text
    // inserted there.
    struct Row {
        const char* name;
        const char* before;
        const char* after;
        std::optional<int32_t> caret;  // in `after`
        TextChange want;
    };
    // Where equal characters make the place ambiguous, the caret settles it. "aa" to "aaa" could
    // be an insertion at 0, 1 or 2; a caret at 2 stands just after the typed character, so the
    // change is at 1. In the rows with a shared byte, a plain byte comparison would keep half a
    // character and report invalid UTF-8, hence the whole characters in `want`.
    const Row rows[] = {
        {"a second typed character", "h", "hi", 2, {1, "", "i"}},
        {"typed in the middle", "h\xc3\xa9llo w\xc3\xb6rld", "h\xc3\xa9llo, w\xc3\xb6rld", 6, {5, "", ","}},
        {"a character deleted in the middle", "h\xc3\xa9llo w\xc3\xb6rld", "h\xc3\xa9llo wrld", 7, {7, "\xc3\xb6", ""}},
        {"a selection replaced",
         "h\xc3\xa9llo w\xc3\xb6rld",
         "h\xc3\xa9llo \xf0\x9f\x99\x82",
         7,
         {6, "w\xc3\xb6rld", "\xf0\x9f\x99\x82"}},
        {"a character typed into a run of the same, at the caret", "aa", "aaa", 2, {1, "", "a"}},
        {"a character deleted from a run of the same, at the caret", "aaa", "aa", 1, {1, "a", ""}},
        // Characters whose first (last) byte is the same are replaced whole.
        {"sharing the lead byte", "x\xc3\xa9", "x\xc3\xa8", std::nullopt, {1, "\xc3\xa9", "\xc3\xa8"}},
        {"sharing the last byte", "x\xc4\x81y", "x\xc5\x81y", std::nullopt, {1, "\xc4\x81", "\xc5\x81"}},
        {"a whole new text", "abc", "xyz", 3, {0, "abc", "xyz"}},
        {"cleared", "h\xc3\xa9llo", "", 0, {0, "h\xc3\xa9llo", ""}},
        {"a caret past the end", "ab", "abc", 99, {2, "", "c"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(text_change(row.before, row.after, row.caret), row.want) << row.name;
        // The same from the caret's byte, where the tree gives it.
        const std::string_view after = row.after;
        // Rows without a caret have no byte to pass, and the caret of 99 lies beyond the three
        // characters of "abc", so neither is tried this way. A caret right at the end is, such as
        // 2 in "hi".
        if (row.caret && *row.caret <= character_count(after)) {
            // The fourth argument is the caret as a byte offset. In "héllo, wörld" the caret at
            // character 6 is byte 7, because "é" takes two bytes.
            EXPECT_EQ(text_change(row.before, row.after, row.caret, char_start(after, static_cast<size_t>(*row.caret))),
                      row.want)
                << row.name << ", from the caret's byte";
        }
    }
}

// An edit's text that remembers the change from the text before is told the same change without
// the two being compared whole.
TEST(AtspiTextChange, ARememberedChangeIsToldAsTheComparedOne) {
    // `at` and `erase` count bytes, while `caret` counts characters. In the replaced selection,
    // "wörld" starts at byte 7 but character 6, and its five characters take 6 bytes.
    struct Row {
        const char* name;
        const char* before;
        size_t at, erase;
        const char* insert;
        std::optional<int32_t> caret;  // in the text after
    };
    const Row rows[] = {
        {"a character typed into a run of the same", "aaaa", 1, 0, "a", 2},
        {"a character deleted in the middle", "h\xc3\xa9llo w\xc3\xb6rld", 7, 2, "", 7},
        {"a selection replaced", "h\xc3\xa9llo w\xc3\xb6rld", 7, 6, "\xf0\x9f\x99\x82", 7},
        {"a character sharing the lead byte", "x\xc3\xa9", 1, 2, "\xc3\xa8", std::nullopt},
        {"cleared", "abc", 0, 3, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WipedText before(row.before);
        // `after` has to be a copy of `before` that is then edited: the copy ties it to the
        // revision that `change_since` is asked about.
        WipedText after = before;
        after.replace(row.at, row.erase, row.insert);
        // Makes sure there is a remembered change to use. Without this, the comparison below could
        // pass with both sides having compared the texts whole.
        ASSERT_TRUE(after.change_since(before.revision()).has_value());
        // The expected side wraps the plain strings in new `WipedText` objects, which have no edit
        // linking them, so the change has to be found by comparing.
        EXPECT_EQ(text_change(before, after, row.caret),
                  text_change(WipedText(before.str()), WipedText(after.str()), row.caret));
    }
}

// An edit's change is told once, on the edit, at its caret; its text run, which shows the same
// text, tells none of its own. Then the edit's caret moves.
TEST(AtspiTreeEvents, AnEditsChangeIsToldOnceOnTheEditAtTheCaret) {
    const auto make = [](const char* text, size_t caret) {
        A11yNode edit = entry(text, caret);
        // Points the selection at node 5, the run below, so the caret refers to a node that is in
        // the tree.
        edit.text_selection = A11yTextSelection{{5, caret}, {5, caret}};
        edit.children = {5};
        A11yNode run = node(A11yRole::TextRun);
        run.value = text;
        return tree({{1, node(A11yRole::Window, {4})}, {4, std::move(edit)}, {5, std::move(run)}}, 4);
    };
    const std::vector<Event> expected{
        {.kind = Kind::TextChanged, .node = 4, .index = 1, .text = "a"},
        {.kind = Kind::CaretMoved, .node = 4, .index = 2},
    };
    EXPECT_EQ(tree_events(make("aa", 1), make("aaa", 2), true), expected);
}

TEST(AtspiTreeEvents, ToggledAndDisabledBecomeStateChanges) {
    A11yNode box = node(A11yRole::CheckBox);
    box.toggled = false;
    A11yNode slider = node(A11yRole::Slider);
    slider.numeric_value = 0.0;
    const PublishedTree before = tree({{1, node(A11yRole::Window, {2, 3})}, {2, box}, {3, slider}});
    box.toggled = true;
    slider.disabled = true;
    const PublishedTree after = tree({{1, node(A11yRole::Window, {2, 3})}, {2, box}, {3, slider}});
    // One `disabled` flag drives two states, and both are switched off, `Enabled` first. The
    // slider's value is 0.0 in both trees, so no value event joins them.
    const std::vector<Event> expected{
        {.kind = Kind::StateChanged, .node = 2, .state = State::Checked, .on = true},
        {.kind = Kind::StateChanged, .node = 3, .state = State::Enabled, .on = false},
        {.kind = Kind::StateChanged, .node = 3, .state = State::Sensitive, .on = false},
    };
    EXPECT_EQ(tree_events(before, after, true), expected);
}

// A press keeps a push button's role and shows as pressed; a list item shows its selection.
TEST(AtspiTreeEvents, PressAndSelectionBecomeStateChanges) {
    A11yNode button = node(A11yRole::Button);
    A11yNode item = node(A11yRole::ListItem);
    item.selected = false;
    const PublishedTree before = tree({{1, node(A11yRole::Window, {2, 3})}, {2, button}, {3, item}});
    button.pressed = true;
    item.selected = true;
    const PublishedTree after = tree({{1, node(A11yRole::Window, {2, 3})}, {2, button}, {3, item}});
    // `button` is already pressed at this point, so this shows that being pressed does not turn it
    // into another role.
    EXPECT_EQ(bus_role(button), Role::PushButton);
    EXPECT_EQ(bus_role(node(A11yRole::Link)), Role::Link);
    EXPECT_EQ(role_name(Role::Link), "link");
    // An item whose `selected` is false is already selectable. That is why selecting it changes
    // `Selected` alone, with no event for `Selectable`.
    EXPECT_NE(before.states(3, true) & state_bit(State::Selectable), 0u);
    const std::vector<Event> expected{
        {.kind = Kind::StateChanged, .node = 2, .state = State::Pressed, .on = true},
        {.kind = Kind::StateChanged, .node = 3, .state = State::Selected, .on = true},
    };
    EXPECT_EQ(tree_events(before, after, true), expected);
}

TEST(AtspiPublishedTree, ParentsIndexesAndTheWindowsActiveState) {
    const PublishedTree t = tree({{1, node(A11yRole::Window, {2, 3})}, {2, node(A11yRole::Label)},
                                  {3, node(A11yRole::TextInput, {4})}, {4, node(A11yRole::TextRun)}});
    EXPECT_EQ(t.parent(4), NodeId{3});
    EXPECT_EQ(t.parent(1), std::nullopt);
    EXPECT_EQ(t.index_in_parent(3), 1);
    // The root has no parent, so its index is -1 rather than 0, which would mean a first child.
    EXPECT_EQ(t.index_in_parent(1), -1);
    // The flag passed to `states` shows up as `Active` on the window only; the label gets nothing
    // from it. An id that is not in the tree, 9 here, gives an empty set instead of an error.
    EXPECT_NE(t.states(1, true) & state_bit(State::Active), 0u);
    EXPECT_EQ(t.states(1, false) & state_bit(State::Active), 0u);
    EXPECT_EQ(t.states(2, true) & state_bit(State::Active), 0u);
    EXPECT_EQ(t.states(9, true), 0u);
}

// A password input is published as GTK's password entry is, so that a screen reader does not
// echo the keys typed into it: an editable single-line text of the password-text role.
TEST(AtspiPublishedTree, APasswordInputIsAnEditablePasswordText) {
    // The node carries no value and no actions, so the role alone must make it an editable entry.
    const A11yNode password = node(A11yRole::PasswordInput);
    EXPECT_EQ(bus_role(password), Role::PasswordText);
    EXPECT_EQ(role_name(Role::PasswordText), "password text");
    EXPECT_TRUE(is_entry(password));
    const StateSet set = tree({{1, node(A11yRole::Window, {2})}, {2, password}}).states(2, true);
    EXPECT_NE(set & state_bit(State::SingleLine), 0u);
    EXPECT_NE(set & state_bit(State::Editable), 0u);
}

TEST(AtspiPublishedTree, ASliderShowsItsOrientation) {
    // Returns whether the horizontal and the vertical state are set, in that order. Checking both
    // also catches a slider that shows the two at once, and one without an orientation must show
    // neither.
    const auto states = [](std::optional<A11yOrientation> orientation) {
        A11yNode slider = node(A11yRole::Slider);
        slider.orientation = orientation;
        const StateSet set = tree({{1, node(A11yRole::Window, {2})}, {2, slider}}).states(2, true);
        return std::pair((set & state_bit(State::Horizontal)) != 0, (set & state_bit(State::Vertical)) != 0);
    };
    EXPECT_EQ(states(A11yOrientation::Horizontal), std::pair(true, false));
    EXPECT_EQ(states(A11yOrientation::Vertical), std::pair(false, true));
    EXPECT_EQ(states(std::nullopt), std::pair(false, false));
    EXPECT_EQ(state_name(State::Vertical), "vertical");
}

TEST(AtspiText, CharacterRangesInBytes) {
    // a, é (2 bytes), 😀 (4 bytes), b
    const A11yNode text = entry("a\xc3\xa9\xf0\x9f\x98\x80" "b", 0);
    // `start` and `end` are character offsets, `bytes` the matching half-open byte range.
    struct Case {
        int32_t start, end;
        std::pair<size_t, size_t> bytes;
    };
    // The characters begin at bytes 0, 1, 3 and 7, and the text ends at 8. So characters 2 to 3
    // give bytes 3 to 7, the whole emoji. Out-of-range input is clamped rather than refused: 4 to
    // 9 becomes the empty range at 8, and a reversed 3 to 1 is empty at byte 7, where its start
    // lies.
    const Case cases[] = {
        {0, -1, {0, 8}},  // to the end
        {1, 2, {1, 3}},   {2, 3, {3, 7}}, {3, 4, {7, 8}},
        {4, 9, {8, 8}},   // past the end
        {-3, 1, {0, 1}},  // a negative start counts from 0
        {3, 1, {7, 7}},   // reversed: empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(character_range(text, c.start, c.end), c.bytes) << c.start << ".." << c.end;
    EXPECT_EQ(character_count(text), 4);
}

}  // namespace
}  // namespace tovik::platform::atspi
