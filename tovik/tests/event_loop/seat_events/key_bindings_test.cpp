// The key bindings on a main surface holding a button, four kinds of text edit and a scrolled
// list of five items, as a paint would have left them, without a compositor or a canvas.

#include "event_loop/seat_events/key_bindings.hpp"

#include <any>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/test_seat.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/text_editing/commands.hpp"

namespace tovik {
namespace {

// The named keys are spelled out here as keysyms. Printable keys appear in the tables as character
// literals instead, such as 'x' or 'A', because the keysym of a Latin-1 character equals its code.
constexpr uint32_t XK_BackSpace = 0xff08, XK_Tab = 0xff09, XK_Return = 0xff0d, XK_Escape = 0xff1b, XK_Home = 0xff50,
                   XK_Left = 0xff51, XK_Up = 0xff52, XK_Right = 0xff53, XK_Down = 0xff54, XK_End = 0xff57,
                   XK_KP_Enter = 0xff8d, XK_Delete = 0xffff, XK_ISO_Left_Tab = 0xfe20, XK_space = 0x20, XK_F1 = 0xffbe,
                   XK_Page_Up = 0xff55, XK_Page_Down = 0xff56, XK_a = 0x61;

// The widgets, by index.
constexpr WidgetIndex BUTTON = 1, LINE = 2, LINES = 3, PASSWORD = 4, SELECT_ALL = 5, SCROLL = 10;
// The numbers must stay clear of the widget indexes above and of those the later tests add (6, 7
// and 20 to 22), because focus, hover, carets and offsets are all looked up by index.
constexpr WidgetIndex ITEM[5] = {11, 12, 13, 14, 15};

// The view is an empty column because the fixture writes the painted records by hand, so what a
// key finds comes from those records and not from this app.
class QuietApp final : public App {
public:
    std::string app_id() const override { return "org.example.keys"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
};

// What the test sets up and reads back: the text, caret and anchor of one text edit, the
// surface's focus and hover, the list's offset, the clipboard, and whether the edit's context
// menu is open.
struct State {
    // The defaults are part of each expectation: a row that leaves a field out of its after state
    // still demands the default there. A row without a focus, for example, expects the single-line
    // edit to hold it.
    std::string text{};
    // None means that the surface has no entry for the edit, which is not the same as 0. Backspace
    // with no stored caret deletes the last character, while backspace at a stored 0 deletes
    // nothing.
    std::optional<size_t> caret{}, anchor{};
    std::optional<WidgetIndex> focus = LINE;
    std::string clipboard{};
    std::optional<WidgetIndex> hover{};
    std::pair<float, float> offset{};  // of the list
    bool menu = false;
    // The memberwise comparison is what catches side effects, since a key that also moved the
    // hover or touched the clipboard makes the states differ. The offsets are compared exactly,
    // which works because the expected ones are whole numbers.
    bool operator==(const State&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of State;
// without it a failed comparison would print raw bytes. Strings go through PrintToString so that
// quotes and line feeds stay readable.
void PrintTo(const State& s, std::ostream* os) {
    // An absent value prints as "none", so a missing caret can be told from a caret at 0 in a
    // failure message.
    const auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string("none"); };
    *os << "{text " << testing::PrintToString(s.text) << ", caret " << opt(s.caret) << ", anchor " << opt(s.anchor)
        << ", focus " << opt(s.focus) << ", clipboard " << testing::PrintToString(s.clipboard) << ", hover "
        << opt(s.hover) << ", offset " << s.offset.first << "," << s.offset.second << ", menu " << s.menu << "}";
}

// The held modifiers are not part of the key event in these tests. The fixture writes them into
// the seat's keyboard state, where handle_key has to look for them.
struct Mods {
    bool shift = false, ctrl = false;
};

// One key press as a table row. The rows use positional initialisation, so the order of these
// members is fixed by the tables; only the last one has a default and may be left out.
struct Case {
    const char* name;
    WidgetIndex edit;  // the text edit whose text, caret and anchor the states hold
    State before;
    Mods mods;
    uint32_t keysym;
    // None stands for a key that comes without text and differs from an empty string, which the
    // function key row sends. Tab is sent both with "\t" and with none, and moves the focus either
    // way.
    std::optional<std::string> key_text;
    State after;
    // None demands that no message at all is pending after the key, so the rows that change no
    // text also prove that the callback stayed silent.
    std::optional<std::string> change{};  // the text the edit's change callback heard last
};

// The callback wraps the text it hears in a message as a std::string, which is the type the tests
// cast back to. The top of the bounds is 100 times the index, so edits 2 to 5 start at 200, 300,
// 400 and 500 and do not overlap each other, the button above them or the list below.
WidgetRecord text_edit(WidgetIndex index, std::string text, bool multiline = false, bool password = false,
                       bool select_all = false) {
    return WidgetRecord{.kind = WidgetKind::TextEdit{.text = std::move(text),
                                                     .on_change = [](std::string_view t) { return Msg(std::string(t)); },
                                                     .password = password,
                                                     .multiline = multiline,
                                                     .select_all_on_focus = select_all},
                        .bounds = {0, 100.0f * static_cast<float>(index), 400, 60},
                        .index = index,
                        .focusable = true};
}

// The members initialise in the order they are declared, and that order matters: the seat is
// obtained from data and the input context is built from both, so data has to come first.
struct Fixture {
    AppData data{new_surface_state(PendingLayer{}, "", 0.0f)};
    SeatInput& seat = test_support::entered_seat(data);
    InputContext input = input_context(data, &seat);
    WidgetIndex edit;

    // Builds the surface as a paint and earlier input would have left it. The row's after state
    // and expected change are not read here, which lets the later tests leave them empty.
    Fixture(const Case& c) : edit(c.edit) {
        data.app = std::make_unique<QuietApp>();
        SurfaceState& main = data.surfaces.main;
        // Only the edit under test gets the row's text. The others hold "x", so a key that reaches
        // the wrong edit does not produce the expected text by chance.
        const auto text_of = [&](WidgetIndex index) { return index == c.edit ? c.before.text : std::string("x"); };
        // The order of the records is the order in which Tab visits them, and the later tests also
        // address them by position: the button is record 0, and anything pushed afterwards starts
        // at 5.
        main.paint.records = {
            WidgetRecord{.kind = WidgetKind::Pressable{}, .bounds = {0, 0, 100, 50}, .index = BUTTON, .focusable = true},
            text_edit(LINE, text_of(LINE)),
            text_edit(LINES, text_of(LINES), true),
            text_edit(PASSWORD, text_of(PASSWORD), false, true),
            text_edit(SELECT_ALL, text_of(SELECT_ALL), false, false, true),
        };
        // The list shows 120 pixels of five items of 50, which is 250 in total, so its vertical
        // offset ends at 250 - 120 = 130. Item 2 spans 100 to 150, so showing it from offset 0
        // takes 150 - 120 = 30. Moving up to item 1 from offset 120 takes the offset to that
        // item's top, 50, and leaves the horizontal 5 alone.
        main.paint.scroll_regions = {{.rect = {0, 600, 400, 120}, .target = SCROLL}};
        for (size_t i = 0; i < 5; ++i)
            main.paint.list_item_positions[SCROLL].push_back({ITEM[i], 50.0f * static_cast<float>(i), 50.0f});
        main.paint.scroll_offsets[SCROLL] = c.before.offset;
        main.input.focus = c.before.focus;
        main.input.hover = c.before.hover;
        // Writes an entry only when the row has one. Storing 0 for a missing caret or anchor would
        // turn the rows about an edit without a stored caret into rows about a caret at the start.
        if (c.before.caret) main.input.edits.cursors[edit] = *c.before.caret;
        if (c.before.anchor) main.input.edits.selection_anchors[edit] = *c.before.anchor;
        // Set even when the row has no clipboard text, because state() dereferences this pointer
        // without a check.
        data.clipboard.text = std::make_shared<const std::string>(c.before.clipboard);
        if (c.before.menu) main.context_menu = ContextMenuState{.widget = edit};
        seat.keyboard.shift_held = c.mods.shift;
        seat.keyboard.ctrl_held = c.mods.ctrl;
    }

    // Reads the surface back in the form the rows use, so that one comparison covers the whole
    // outcome of a key.
    State state() const {
        const SurfaceState& main = data.surfaces.main;
        // Looks up without inserting, so an entry that handle_key never made stays none in the
        // result.
        const auto find = [](const auto& map, WidgetIndex key) {
            const auto it = map.find(key);
            return it == map.end() ? std::nullopt : std::optional(it->second);
        };
        // The record holds the text as painted, and an edit buffer, once there is one, holds the
        // newer text and wins. The record is dereferenced unchecked: a test that uses an index the
        // fixture does not create has to push its record before it calls this.
        std::string text = std::get<WidgetKind::TextEdit>(record_by_index(main.paint.records, edit)->kind).text.str();
        if (const auto buffer = main.input.edits.edit_buffers.find(edit); buffer != main.input.edits.edit_buffers.end())
            text = buffer->second.str();
        return State{.text = text,
                     .caret = find(main.input.edits.cursors, edit),
                     .anchor = find(main.input.edits.selection_anchors, edit),
                     .focus = main.input.focus,
                     .clipboard = *data.clipboard.text,
                     .hover = main.input.hover,
                     .offset = find(main.paint.scroll_offsets, SCROLL).value_or(std::pair(0.0f, 0.0f)),
                     .menu = main.context_menu.has_value()};
    }
};

// Each row gets a fresh fixture and a single key, so no row depends on the one before. Besides the
// state, the loop checks which kind of repaint was asked for and what the change callback heard.
TEST(HandleKey, Bindings) {
    // A caret or anchor can be stored as this marker in place of a byte offset. The select-all row
    // shows it: deleting from "abc" at caret 3 leaves the marker, where the plain edit stores the
    // number.
    constexpr size_t E = END_OF_TEXT;
    // Carets and anchors count UTF-8 bytes, not characters: in "aéb" the é takes bytes 1 and 2, so
    // Right goes from 1 to 3. The selection is the range between caret and anchor in either order.
    // Caret 1 and anchor 3 in "abcde" select "bc", and deleting it leaves "ade" with both at 1.
    const std::vector<Case> cases = {
        // BackSpace and Delete.
        {"backspace", LINE, {.text = "abc", .caret = 2, .anchor = 2}, {}, XK_BackSpace, {},
         {.text = "ac", .caret = 1, .anchor = 1}, "ac"},
        {"backspace without a stored caret takes the last", LINE, {.text = "abc"}, {}, XK_BackSpace, {},
         {.text = "ab", .caret = 2, .anchor = 2}, "ab"},
        {"backspace over two bytes", LINE, {.text = "aé", .caret = 3, .anchor = 3}, {}, XK_BackSpace, {},
         {.text = "a", .caret = 1, .anchor = 1}, "a"},
        {"backspace at 0", LINE, {.text = "abc", .caret = 0, .anchor = 0}, {}, XK_BackSpace, {},
         {.text = "abc", .caret = 0, .anchor = 0}},
        {"backspace in an empty text", LINE, {.text = "", .caret = 0, .anchor = 0}, {}, XK_BackSpace, {},
         {.text = "", .caret = 0, .anchor = 0}},
        {"backspace takes the selection only", LINE, {.text = "abcde", .caret = 1, .anchor = 3}, {}, XK_BackSpace,
         {}, {.text = "ade", .caret = 1, .anchor = 1}, "ade"},
        {"backspace in a select-all edit keeps the end", SELECT_ALL,
         {.text = "abc", .caret = 3, .anchor = 3, .focus = SELECT_ALL}, {}, XK_BackSpace, {},
         {.text = "ab", .caret = E, .anchor = E, .focus = SELECT_ALL}, "ab"},
        {"backspace on a button", LINE, {.text = "abc", .focus = BUTTON}, {}, XK_BackSpace, {},
         {.text = "abc", .focus = BUTTON}},
        {"delete", LINE, {.text = "aéb", .caret = 1, .anchor = 1}, {}, XK_Delete, {},
         {.text = "ab", .caret = 1, .anchor = 1}, "ab"},
        {"delete at the end", LINE, {.text = "abc", .caret = 3, .anchor = 3}, {}, XK_Delete, {},
         {.text = "abc", .caret = 3, .anchor = 3}},
        {"delete without a stored caret", LINE, {.text = "abc"}, {}, XK_Delete, {}, {.text = "abc"}},
        {"delete with no focus", LINE, {.text = "abc", .caret = 1, .focus = std::nullopt}, {}, XK_Delete, {},
         {.text = "abc", .caret = 1, .focus = std::nullopt}},

        // Tab through the five focusable records, wrapping.
        {"tab from the last", LINE, {.focus = SELECT_ALL}, {}, XK_Tab, "\t", {.focus = BUTTON}},
        {"tab from the second", LINE, {.focus = LINE}, {}, XK_Tab, "\t", {.focus = LINES}},
        {"shift+tab from the first", LINE, {.focus = BUTTON}, {.shift = true}, XK_Tab, "\t", {.focus = SELECT_ALL}},
        {"iso_left_tab from the first", LINE, {.focus = BUTTON}, {}, XK_ISO_Left_Tab, {}, {.focus = SELECT_ALL}},
        {"tab with no focus", LINE, {.focus = std::nullopt}, {}, XK_Tab, "\t", {.focus = BUTTON}},
        {"shift+tab with no focus", LINE, {.focus = std::nullopt}, {.shift = true}, XK_Tab, {},
         {.focus = SELECT_ALL}},
        {"control+tab still moves", LINE, {.focus = LINE}, {.ctrl = true}, XK_Tab, {}, {.focus = LINES}},

        // Return and KP_Enter.
        {"return in a single-line edit", LINE, {.text = "ab", .caret = 2, .anchor = 2}, {}, XK_Return, "\r",
         {.text = "ab", .caret = 2, .anchor = 2}},
        {"return in a multi-line edit", LINES, {.text = "ab", .caret = 2, .anchor = 2, .focus = LINES}, {},
         XK_Return, "\r", {.text = "ab\n", .caret = 3, .anchor = 3, .focus = LINES}, "ab\n"},
        {"kp_enter in a multi-line edit", LINES, {.text = "ab", .caret = 0, .anchor = 0, .focus = LINES}, {},
         XK_KP_Enter, "\r", {.text = "\nab", .caret = 1, .anchor = 1, .focus = LINES}, "\nab"},

        // Escape: the selection collapses at the caret, then the focus goes.
        {"escape collapses", LINE, {.text = "abcde", .caret = 5, .anchor = 0}, {}, XK_Escape, "\x1b",
         {.text = "abcde", .caret = 5, .anchor = 5}},
        {"escape with the menu open only closes it", LINE, {.text = "abcde", .caret = 5, .anchor = 0, .menu = true},
         {}, XK_Escape, "\x1b", {.text = "abcde", .caret = 5, .anchor = 0}},
        {"escape drops the focus", LINE, {.text = "abcde", .caret = 5, .anchor = 5}, {}, XK_Escape, "\x1b",
         {.text = "abcde", .caret = 5, .anchor = 5, .focus = std::nullopt}},
        {"escape on a button", LINE, {.focus = BUTTON}, {}, XK_Escape, {}, {.focus = std::nullopt}},

        // Home and End by the text's own lines: single-line, password, and multi-line without a canvas.
        {"home", LINE, {.text = "ab\ncd", .caret = 4, .anchor = 4}, {}, XK_Home, {},
         {.text = "ab\ncd", .caret = 3, .anchor = 3}},
        {"home in a password", PASSWORD, {.text = "ab\ncd", .caret = 4, .anchor = 4, .focus = PASSWORD}, {}, XK_Home,
         {}, {.text = "ab\ncd", .caret = 3, .anchor = 3, .focus = PASSWORD}},
        {"home in a multi-line edit without a canvas", LINES,
         {.text = "ab\ncd", .caret = 4, .anchor = 4, .focus = LINES}, {}, XK_Home, {},
         {.text = "ab\ncd", .caret = 3, .anchor = 3, .focus = LINES}},
        {"end", LINE, {.text = "ab\ncd", .caret = 0, .anchor = 0}, {}, XK_End, {},
         {.text = "ab\ncd", .caret = 2, .anchor = 2}},
        {"shift+end extends", LINE, {.text = "ab\ncd", .caret = 3, .anchor = 3}, {.shift = true}, XK_End, {},
         {.text = "ab\ncd", .caret = 5, .anchor = 3}},
        {"home on a button", LINE, {.text = "ab", .focus = BUTTON}, {}, XK_Home, {},
         {.text = "ab", .focus = BUTTON}},

        // Left and Right by characters; a selection collapses first.
        {"right over two bytes", LINE, {.text = "aéb", .caret = 1, .anchor = 1}, {}, XK_Right, {},
         {.text = "aéb", .caret = 3, .anchor = 3}},
        {"left over two bytes", LINE, {.text = "aéb", .caret = 3, .anchor = 3}, {}, XK_Left, {},
         {.text = "aéb", .caret = 1, .anchor = 1}},
        {"right collapses right", LINE, {.text = "abcdef", .caret = 1, .anchor = 4}, {}, XK_Right, {},
         {.text = "abcdef", .caret = 4, .anchor = 4}},
        {"left collapses left", LINE, {.text = "abcdef", .caret = 4, .anchor = 1}, {}, XK_Left, {},
         {.text = "abcdef", .caret = 1, .anchor = 1}},
        {"shift+right extends", LINE, {.text = "abcdef", .caret = 4, .anchor = 1}, {.shift = true}, XK_Right, {},
         {.text = "abcdef", .caret = 5, .anchor = 1}},
        {"right at the end", LINE, {.text = "ab", .caret = 2, .anchor = 2}, {}, XK_Right, {},
         {.text = "ab", .caret = 2, .anchor = 2}},
        {"left at 0", LINE, {.text = "ab", .caret = 0, .anchor = 0}, {}, XK_Left, {},
         {.text = "ab", .caret = 0, .anchor = 0}},

        // Up and Down: with no line to move to, through the list.
        {"down with no hover", LINE, {}, {}, XK_Down, {}, {.hover = ITEM[0]}},
        {"up with no hover", LINE, {}, {}, XK_Up, {}, {.hover = ITEM[4], .offset = {0, 130}}},
        {"down from the last stays", LINE, {.hover = ITEM[4], .offset = {0, 130}}, {}, XK_Down, {},
         {.hover = ITEM[4], .offset = {0, 130}}},
        {"down scrolls just enough", LINE, {.hover = ITEM[1]}, {}, XK_Down, {}, {.hover = ITEM[2], .offset = {0, 30}}},
        {"up scrolls back", LINE, {.hover = ITEM[2], .offset = {5, 120}}, {}, XK_Up, {},
         {.hover = ITEM[1], .offset = {5, 50}}},
        {"up in a multi-line edit without a canvas", LINES,
         {.text = "ab\ncd", .caret = 4, .anchor = 4, .focus = LINES}, {}, XK_Up, {},
         {.text = "ab\ncd", .caret = 4, .anchor = 4, .focus = LINES, .hover = ITEM[4], .offset = {0, 130}}},

        // Space, text and Control.
        {"space", LINE, {.text = "ab", .caret = 1, .anchor = 1}, {}, XK_space, " ",
         {.text = "a b", .caret = 2, .anchor = 2}, "a b"},
        {"control+space", LINE, {.text = "ab", .caret = 1, .anchor = 1}, {.ctrl = true}, XK_space, " ",
         {.text = "a b", .caret = 2, .anchor = 2}, "a b"},
        {"a letter replaces the selection", LINE, {.text = "abc", .caret = 3, .anchor = 1}, {}, 'x', "x",
         {.text = "ax", .caret = 2, .anchor = 2}, "ax"},
        {"a without control types", LINE, {.text = "", .caret = 0, .anchor = 0}, {}, 'a', "a",
         {.text = "a", .caret = 1, .anchor = 1}, "a"},
        {"composed text", LINE, {.text = "", .caret = 0, .anchor = 0}, {}, 'e', "é",
         {.text = "é", .caret = 2, .anchor = 2}, "é"},
        {"control+z does nothing", LINE, {.text = "ab", .caret = 1, .anchor = 1}, {.ctrl = true}, 'z', "z",
         {.text = "ab", .caret = 1, .anchor = 1}},
        {"a tab character is not typed", LINE, {.text = "ab", .caret = 1, .anchor = 1}, {}, 0xff89 /* KP_Tab */,
         "\t", {.text = "ab", .caret = 1, .anchor = 1}},
        {"DEL is not typed", LINE, {.text = "ab", .caret = 1, .anchor = 1}, {}, 0x7f, "\x7f",
         {.text = "ab", .caret = 1, .anchor = 1}},
        {"a function key", LINE, {.text = "ab", .caret = 1, .anchor = 1}, {}, XK_F1, "",
         {.text = "ab", .caret = 1, .anchor = 1}},
        {"text with no focus", LINE, {.text = "ab", .focus = std::nullopt}, {}, 'q', "q",
         {.text = "ab", .focus = std::nullopt}},

        // The clipboard shortcuts.
        {"control+a", LINE, {.text = "abc", .caret = 1, .anchor = 1}, {.ctrl = true}, 'a', "a",
         {.text = "abc", .caret = 3, .anchor = 0}},
        {"control+shift+A", LINE, {.text = "abc", .caret = 1, .anchor = 1}, {.shift = true, .ctrl = true}, 'A', "A",
         {.text = "abc", .caret = 3, .anchor = 0}},
        {"control+a on a button", LINE, {.text = "abc", .focus = BUTTON}, {.ctrl = true}, 'a', "a",
         {.text = "abc", .focus = BUTTON}},
        {"control+c", LINE, {.text = "abcd", .caret = 3, .anchor = 1, .clipboard = "old"}, {.ctrl = true}, 'c', "c",
         {.text = "abcd", .caret = 3, .anchor = 1, .clipboard = "bc"}},
        {"control+c without a selection", LINE, {.text = "abcd", .caret = 3, .anchor = 3, .clipboard = "old"},
         {.ctrl = true}, 'c', "c", {.text = "abcd", .caret = 3, .anchor = 3, .clipboard = "old"}},
        {"control+c in a password", PASSWORD,
         {.text = "secret", .caret = 6, .anchor = 0, .focus = PASSWORD, .clipboard = "old"}, {.ctrl = true}, 'c',
         "c", {.text = "secret", .caret = 6, .anchor = 0, .focus = PASSWORD, .clipboard = "old"}},
        {"control+x", LINE, {.text = "abcd", .caret = 3, .anchor = 1}, {.ctrl = true}, 'X', "X",
         {.text = "ad", .caret = 1, .anchor = 1, .clipboard = "bc"}, "ad"},
        {"control+x in a password changes nothing", PASSWORD,
         {.text = "secret", .caret = 6, .anchor = 3, .focus = PASSWORD, .clipboard = "old"}, {.ctrl = true}, 'x',
         "x", {.text = "secret", .caret = 6, .anchor = 3, .focus = PASSWORD, .clipboard = "old"}},
        {"control+v", LINE, {.text = "ad", .caret = 1, .anchor = 1, .clipboard = "bc"}, {.ctrl = true}, 'v', "v",
         {.text = "abcd", .caret = 3, .anchor = 3, .clipboard = "bc"}, "abcd"},
        {"control+v keeps a single line", LINE, {.text = "", .caret = 0, .anchor = 0, .clipboard = "a\nb"},
         {.ctrl = true}, 'v', "v", {.text = "ab", .caret = 2, .anchor = 2, .clipboard = "a\nb"}, "ab"},
        {"control+v with an empty clipboard", LINE, {.text = "ad", .caret = 1, .anchor = 1}, {.ctrl = true}, 'V',
         "V", {.text = "ad", .caret = 1, .anchor = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c);
        // Drops whatever the setup left in the flags, so that those read below come from this key
        // alone.
        f.data.surfaces.main.redraw = {.full_repaint = false};
        handle_key(f.input, f.input.at(SurfaceTarget::main()),
                   platform::KeyEvent{.time = 1, .raw_code = 0, .keysym = c.keysym, .text = c.key_text});
        EXPECT_EQ(f.state(), c.after);
        // What the surface shows: everything but the clipboard.
        const auto shown = [](State s) {
            s.clipboard.clear();
            return s;
        };
        // Derived from the row itself, so a new row needs no repaint column. The clipboard is left
        // out because it is not drawn: control+c over "bc" changes "old" to "bc" and still must
        // not dirty the surface.
        const bool changed = shown(c.before) != shown(c.after);
        EXPECT_EQ(f.data.surfaces.main.redraw.dirty, changed) << "a key repaints only when it changed what shows";
        // An edit's text, caret or selection repaints what changed; a focus move what shows the
        // focus; a hover, a scroll or the menu the whole surface.
        const bool moved = c.before.focus != c.after.focus;
        // These changes outrank the others: when one of them happens the whole surface is expected
        // to repaint, whatever else the key did. Up in the multi-line edit without a canvas falls
        // under this, since it leaves the caret and moves the hover.
        const bool whole = c.before.hover != c.after.hover || c.before.offset != c.after.offset ||
                           c.before.menu != c.after.menu;
        // For a key that changed something exactly one of these three flags is expected, and for a
        // key that changed nothing none of them. Tab gives focus_shown, backspace in a text gives
        // rebuilt, and Escape that closes the menu gives full_repaint.
        EXPECT_EQ(f.data.surfaces.main.redraw.full_repaint, changed && whole);
        EXPECT_EQ(f.data.surfaces.main.redraw.focus_shown, changed && moved && !whole);
        EXPECT_EQ(f.data.surfaces.main.redraw.rebuilt, changed && !whole && !moved);
        std::optional<std::string> heard;
        // Only the last message is compared. The cast throws if a message holds something other
        // than a string, which in this fixture means that it did not come from an edit's callback.
        if (!f.data.pending_messages.empty()) heard = std::any_cast<std::string>(f.data.pending_messages.back());
        EXPECT_EQ(heard, c.change);
    }
}

// Gives the surface a real canvas, which the table above leaves out, and runs the same four keys
// over three kinds of edit. The expected carets are computed with the toolkit's own wrapping
// because they depend on the glyph widths of the font in use.
TEST(HandleKey, MultiLineEditsMoveByTheLinesTheyDraw) {
    // Two drawn lines in a 400-pixel field, no line feed. A revealed password is drawn wrapped; a
    // masked one is drawn on one line and moves by the text's own lines.
    constexpr WidgetIndex REVEALED = 6, MASKED = 7;
    // With no line feed the 62 bytes are a single line of the text's own, so moving by own lines
    // gives 0 for Home and 62 for End. Those differ from the results by drawn lines, and that
    // difference tells the two ways apart.
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    Canvas canvas = Canvas::make_software(400, 800);
    // The width and size here have to give the same line breaks that handle_key finds for a field
    // 400 pixels wide, since the expected carets are taken from these lines.
    const auto wrapped = wrap_lines(canvas, text, 360, 16);
    const std::vector<VisualLine> lines(wrapped->begin(), wrapped->end());
    // The rows index both lines and take the second as the last one. A font that wrapped the text
    // into one line or three would make them meaningless, so the test stops here.
    ASSERT_EQ(lines.size(), 2u);
    const size_t second = lines[1].start, all = text.size();
    // Where Up lands depends on the horizontal position of the caret within the line, so it is
    // asked for and not written as a number. The rows dereference it, hence the assertion that
    // follows.
    const std::optional<size_t> up = caret_line_up(canvas, {.rect = {0, 0, 400, 60}, .multiline = true}, text, all);
    ASSERT_TRUE(up.has_value());
    struct Row {
        const char* name;
        uint32_t keysym;
        size_t caret;
        size_t drawn, own;  // where the caret goes by the drawn lines, and by the text's own
    };
    // Down and Up have no own line to go to in a text of one line, so their last column is the
    // caret they started from: 0 stays 0 and 62 stays 62.
    const Row rows[] = {
        {"home", XK_Home, all, second, 0},
        {"end", XK_End, 0, lines[0].end, all},
        {"down", XK_Down, 0, second, 0},
        {"up", XK_Up, all, *up, all},
    };
    // The flag drawn_lines is the expectation and not an input; it picks the column of Row to
    // compare with. The reveal state is none for the edit that is no password.
    struct Kind {
        const char* name;
        WidgetIndex index;
        bool password, multiline, drawn_lines;
        std::optional<bool> reveal;
    };
    const Kind kinds[] = {
        {"multi-line", LINES, false, true, true, std::nullopt},
        {"revealed password", REVEALED, true, true, true, true},
        {"masked password", MASKED, true, false, false, false},
    };
    for (const Kind& kind : kinds) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kind.name) + ": " + row.name);
            const Case c{row.name, kind.index, {.text = text, .caret = row.caret, .anchor = row.caret, .focus = kind.index},
                         {}, row.keysym, {}, {}};
            Fixture f(c);
            SurfaceState& main = f.data.surfaces.main;
            // The keys need a canvas on the surface to find drawn lines. It has the same size as
            // the one used for the expected values above.
            main.target.canvas = std::make_unique<Canvas>(Canvas::make_software(400, 800));
            // The fixture already made a record for the multi-line edit, and a second one with the
            // same index would make the lookup ambiguous. For the two password indexes nothing is
            // there to erase.
            std::erase_if(main.paint.records, [&](const WidgetRecord& r) { return r.index == kind.index; });
            WidgetRecord record = text_edit(kind.index, text, kind.multiline, kind.password);
            std::get<WidgetKind::TextEdit>(record.kind).reveal = kind.reveal;
            main.paint.records.push_back(std::move(record));
            handle_key(f.input, f.input.at(SurfaceTarget::main()), platform::KeyEvent{.time = 1, .keysym = row.keysym});
            // The anchor is held to the same value as the caret, since without Shift these keys
            // move both and leave no selection.
            const size_t expected = kind.drawn_lines ? row.drawn : row.own;
            EXPECT_EQ(f.state().caret, expected);
            EXPECT_EQ(f.state().anchor, expected);
        }
    }
}

// Space and Return activate the focused widget once, however long they are held; in a text edit
// they stay text, and a held Return goes on breaking lines.
TEST(HandleKey, SpaceAndReturnActivateTheFocusedWidgetOnce) {
    // In each row the text belongs to the multi-line edit, even when the button has the focus. The
    // button rows therefore also show that the key did not leak into the edit, whose text stays
    // "x".
    struct Row {
        const char* name;
        WidgetIndex focus;
        uint32_t keysym;
        bool repeat;
        int presses;
        std::string text;  // of the multi-line edit afterwards
    };
    const Row rows[] = {
        {"space on the button", BUTTON, XK_space, false, 1, "x"},
        {"return on the button", BUTTON, XK_Return, false, 1, "x"},
        {"keypad enter on the button", BUTTON, XK_KP_Enter, false, 1, "x"},
        {"a repeated space on the button", BUTTON, XK_space, true, 0, "x"},
        {"a repeated return on the button", BUTTON, XK_Return, true, 0, "x"},
        {"space in the edit", LINES, XK_space, false, 0, "x "},
        {"a repeated space in the edit", LINES, XK_space, true, 0, "x "},
        {"a repeated return in the edit", LINES, XK_Return, true, 0, "x\n"},
    };
    for (const Row& row : rows) {
        // No caret is stored, so typed text lands at the end: "x" becomes "x " or "x\n".
        const Case c{"", LINES, {.text = "x", .focus = row.focus}, {}, row.keysym, {}, {}};
        Fixture f(c);
        int presses = 0;
        // Record 0 is the button. Its callback is set after the fixture is built and counts its
        // calls apart from the messages, so a press that was called but not queued, or queued
        // twice, shows up.
        std::get<WidgetKind::Pressable>(f.data.surfaces.main.paint.records[0].kind).on_press = [&] {
            ++presses;
            return Msg(1);
        };
        handle_key(f.input, f.input.at(SurfaceTarget::main()),
                   {.keysym = row.keysym, .text = row.keysym == XK_space ? std::optional<std::string>(" ") : std::nullopt,
                    .repeat = row.repeat});
        EXPECT_EQ(presses, row.presses) << row.name;
        // Counted only for the button. Typing in the edit queues a message from its change
        // callback, so there the queue is not empty although nothing was pressed.
        if (row.focus == BUTTON) {
            EXPECT_EQ(f.data.pending_messages.size(), static_cast<size_t>(row.presses)) << row.name;
        }
        EXPECT_EQ(f.state().text, row.text) << row.name;
    }
}

// A focused slider steps with the arrows, ten steps with Page Up and Down, goes to its ends with
// Home and End, held there; each key calls its change callback and then its commit callback, as
// a drag does, and a key at the end it would move to calls neither.
TEST(HandleKey, AFocusedSliderMovesWithItsKeys) {
    // The fixture creates no record with this index, so the slider pushed below is the only widget
    // that answers to it.
    constexpr WidgetIndex SLIDER = 7;
    struct Row {
        const char* name;
        float from;
        uint32_t keysym;
        std::optional<float> to;  // none: no callback called
        bool repeat = false;
        bool live = true;  // the slider has a change callback
    };
    // An arrow moves by 0.05 and a page key by 0.5, the sum being held within 0 and 1: 0.98 + 0.05
    // gives 1, and 0.2 - 0.5 gives 0. Unlike a press of the button, a repeated key counts here.
    const Row rows[] = {
        {"left", 0.5f, XK_Left, 0.45f},
        {"down", 0.5f, XK_Down, 0.45f},
        {"right", 0.5f, XK_Right, 0.55f},
        {"up", 0.5f, XK_Up, 0.55f},
        {"a repeated right keeps moving", 0.55f, XK_Right, 0.6f, true},
        {"page down", 0.75f, XK_Page_Down, 0.25f},
        {"page up", 0.3f, XK_Page_Up, 0.8f},
        {"home", 0.3f, XK_Home, 0.0f},
        {"end", 0.3f, XK_End, 1.0f},
        {"right near the top is held at 1", 0.98f, XK_Right, 1.0f},
        {"page down near the bottom is held at 0", 0.2f, XK_Page_Down, 0.0f},
        {"right at the top", 1.0f, XK_Right, std::nullopt},
        {"page up at the top", 1.0f, XK_Page_Up, std::nullopt},
        {"left at the bottom", 0.0f, XK_Left, std::nullopt},
        {"home at the bottom", 0.0f, XK_Home, std::nullopt},
        {"a key sliders do not take", 0.5f, XK_a, std::nullopt},
        {"a slider without a change callback", 0.5f, XK_Right, std::nullopt, false, false},
    };
    for (const Row& row : rows) {
        // The edit is named only because a row needs one; the focus is on the slider, so none of
        // these keys belongs to the edit.
        const Case c{"", LINE, {.focus = SLIDER}, {}, row.keysym, {}, {}};
        Fixture f(c);
        std::vector<std::pair<std::string, float>> calls;
        // Makes a callback that logs its name with the value it got. Both callbacks write to the
        // same vector, which is how their order can be checked.
        const auto heard = [&calls](const char* name) {
            return [&calls, name](float v) {
                calls.emplace_back(name, v);
                return Msg(v);
            };
        };
        WidgetKind::Slider slider{.on_commit = heard("commit"), .value = row.from};
        // The commit callback is set in any case. The row without a change callback thus proves
        // that the commit is not called on its own either.
        if (row.live) slider.on_change = heard("change");
        f.data.surfaces.main.paint.records.push_back({.kind = slider, .index = SLIDER, .focusable = true});
        handle_key(f.input, f.input.at(SurfaceTarget::main()),
                   {.keysym = row.keysym,
                    .text = row.keysym == XK_a ? std::optional<std::string>("a") : std::nullopt,
                    .repeat = row.repeat});
        SCOPED_TRACE(row.name);
        // A key without effect must leave no trace in the calls or in the queue. The letter a is
        // sent with its text, so this also covers text that arrives while the focus is on a widget
        // that takes none.
        if (!row.to) {
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(f.data.pending_messages.empty());
            continue;
        }
        // Stops the test when the count is wrong, because the two entries are indexed next. The
        // values are compared with a float tolerance, since sums such as 0.5 + 0.05 are rounded.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].first, "change");
        EXPECT_FLOAT_EQ(calls[0].second, *row.to);
        EXPECT_EQ(calls[1].first, "commit");
        EXPECT_FLOAT_EQ(calls[1].second, *row.to);
        EXPECT_EQ(f.data.pending_messages.size(), 2u);
    }
}

// A link of a rich text that has a message is a stop of Tab in reading order, one stop however
// many lines it spans, and Space and Return activate it; one without a message is passed by.
TEST(HandleKey, TabReachesLinksAndSpaceOrReturnActivatesThem) {
    // The focus starts on the last focusable record of the fixture, so the first Tab steps onto
    // the first link pushed after it.
    const Case c{"", LINE, {.focus = SELECT_ALL}, {}, XK_Tab, {}, {}};
    Fixture f(c);
    int first = 0, second = 0;
    Element::RichText rich{.text = "one two three"};
    // The ranges are byte offsets with the end left out: 0 to 3 is "one", 4 to 7 is "two" and 8 to
    // 13 is "three". The third has an empty message, which is what keeps it from being a stop.
    rich.links = {{0, 3, Msg(1)}, {4, 7, Msg(2)}, {8, 13, {}}};
    std::vector<WidgetRecord>& records = f.data.surfaces.main.paint.records;
    records.push_back(link_record(rich, 0, {0, 800, 50, 20}, 20, false));
    // Same link and same widget index as the record before, at another place. Tab has to step over
    // both records at once, or it would seem to stay on 20.
    records.push_back(link_record(rich, 0, {0, 820, 20, 20}, 20, false));  // its second line
    records.push_back(link_record(rich, 1, {30, 820, 40, 20}, 21, false));
    records.push_back(link_record(rich, 2, {80, 820, 40, 20}, 22, false));
    // Positions follow from the push order: the fixture's five records come first, so 5 is the
    // first line of link 20 and 7 is link 21. Counting only on the first of the two records of
    // link 20 works as long as the activation looks up that one.
    std::get<WidgetKind::Link>(records[5].kind).on_press = [&first] {
        ++first;
        return Msg(1);
    };
    std::get<WidgetKind::Link>(records[7].kind).on_press = [&second] {
        ++second;
        return Msg(2);
    };
    // Sends one key and returns the focus that results. The focus carries over from call to call,
    // so the expectations below form one sequence and cannot be reordered.
    const auto key = [&](uint32_t keysym) {
        handle_key(f.input, f.input.at(SurfaceTarget::main()),
                   {.keysym = keysym, .text = keysym == XK_space ? std::optional<std::string>(" ") : std::nullopt});
        return f.data.surfaces.main.input.focus;
    };
    EXPECT_EQ(key(XK_Tab), WidgetIndex{20});
    // Activating a link leaves the focus on it, so the next Tab goes on from there.
    EXPECT_EQ(key(XK_space), WidgetIndex{20});
    EXPECT_EQ(std::pair(first, second), std::pair(1, 0));
    EXPECT_EQ(key(XK_Tab), WidgetIndex{21});
    EXPECT_EQ(key(XK_Return), WidgetIndex{21});
    EXPECT_EQ(std::pair(first, second), std::pair(1, 1));
    // From link 21 Tab passes link 22, which has no message, and wraps round to the button. Going
    // back from the button must skip 22 in the same way and land on 21.
    EXPECT_EQ(key(XK_Tab), BUTTON);
    EXPECT_EQ(key(XK_ISO_Left_Tab), WidgetIndex{21});
    // One message for each of the two activations; the Tab moves add none.
    EXPECT_EQ(f.data.pending_messages.size(), 2u);
}

TEST(HandleKey, TabWithNothingFocusableChangesNothing) {
    const Case c{"", LINE, {.focus = std::nullopt}, {}, XK_Tab, "\t", {}};
    Fixture f(c);
    // The records stay in place and only lose their focusable flag, so the search for the next
    // stop runs over a list with five entries and no candidate.
    for (WidgetRecord& record : f.data.surfaces.main.paint.records) record.focusable = false;
    f.data.surfaces.main.redraw = {.full_repaint = false};
    handle_key(f.input, f.input.at(SurfaceTarget::main()), {.keysym = XK_Tab});
    EXPECT_EQ(f.data.surfaces.main.input.focus, std::nullopt);
    // With no focus before and none after, nothing that is drawn has changed, so the key must not
    // cause a repaint.
    EXPECT_FALSE(f.data.surfaces.main.redraw.dirty);
}

}  // namespace
}  // namespace tovik
