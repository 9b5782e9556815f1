// The accessible tree built from hand-made surfaces: node ids, roles, labels, values, states,
// actions and bounds, the update's focus, and the surfaces and widgets left out so that no id
// repeats.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "a11y/tree.hpp"
#include "platform/atspi_model.hpp"
#include "platform/utf8.hpp"
#include "widget/msg.hpp"

namespace tovik {
namespace {

using platform::A11yAction;
using platform::A11yActions;
using platform::A11yBounds;
using platform::A11yNode;
using platform::A11yRole;
using platform::A11yTextSelection;
using platform::A11yTreeUpdate;
using testing::ElementsAre;

// Lowest id of a node other than the root. Below this bit sit the surface from bit 40, the node
// kind from bit 32 and the number in the low 32 bits.
constexpr NodeId kBit48 = NodeId{1} << 48;

NodeId widget_id(uint8_t surface, uint32_t index) { return a11y_node_id(surface, A11yNodeKind::Widget, index); }
// A run takes the index of its text edit as its number, so only the kind separates the two ids.
NodeId run_id(uint8_t surface, uint32_t index) { return a11y_node_id(surface, A11yNodeKind::TextRun, index); }
// Items have no widget index; their number is their position in the surface's item list.
NodeId item_id(uint8_t surface, uint32_t position) { return a11y_node_id(surface, A11yNodeKind::Item, position); }
// A surface has at most one window node, so its number is 0 and the surface part alone tells
// windows apart.
NodeId window_id(uint8_t surface) { return a11y_node_id(surface, A11yNodeKind::OverlayWindow, 0); }

// The default bounds are a position and a size, while tree nodes hold edges: {10, 20, 30, 40} is
// expected as {10, 20, 40, 60}.
WidgetRecord record(WidgetIndex index, WidgetKind kind, Rect bounds = {10, 20, 30, 40}) {
    return WidgetRecord{.kind = std::move(kind), .bounds = bounds, .index = index};
}

// Takes views of the caller's lists, so the vectors must outlive the surface; the tests name them
// first for that reason.
A11ySurface main_surface(std::span<const WidgetRecord> records = {}, std::span<const A11yItem> items = {}) {
    return A11ySurface{.records = records, .items = items, .width = 300, .height = 200, .is_main = true};
}

// `number` becomes the surface part of the node ids, and the origin is the overlay's offset from
// the main surface, which the tree adds to the bounds.
A11ySurface overlay(uint8_t number, std::span<const WidgetRecord> records, float x, float y) {
    return A11ySurface{.records = records, .width = 50, .height = 60, .origin_x = x, .origin_y = y, .number = number};
}

// The reference points into `update`, so it is good only as long as that tree lives and is not
// assigned over.
const A11yNode& node(const A11yTreeUpdate& update, NodeId id) {
    for (const auto& [node_id, node] : update.nodes)
        if (node_id == id) return node;
    ADD_FAILURE() << "no node " << id;
    // Static, so that the reference returned after a failure stays valid and the test can go on to
    // report its other mismatches.
    static const A11yNode none;
    return none;
}

// Keeps the order of the nodes, so comparing the result with ElementsAre checks the order and that
// nothing extra was added.
std::vector<NodeId> ids(const A11yTreeUpdate& update) {
    std::vector<NodeId> out;
    for (const auto& [id, node] : update.nodes) out.push_back(id);
    return out;
}

// The kinds count from widget 0 through item 1 and text run 2 to overlay window 3, so window 2 is
// bit 48 plus 2 at bit 40 plus 3 at bit 32.
TEST(A11yTree, NodeIdsCarrySurfaceKindAndNumber) {
    EXPECT_EQ(widget_id(0, 7), kBit48 + 7);
    EXPECT_EQ(item_id(1, 3), kBit48 + (NodeId{1} << 40) + (NodeId{1} << 32) + 3);
    EXPECT_EQ(run_id(0, 5), kBit48 + 2 * (NodeId{1} << 32) + 5);
    EXPECT_EQ(window_id(2), kBit48 + 2 * (NodeId{1} << 40) + 3 * (NodeId{1} << 32));
    // The largest surface and index fill their fields without spilling into the neighbouring ones.
    EXPECT_EQ(decode_node_id(widget_id(255, 0xffffffff)), (DecodedNodeId{255, 0, 0xffffffff}));
    // Decoding asks only that the id is not below bit 48; higher bits are then dropped, so this
    // one reads as widget 0 of surface 0.
    EXPECT_EQ(decode_node_id(NodeId{1} << 63), (DecodedNodeId{0, 0, 0}));
    EXPECT_EQ(decode_node_id(kRootNodeId), std::nullopt);
    EXPECT_EQ(decode_node_id(kBit48 - 1), std::nullopt);
}

TEST(A11yTree, InitialTreeIsOneWindowNamedTovik) {
    const A11yTreeUpdate initial = initial_a11y_tree();
    EXPECT_EQ(initial.root, kRootNodeId);
    EXPECT_EQ(initial.focus, kRootNodeId);
    ASSERT_THAT(ids(initial), ElementsAre(kRootNodeId));
    // Comparing the whole node also shows that it has no children, actions or bounds yet.
    EXPECT_EQ(initial.nodes[0].second, (A11yNode{.role = A11yRole::Window, .label = "tovik"}));
}

TEST(A11yTree, EmptySurfacesGiveAChildlessRoot) {
    const A11ySurface empty_main = main_surface();
    struct Case {
        std::span<const A11ySurface> surfaces;
        A11yBounds bounds;
    };
    // With no surface at all the root has zero bounds; a main surface without records or items
    // still gives it its 300 by 200 size.
    for (const Case& c : {Case{{}, {0, 0, 0, 0}}, Case{{&empty_main, 1}, {0, 0, 300, 200}}}) {
        const A11yTreeUpdate update = build_tree_update(c.surfaces, 0, "org.example.app");
        ASSERT_THAT(ids(update), ElementsAre(kRootNodeId));
        EXPECT_EQ(update.nodes[0].second,
                  (A11yNode{.role = A11yRole::Window, .label = "org.example.app", .bounds = c.bounds}));
        EXPECT_EQ(update.root, kRootNodeId);
        EXPECT_EQ(update.focus, kRootNodeId);
    }
}

// Only a widget that can be activated offers the click and reads enabled; what it shows as checked
// is the application's state, and a press shows as pressed on the same role.
TEST(A11yTree, EachKindHasItsRoleActionsAndStates) {
    using A = A11yAction;
    // For roles, actions and states it matters only whether a record has its callback, so what
    // these return is of no account.
    const ValueCallback on_value = [](float) { return Msg{}; };
    const TextChangeCallback on_text = [](std::string_view) { return Msg{}; };
    const PressCallback on_press = [] { return Msg(1); };
    const ToggleCallback on_toggle = [](bool on) { return Msg(on); };
    struct Case {
        const char* name;
        WidgetKind kind;
        bool pressed;
        A11yRole role;
        A11yActions actions;
        bool disabled;
        std::optional<bool> toggled;
        // Expected in the node, whereas `pressed` above is the input. They differ for a pressed
        // plain widget and for a pressed button without a callback, neither of which can be
        // activated.
        bool shows_pressed = false;
        std::optional<bool> selected = {};
        bool focusable = true;
    };
    // A button whose `state` is 0 has no toggled value, while a check box that is off has false. A
    // check box without a callback loses its click but still shows that it is on. Sliders and text
    // edits keep their full list of actions even when disabled. A text edit also reads as disabled
    // when it has a callback but cannot take focus, and a window control is enabled without any
    // callback.
    const Case cases[] = {
        {"plain", WidgetKind::Plain{}, false, A11yRole::GenericContainer, {}, true, {}},
        {"plain, pressed", WidgetKind::Plain{}, true, A11yRole::GenericContainer, {}, true, {}},
        {"button", WidgetKind::Pressable{.on_press = on_press}, false, A11yRole::Button, {A::Click, A::Focus}, false, {}},
        {"button, pressed", WidgetKind::Pressable{.on_press = on_press}, true, A11yRole::Button, {A::Click, A::Focus},
         false, {}, true},
        {"toggled button", WidgetKind::Pressable{.state = 1, .on_press = on_press}, false, A11yRole::Button,
         {A::Click, A::Focus}, false, true},
        {"button without a callback", WidgetKind::Pressable{}, true, A11yRole::Button, {A::Focus}, true, {}},
        {"list item", WidgetKind::ListItem{.on_press = on_press}, false, A11yRole::ListItem, {A::Click, A::Focus},
         false, {}, false, false},
        {"selected list item, pressed", WidgetKind::ListItem{.selected = 1, .on_press = on_press}, true,
         A11yRole::ListItem, {A::Click, A::Focus}, false, {}, true, true},
        {"window control without a callback", WidgetKind::WindowControl{}, false, A11yRole::Button,
         {A::Click, A::Focus}, false, {}},
        {"link", WidgetKind::Link{.on_press = on_press}, false, A11yRole::Link, {A::Click, A::Focus}, false, {}},
        {"switch, on", WidgetKind::Switch{.on = 1, .on_toggle = on_toggle}, false, A11yRole::Switch,
         {A::Click, A::Focus}, false, true},
        {"check box, off, pressed", WidgetKind::Checkbox{.on = 0, .on_toggle = on_toggle}, true, A11yRole::CheckBox,
         {A::Click, A::Focus}, false, false, true},
        {"check box without a callback", WidgetKind::Checkbox{.on = 1}, false, A11yRole::CheckBox, {A::Focus}, true,
         true},
        {"radio button", WidgetKind::Radio{.on = 1, .on_select = on_press}, false, A11yRole::RadioButton,
         {A::Click, A::Focus}, false, true},
        {"text edit", WidgetKind::TextEdit{.on_change = on_text}, false, A11yRole::TextInput, {A::Focus, A::SetValue},
         false, {}},
        {"password edit", WidgetKind::TextEdit{.on_change = on_text, .password = true}, false,
         A11yRole::PasswordInput, {A::Focus, A::SetValue}, false, {}},
        {"disabled text edit", WidgetKind::TextEdit{.on_change = on_text}, false, A11yRole::TextInput,
         {A::Focus, A::SetValue}, true, {}, false, {}, false},
        {"text edit without a callback", WidgetKind::TextEdit{.multiline = true}, false, A11yRole::MultilineTextInput,
         {A::Focus, A::SetValue}, true, {}},
        {"slider", WidgetKind::Slider{.on_change = on_value}, false, A11yRole::Slider,
         {A::Focus, A::Increment, A::Decrement, A::SetValue}, false, {}},
        {"slider without a callback", WidgetKind::Slider{}, false, A11yRole::Slider,
         {A::Focus, A::Increment, A::Decrement, A::SetValue}, true, {}},
    };
    for (const Case& c : cases) {
        std::vector<WidgetRecord> records = {record(4, c.kind)};
        // `record` leaves the flag false, which would make every text edit here read as disabled.
        records[0].focusable = c.focusable;
        A11ySurface surface = main_surface(records);
        // Declared outside the condition so that the array still exists when the tree is built
        // from the surface.
        const WidgetIndex pressed[] = {4};
        if (c.pressed) surface.pressed = pressed;
        const A11yTreeUpdate update = build_tree_update({&surface, 1}, 0, "app");
        const A11yNode& n = node(update, widget_id(0, 4));
        SCOPED_TRACE(c.name);
        EXPECT_EQ(n.role, c.role);
        EXPECT_EQ(n.actions, c.actions);
        EXPECT_EQ(n.disabled, c.disabled);
        EXPECT_EQ(n.toggled, c.toggled);
        EXPECT_EQ(n.pressed, c.shows_pressed);
        EXPECT_EQ(n.selected, c.selected);
        EXPECT_EQ(n.bounds, (A11yBounds{10, 20, 40, 60}));
        // A live setting comes only with `in_layer`, which these records leave false, and with no
        // focused widget the root holds the update's focus.
        EXPECT_EQ(n.live, std::nullopt);
        EXPECT_EQ(update.focus, kRootNodeId);
    }
}

// Orientation and step are told for a slider without a callback too, so they do not depend on its
// being enabled.
TEST(A11yTree, ASliderSaysItsOrientation) {
    for (const bool vertical : {false, true}) {
        const std::vector<WidgetRecord> records = {record(4, WidgetKind::Slider{.vertical = vertical})};
        A11ySurface surface = main_surface(records);
        const A11yTreeUpdate update = build_tree_update({&surface, 1}, 0, "app");
        const A11yNode& n = node(update, widget_id(0, 4));
        EXPECT_EQ(n.orientation,
                  vertical ? platform::A11yOrientation::Vertical : platform::A11yOrientation::Horizontal);
        EXPECT_EQ(n.numeric_value_step, 0.05);
    }
}

TEST(A11yTree, FocusedWidgetAdvertisesFocusAndTakesTheUpdatesFocus) {
    const std::vector<WidgetRecord> records = {record(0, WidgetKind::Plain{}), record(3, WidgetKind::Pressable{})};
    A11ySurface surface = main_surface(records);
    // A plain widget offers no action by itself, as the table of kinds shows; being its surface's
    // focus is what adds Focus to it.
    surface.focus = 0;
    const A11yTreeUpdate update = build_tree_update({&surface, 1}, 0, "app");
    EXPECT_EQ(node(update, widget_id(0, 0)).actions, (A11yActions{A11yAction::Focus}));
    EXPECT_EQ(update.focus, widget_id(0, 0));
    // The second argument is the number of the surface that has the keyboard. No surface 1 is
    // listed, so the main surface's focus does not count and the root takes it.
    EXPECT_EQ(build_tree_update({&surface, 1}, 1, "app").focus, kRootNodeId);  // the keyboard is elsewhere
}

TEST(A11yTree, LabelsValuesAndLiveSettings) {
    std::vector<WidgetRecord> records = {record(0, WidgetKind::Pressable{}), record(1, WidgetKind::Pressable{}),
                                         record(2, WidgetKind::Pressable{}), record(3, WidgetKind::Slider{.value = 0.25f})};
    // An accessible label wins over the tooltip, the tooltip stands in when there is no label, and
    // a widget with neither has no label at all.
    records[0].label = "Save";
    records[0].tooltip = "Saves";
    records[1].tooltip = "Opens";
    // A widget inside a layer is announced politely; the picture below checks the same for items.
    records[3].in_layer = true;
    const std::vector<A11yItem> items = {
        {.label = "Hello", .kind = A11yItemKind::Text, .rect = {0, 0, 5, 5}},
        {.kind = A11yItemKind::Picture, .rect = {1, 2, 3, 4}, .in_layer = true},
        {.kind = A11yItemKind::Divider},
        {.kind = A11yItemKind::ProgressBar, .value = 0.5f},
    };
    const A11ySurface surface = main_surface(records, items);
    const A11yTreeUpdate update = build_tree_update({&surface, 1}, 0, "app");

    EXPECT_EQ(node(update, widget_id(0, 0)).label, "Save");
    EXPECT_EQ(node(update, widget_id(0, 1)).label, "Opens");
    EXPECT_EQ(node(update, widget_id(0, 2)).label, std::nullopt);
    const A11yNode& slider = node(update, widget_id(0, 3));
    EXPECT_EQ(slider.numeric_value, 0.25);
    EXPECT_EQ(slider.min_numeric_value, 0.0);
    EXPECT_EQ(slider.max_numeric_value, 1.0);
    EXPECT_EQ(slider.numeric_value_step, 0.05);
    EXPECT_EQ(slider.live, platform::A11yLive::Polite);

    // Whole nodes are compared, so a field that should stay unset, such as the live setting of
    // this text, is checked along with the rest.
    EXPECT_EQ(node(update, item_id(0, 0)), (A11yNode{.role = A11yRole::Label, .label = "Hello", .bounds = A11yBounds{0, 0, 5, 5}}));
    EXPECT_EQ(node(update, item_id(0, 1)), (A11yNode{.role = A11yRole::Image, .bounds = A11yBounds{1, 2, 4, 6},
                                                     .live = platform::A11yLive::Polite}));
    EXPECT_EQ(node(update, item_id(0, 2)).role, A11yRole::Splitter);
    EXPECT_EQ(node(update, item_id(0, 2)).numeric_value, std::nullopt);
    // A progress bar has a range and a value like a slider, but no step, since it cannot be moved.
    EXPECT_EQ(node(update, item_id(0, 3)), (A11yNode{.role = A11yRole::ProgressIndicator, .bounds = A11yBounds{},
                                                     .numeric_value = 0.5, .min_numeric_value = 0.0,
                                                     .max_numeric_value = 1.0}));
    // Widgets first, then items, all in list order.
    EXPECT_THAT(node(update, kRootNodeId).children,
                ElementsAre(widget_id(0, 0), widget_id(0, 1), widget_id(0, 2), widget_id(0, 3), item_id(0, 0),
                            item_id(0, 1), item_id(0, 2), item_id(0, 3)));
}

TEST(A11yTree, TextEditShowsItsTextAndCaretThroughItsTextRun) {
    // The largest position, used as a caret entry that means the end of the text whatever its
    // length.
    constexpr size_t kEnd = std::numeric_limits<size_t>::max();
    // `caret` is a byte offset, while `at` is the character index expected in the tree: the number
    // of characters that start before the caret. `typed` and `caret` are left out of their maps
    // when empty.
    struct Case {
        const char* name;
        const char* record_text;
        std::optional<std::string> typed;
        std::optional<size_t> caret;
        bool password;
        const char* value;
        int32_t characters;  // as the bridge counts them when asked
        size_t at;
    };
    // The e-acute fills bytes 1 and 2, so carets 2 and 3 both have two characters starting before
    // them and caret 1 has one. The euro sign takes three bytes, so caret 3 in the typed text
    // gives 1. A caret past the end counts as the end. The password case gives away neither text
    // nor caret: an empty value, no characters and position 0.
    const Case cases[] = {
        {"a and e-acute, caret at the end", "a\xc3\xa9", {}, 3, false, "a\xc3\xa9", 2, 2},
        {"caret after the a", "a\xc3\xa9", {}, 1, false, "a\xc3\xa9", 2, 1},
        {"caret inside the e-acute", "a\xc3\xa9", {}, 2, false, "a\xc3\xa9", 2, 2},
        {"no caret entry", "abc", {}, {}, false, "abc", 3, 3},
        {"caret map's end", "abc", {}, kEnd, false, "abc", 3, 3},
        {"caret past the text", "ab", {}, 9, false, "ab", 2, 2},
        {"typed text wins", "old", "\xe2\x82\xac\xf0\x9f\x98\x80", 3, false, "\xe2\x82\xac\xf0\x9f\x98\x80", 2, 1},
        {"a stray continuation byte is a character", "a\x80" "b", {}, 2, false, "a\x80" "b", 3, 2},
        {"empty", "", {}, {}, false, "", 0, 0},
        {"password", "secret", "secret2", 4, true, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<WidgetRecord> records = {
            record(6, WidgetKind::TextEdit{.text = c.record_text, .password = c.password}, {5, 5, 100, 20})};
        std::unordered_map<WidgetIndex, WipedText> buffers;
        std::unordered_map<WidgetIndex, size_t> cursors;
        // Without an entry in the buffers the text comes from the record, and without one in the
        // cursors the caret stands at the end: "abc" gives 3.
        if (c.typed) buffers[6] = *c.typed;
        if (c.caret) cursors[6] = *c.caret;
        A11ySurface surface = main_surface(records);
        surface.edit_buffers = &buffers;
        surface.cursors = &cursors;
        surface.focus = 6;
        const A11yTreeUpdate update = build_tree_update({&surface, 1}, 0, "app");

        // The checks below pick nodes by position, the edit at 1 and its run at 2, so the test
        // must stop here if the list differs.
        ASSERT_THAT(ids(update), ElementsAre(kRootNodeId, widget_id(0, 6), run_id(0, 6)));
        const A11yNode& edit = update.nodes[1].second;
        EXPECT_EQ(edit.value, c.value);
        // The record has no label of its own; a password edit is then called "password", while an
        // ordinary edit stays unlabelled.
        EXPECT_EQ(edit.label, c.password ? std::optional<std::string>("password") : std::nullopt);
        EXPECT_THAT(edit.children, ElementsAre(run_id(0, 6)));
        // Both ends of the selection are the same place in the run, which is how a bare caret is
        // told.
        EXPECT_EQ(edit.text_selection, (A11yTextSelection{{run_id(0, 6), c.at}, {run_id(0, 6), c.at}}));
        // The tree leaves the lengths of characters unset; the count is made from the run's value
        // when the bridge asks, as checked at the end of the loop.
        EXPECT_EQ(edit.character_lengths, std::nullopt);
        EXPECT_EQ(update.focus, widget_id(0, 6));
        EXPECT_EQ(update.nodes[2].second, (A11yNode{.role = A11yRole::TextRun,
                                                    .value = c.value,
                                                    .bounds = A11yBounds{5, 5, 105, 25}}));
        EXPECT_EQ(platform::atspi::character_count(update.nodes[2].second), c.characters);
    }
}

// Keeps one edit alive over several trees and requires each caret index to equal a count made from
// the start of the text, whatever the tree before it held. The keys build on one another: each
// offset refers to the text left by the key before.
TEST(A11yTree, AnEditsCaretIsCountedFromTheLastTreesAsAFreshCountWould) {
    // Keys into an edit's text, each as the editing commands make it, with the caret after it.
    struct Key {
        const char* name;
        size_t at, erase;
        const char* insert;
        size_t caret;
    };
    // At first the e-acute fills bytes 1 and 2, so caret 7 is character 6, and typing "x" gives
    // byte 8, character 7. The fourth key erases bytes 1 to 6 and puts a four-byte character
    // there, so caret 5 is character 2. The sixth inserts at byte 3, inside that character, which
    // leaves broken sequences around "ab", and its caret 4 lies between the two letters.
    const Key keys[] = {
        {"typed at the caret", 7, 0, "x", 8},
        {"a two-byte character typed", 8, 0, "\xc3\xb6", 10},
        {"the character before the caret deleted", 8, 2, "", 8},
        {"a selection reaching back over the e-acute replaced", 1, 6, "\xf0\x9f\x99\x82", 5},
        {"the caret moved on without a change", 5, 0, "", 12},
        {"the caret moved back into a change", 3, 0, "ab", 4},
        {"typed at the start", 0, 0, "A", 1},
    };
    WipedText text("h\xc3\xa9llo w\xc3\xb6rld, and more words after them");
    // The record's text differs from the buffer's, so a tree that took the wrong one would fail
    // the comparison of values.
    const std::vector<WidgetRecord> records = {record(6, WidgetKind::TextEdit{.text = "shown"}, {5, 5, 100, 20})};
    std::unordered_map<WidgetIndex, WipedText> buffers;
    std::unordered_map<WidgetIndex, size_t> cursors;
    A11ySurface surface = main_surface(records);
    surface.edit_buffers = &buffers;
    surface.cursors = &cursors;
    buffers[6] = text;
    cursors[6] = 7;
    // Built twice with nothing changed in between, so that the first key follows a repeated build
    // as well as a first one.
    build_tree_update({&surface, 1}, 0, "app");
    A11yTreeUpdate published = build_tree_update({&surface, 1}, 0, "app");
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        text.replace(key.at, key.erase, key.insert);
        // Text and caret change together before the build, since the caret's byte is meant for the
        // new text.
        buffers[6] = text;
        cursors[6] = key.caret;
        A11yTreeUpdate update = build_tree_update({&surface, 1}, 0, "app");
        const A11yNode& edit = node(update, widget_id(0, 6));
        EXPECT_EQ(edit.value, text.str());
        // Counts from the start of the text and knows nothing of earlier trees, so it serves as
        // the reference.
        const size_t fresh = platform::chars_starting_before(text, key.caret);
        EXPECT_EQ(edit.text_selection, (A11yTextSelection{{run_id(0, 6), fresh}, {run_id(0, 6), fresh}}));
        EXPECT_EQ(edit.caret_byte, key.caret);
        // As the bridge tells it, from the caret's byte, and without it.
        const auto told = [](const A11yNode& before, const A11yNode& after, bool placed) {
            // The change is worked out from the two values and the caret's character index. The
            // caret's byte is an optional addition that must not alter the answer.
            return platform::atspi::text_change(*before.value, *after.value,
                                                static_cast<int32_t>(after.text_selection->focus.character_index),
                                                placed ? after.caret_byte : std::nullopt);
        };
        // Refers into `published`, so it has to be used before that tree is replaced at the end of
        // the loop.
        const A11yNode& was = node(published, widget_id(0, 6));
        EXPECT_EQ(told(was, edit, true), told(was, edit, false));
        published = std::move(update);  // the bridge lets go of the tree before
    }
}

TEST(A11yTree, OverlaysGetWindowsOffsetByTheirOrigins) {
    const std::vector<WidgetRecord> main_records = {record(0, WidgetKind::Pressable{})};
    const std::vector<WidgetRecord> first = {record(1, WidgetKind::Pressable{})};
    // The overlay's origin is added to the widget and its run alike: {1, 2, 10, 5} at (100, 50)
    // spans 101 to 111 and 52 to 57.
    const std::vector<WidgetRecord> second = {record(2, WidgetKind::TextEdit{.text = "x"}, {1, 2, 10, 5})};
    const A11ySurface surfaces[] = {main_surface(main_records), overlay(1, first, 0, 0), overlay(2, second, 100, 50)};
    const A11yTreeUpdate update = build_tree_update(surfaces, 0, "app");

    // Each window is followed by the nodes of its own surface, and a text edit by its run. The
    // root's children are the main surface's widgets and the windows; an overlay's widgets hang
    // from their window.
    EXPECT_THAT(ids(update), ElementsAre(kRootNodeId, widget_id(0, 0), window_id(1), widget_id(1, 1), window_id(2),
                                         widget_id(2, 2), run_id(2, 2)));
    EXPECT_EQ(window_id(2), kBit48 + 2 * (NodeId{1} << 40) + 3 * (NodeId{1} << 32));
    EXPECT_THAT(node(update, kRootNodeId).children, ElementsAre(widget_id(0, 0), window_id(1), window_id(2)));
    EXPECT_EQ(node(update, window_id(2)), (A11yNode{.role = A11yRole::Dialog,
                                                    .children = {widget_id(2, 2)},
                                                    .bounds = A11yBounds{100, 50, 150, 110}}));
    EXPECT_EQ(node(update, widget_id(2, 2)).bounds, (A11yBounds{101, 52, 111, 57}));
    EXPECT_EQ(node(update, run_id(2, 2)).bounds, (A11yBounds{101, 52, 111, 57}));
}

// Each surface keeps its own focus, but the update carries only that of the surface with the
// keyboard, and only if it names a record there. Otherwise the root has it, as for keyboard
// surface 2, which is not listed.
TEST(A11yTree, FocusFollowsTheKeyboardsSurface) {
    const std::vector<WidgetRecord> main_records = {record(0, WidgetKind::Pressable{})};
    const std::vector<WidgetRecord> popup = {record(3, WidgetKind::Pressable{})};
    A11ySurface surfaces[] = {main_surface(main_records), overlay(1, popup, 0, 0)};
    surfaces[0].focus = 0;
    surfaces[1].focus = 3;
    struct Case {
        uint8_t keyboard;
        std::optional<WidgetIndex> overlay_focus;
        NodeId focus;
    };
    for (const Case& c : {Case{0, 3, widget_id(0, 0)}, Case{1, 3, widget_id(1, 3)},
                          Case{1, 7, kRootNodeId},  // the overlay's focus names no record of its paint
                          Case{1, {}, kRootNodeId}, Case{2, 3, kRootNodeId}}) {
        surfaces[1].focus = c.overlay_focus;
        // The cast makes the surface number print as a number, where a uint8_t would print as a
        // character.
        EXPECT_EQ(build_tree_update(surfaces, c.keyboard, "app").focus, c.focus) << int(c.keyboard);
    }
}

TEST(A11yTree, BoundsAreInTheMainSurfacesPhysicalPixels) {
    const std::vector<WidgetRecord> main_records = {record(0, WidgetKind::Pressable{})};
    const std::vector<WidgetRecord> popup = {record(1, WidgetKind::Pressable{}, {4, 6, 10, 10})};
    A11ySurface surfaces[] = {main_surface(main_records), overlay(1, popup, 20, 30)};
    // Sizes and origins are scaled but records are not: 300 by 200 becomes 600 by 400, and the
    // window's origin (20, 30) becomes (40, 60), with its far corner at (140, 180). The popup's
    // widget at (4, 6) then starts at (44, 66).
    surfaces[0].buffer_scale = 2;
    surfaces[1].buffer_scale = 2;
    const A11yTreeUpdate update = build_tree_update(surfaces, 0, "app");
    EXPECT_EQ(node(update, kRootNodeId).bounds, (A11yBounds{0, 0, 600, 400}));
    EXPECT_EQ(node(update, widget_id(0, 0)).bounds, (A11yBounds{10, 20, 40, 60}));  // records are physical already
    EXPECT_EQ(node(update, window_id(1)).bounds, (A11yBounds{40, 60, 140, 180}));
    EXPECT_EQ(node(update, widget_id(1, 1)).bounds, (A11yBounds{44, 66, 54, 76}));

    surfaces[1].buffer_scale = 1;  // an overlay drawn at another scale is brought to the main one
    // At scale 1 the record counts double on the main surface: x is 40 + 4 * 2 = 48 and the width
    // 10 * 2 = 20, which ends at 68.
    EXPECT_EQ(node(build_tree_update(surfaces, 0, "app"), widget_id(1, 1)).bounds, (A11yBounds{48, 72, 68, 92}));
}

TEST(A11yTree, NoTwoNodesShareAnId) {
    // Index 2^32 does not fit the 32-bit number of an id and would come out as 0, which is taken,
    // so that record is left out. The second record of index 5 is left out as well, which leaves
    // 0, 5 and 6.
    std::vector<WidgetRecord> main_records = {record(0, WidgetKind::Pressable{}), record(5, WidgetKind::Pressable{}),
                                              record(WidgetIndex{1} << 32, WidgetKind::Pressable{}),
                                              record(5, WidgetKind::Checkbox{}), record(6, WidgetKind::Switch{})};
    const std::vector<WidgetRecord> popup = {record(1, WidgetKind::Pressable{})};
    std::vector<A11ySurface> surfaces = {main_surface(main_records)};
    // Numbers stop at 255, so the last three overlays all carry 255 and only one of them can enter
    // the tree.
    for (int i = 1; i <= 257; ++i) surfaces.push_back(overlay(static_cast<uint8_t>(std::min(i, 255)), popup, 0, 0));
    const A11yTreeUpdate update = build_tree_update(surfaces, 0, "app");

    const std::vector<NodeId> all = ids(update);
    EXPECT_EQ(std::set<NodeId>(all.begin(), all.end()).size(), all.size());
    // The root, the three widgets kept, and a window with one widget for each of the 255 overlay
    // numbers: 514 nodes.
    EXPECT_EQ(all.size(), 1 + 3 + 2 * 255);
    const std::vector<NodeId>& children = node(update, kRootNodeId).children;
    // Stops the test if there are too few children, since taking the first three would then run
    // past the end.
    ASSERT_EQ(children.size(), 3 + 255);
    EXPECT_THAT(std::vector(children.begin(), children.begin() + 3),
                ElementsAre(widget_id(0, 0), widget_id(0, 5), widget_id(0, 6)));
    // A button, not the check box that repeats index 5.
    EXPECT_EQ(node(update, widget_id(0, 5)).role, A11yRole::Button);  // the first record of an index
    EXPECT_EQ(children.back(), window_id(255));
}

}  // namespace
}  // namespace tovik
