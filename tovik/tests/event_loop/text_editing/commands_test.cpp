// The editing commands on a surface of a few text-edit records, painted on a 412-pixel software
// canvas at scale 1. Change callbacks return the new text as their message, so a test reads what
// the application would have heard.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "draw/text_edit.hpp"
#include "event_loop/text_editing/commands.hpp"

namespace tovik {
namespace {

std::optional<std::string> heard(const std::optional<Msg>& message) {
    if (!message) return std::nullopt;
    return std::any_cast<std::string>(*message);
}

class EditCommands : public testing::Test {
protected:
    static constexpr Rect FIELD{10, 20, 300, 48};

    // A text-edit record at index `index`; `flags` adjusts the record's data.
    static WidgetRecord edit(WidgetIndex index, std::string text, void (*flags)(WidgetKind::TextEdit&) = nullptr) {
        WidgetKind::TextEdit kind{.text = std::move(text),
                                  .on_change = [](std::string_view t) { return Msg(std::string(t)); }};
        if (flags) flags(kind);
        return WidgetRecord{.kind = std::move(kind), .bounds = FIELD, .index = index, .hit_rect = FIELD};
    }
    void focus(WidgetIndex index, size_t caret, size_t anchor) {
        surface.focus = index;
        edits.cursors[index] = caret;
        edits.selection_anchors[index] = anchor;
    }
    std::string text(WidgetIndex index = 0) const {
        const auto it = edits.edit_buffers.find(index);
        return it == edits.edit_buffers.end() ? std::string("<none>") : it->second.str();
    }
    size_t caret(WidgetIndex index = 0) const { return edits.cursors.at(index); }
    size_t anchor(WidgetIndex index = 0) const { return edits.selection_anchors.at(index); }
    // The x of the boundary before byte `index` of an unscrolled, start-aligned field's text.
    float x_of(std::string_view shown, size_t index) const {
        return FIELD.x + 20.0f + canvas.measure_text(shown.substr(0, index), 16.0f);
    }

    Canvas canvas = Canvas::make_software(412, 800);
    std::vector<WidgetRecord> records;
    TextEditState edits;
    std::optional<WidgetIndex> focused;
    EditSurface surface{.records = {}, .focus = focused, .edits = edits, .canvas = &canvas};

    void set_records(std::vector<WidgetRecord> list) {
        records = std::move(list);
        surface.records = records;
    }
};

TEST(WordRange, LettersNumbersAndUnderscores) {
    struct Case {
        std::string name;
        std::string text;
        size_t index;
        std::pair<size_t, size_t> range;
    };
    const std::vector<Case> cases = {
        {"empty", "", 3, {0, 0}},
        {"inside an ASCII word", "hello world", 2, {0, 5}},
        {"just after a word", "hello world", 5, {0, 5}},
        {"just before a word", "hello world", 6, {6, 11}},
        {"underscores and digits join", "x foo_bar1 y", 4, {2, 10}},
        {"accented letters", "un caf\xc3\xa9 noir", 5, {3, 8}},
        {"Cyrillic", "\xd0\xbf\xd1\x80\xd0\xb8 \xd0\xbc\xd0\xb8\xd1\x80", 2, {0, 6}},
        {"CJK", "\xe4\xb8\xad\xe6\x96\x87 \xe5\xad\x97", 3, {0, 6}},
        {"digits", "12 345", 4, {3, 6}},
        {"between two spaces", "a  b", 2, {2, 2}},
        {"only spaces", "   ", 1, {1, 1}},
        {"punctuation is no word", "a, b", 2, {2, 2}},
        {"an index inside a character is read at its start", "\xc3\xa9t\xc3\xa9", 1, {0, 5}},
        {"an index past the end is the end", "ab", 9, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(word_range_at(c.text, c.index), c.range);
    }
}

TEST_F(EditCommands, SelectedTextIsClampedToTheText) {
    set_records({edit(0, "abc")});
    EXPECT_EQ(selected_text(surface), std::nullopt);  // no focus
    focus(0, 1, 1);
    EXPECT_EQ(selected_text(surface), std::nullopt);
    focus(0, 1, 10);
    EXPECT_EQ(selected_text(surface), "bc");
    // A caret stored inside a character (the application rewrote the text) is read at its start.
    set_records({edit(0, "a\xc3\xa9z")});
    focus(0, 2, 0);
    EXPECT_EQ(selected_text(surface), "a");
}

TEST_F(EditCommands, DeletingASelectionRemovesWholeCharacters) {
    set_records({edit(0, "ab\xc3\xa9" "c")});
    focus(0, 4, 1);
    EXPECT_EQ(delete_selection(surface), "ac");
    EXPECT_EQ(text(), "ac");
    EXPECT_EQ(caret(), 1u);
    EXPECT_EQ(anchor(), 1u);
    EXPECT_TRUE(surface.repaint);
    // Nothing selected: nothing happens.
    surface.repaint = false;
    EXPECT_EQ(delete_selection(surface), std::nullopt);
    EXPECT_FALSE(surface.repaint);
}

TEST_F(EditCommands, InsertingReplacesTheSelectionAndNotifies) {
    set_records({edit(0, "abc")});
    EXPECT_FALSE(insert_text(surface, "x").has_value());  // no focus: nothing
    EXPECT_EQ(text(), "<none>");
    focus(0, 1, 3);
    EXPECT_EQ(heard(insert_text(surface, "x")), "ax");
    EXPECT_EQ(caret(), 2u);
    EXPECT_EQ(anchor(), 2u);
    // Further commands start from the text being edited.
    EXPECT_EQ(heard(insert_text(surface, "\xc3\xa9")), "ax\xc3\xa9");
    EXPECT_EQ(caret(), 4u);
    // An absent caret is the end of the text.
    edits.cursors.erase(0);
    edits.selection_anchors.erase(0);
    EXPECT_EQ(heard(insert_text(surface, "!")), "ax\xc3\xa9!");
}

TEST_F(EditCommands, AnEditThatSelectsAllOnFocusKeepsTheCaretAtTheEnd) {
    set_records({edit(0, "old", [](WidgetKind::TextEdit& e) { e.select_all_on_focus = true; })});
    focus(0, END_OF_TEXT, 0);
    EXPECT_EQ(heard(insert_text(surface, "n")), "n");
    EXPECT_EQ(caret(), END_OF_TEXT);
    EXPECT_EQ(heard(insert_text(surface, "ew")), "new");
    // A press keeps the caret and selection where they are.
    surface.repaint = false;
    place_caret_at(surface, 0, x_of("new", 1), FIELD.y + 24);
    select_word_at(surface, 0, x_of("new", 1), FIELD.y + 24);
    EXPECT_EQ(caret(), END_OF_TEXT);
    EXPECT_EQ(anchor(), END_OF_TEXT);
    EXPECT_FALSE(surface.repaint);
}

TEST_F(EditCommands, SingleLineFieldsTakeNoLineBreaksOrControls) {
    set_records({edit(0, ""), edit(1, "", [](WidgetKind::TextEdit& e) { e.multiline = true; }),
                 edit(2, "", [](WidgetKind::TextEdit& e) {
                     e.multiline = true;
                     e.password = true;
                     e.reveal = false;
                 })});
    const std::string pasted = "one\ntwo\r\tthree\x01\x7f\xc2\x85\xe2\x80\xa8!";
    focus(0, 0, 0);
    EXPECT_EQ(heard(insert_text(surface, pasted)), "onetwothree!");
    focus(1, 0, 0);
    EXPECT_EQ(heard(insert_text(surface, "one\ntwo")), "one\ntwo");
    focus(2, 0, 0);
    EXPECT_EQ(heard(insert_text(surface, "a\nb")), "ab");
}

TEST_F(EditCommands, InsertingIntoAWidgetThatIsNoTextEditKeepsABuffer) {
    set_records({WidgetRecord{.kind = WidgetKind::Pressable{}, .bounds = FIELD, .index = 4, .hit_rect = FIELD}});
    surface.focus = 4;
    EXPECT_FALSE(insert_text(surface, "x").has_value());
    EXPECT_EQ(text(4), "x");
    EXPECT_EQ(focused_text_edit(surface)->text, "x");
    EXPECT_EQ(text_edit_snapshot(surface, 4), std::nullopt);
}

TEST_F(EditCommands, Cutting) {
    set_records({edit(0, "hello")});
    focus(0, 2, 2);
    CutResult nothing = cut_selection(surface);
    EXPECT_EQ(nothing.clipboard, std::nullopt);
    EXPECT_FALSE(nothing.message.has_value());
    EXPECT_EQ(text(), "<none>");
    focus(0, 1, 4);
    CutResult cut = cut_selection(surface);
    EXPECT_EQ(cut.clipboard, "ell");
    EXPECT_EQ(heard(cut.message), "ho");
    EXPECT_EQ(text(), "ho");
}

TEST_F(EditCommands, PointerCommandsUseTheCharacterUnderThePointer) {
    const std::string words = "foo_bar1  baz";
    set_records({edit(0, words)});
    focus(0, END_OF_TEXT, END_OF_TEXT);
    // Right of the middle of the second character.
    const float second = (x_of(words, 1) + 3 * x_of(words, 2)) / 4;
    place_caret_at(surface, 0, second, FIELD.y + 24);
    EXPECT_EQ(caret(), 2u);
    EXPECT_EQ(anchor(), 2u);
    EXPECT_TRUE(surface.repaint);
    extend_selection_to(surface, 0, x_of(words, 11) + 1, FIELD.y + 24);
    EXPECT_EQ(caret(), 11u);
    EXPECT_EQ(anchor(), 2u);
    select_word_at(surface, 0, second, FIELD.y + 24);
    EXPECT_EQ(anchor(), 0u);
    EXPECT_EQ(caret(), 8u);
    // A double press between the two spaces selects nothing: the caret stays at the press.
    select_word_at(surface, 0, x_of(words, 9) + 0.5f, FIELD.y + 24);
    EXPECT_EQ(anchor(), 9u);
    EXPECT_EQ(caret(), 9u);
    // No record, or no canvas yet: nothing.
    surface.repaint = false;
    place_caret_at(surface, 7, second, FIELD.y + 24);
    surface.canvas = nullptr;
    place_caret_at(surface, 0, second, FIELD.y + 24);
    EXPECT_FALSE(surface.repaint);
    EXPECT_EQ(caret(), 9u);
}

TEST_F(EditCommands, PointerCommandsFollowTheMaskAndTheRevealToggle) {
    const std::string text = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    set_records({edit(0, text, [](WidgetKind::TextEdit& e) { e.password = true; }),
                 edit(1, "hello", [](WidgetKind::TextEdit& e) {
                     e.password = true;
                     e.reveal = true;
                     e.align = TextAlign::End;
                 })});
    // After the third bullet: the byte after the third two-byte character.
    const std::string dots = "\u2022\u2022\u2022\u2022";
    place_caret_at(surface, 0, x_of(dots, 9) + 0.5f, FIELD.y + 24);
    EXPECT_EQ(caret(0), 6u);
    // A revealed, end-aligned field: its text ends at the room kept for the toggle.
    const float end = FIELD.x + 20 + (std::fmax(FIELD.width - 28, 40) - 40);
    place_caret_at(surface, 1, end - 0.5f, FIELD.y + 24);
    EXPECT_EQ(caret(1), 5u);
    place_caret_at(surface, 1, end - canvas.measure_text("hello", 16) + 0.5f, FIELD.y + 24);
    EXPECT_EQ(caret(1), 0u);
}

TEST_F(EditCommands, InputMethodEditsDeleteWholeCharactersAroundTheSelectionThenInsert) {
    struct Case {
        std::string name;
        std::string text;
        size_t caret, anchor;
        InputMethodEdit change;
        std::optional<std::string> result;  // the text the application hears of
        size_t new_caret, new_anchor;
    };
    const std::vector<Case> cases = {
        {"one byte of a two-byte character", "x\xc3\xa9", 3, 3, {.before = 1}, "x", 1, 1},
        {"two letters after the caret", "ab", 0, 0, {.after = 2}, "", 0, 0},
        {"more than there is", "abc", 3, 3, {.before = 5}, "", 0, 0},
        {"around the caret", "abcd", 2, 2, {.before = 1, .after = 1}, "ad", 1, 1},
        {"nothing", "abc", 1, 1, {}, std::nullopt, 1, 1},
        // Nothing sent over a selection leaves it, as kwin's answer to every commit does.
        {"nothing over a selection", "abcdef", 4, 2, {}, std::nullopt, 4, 2},
        {"around the selection, which stays", "abcdef", 4, 2, {.before = 1, .after = 1}, "acdf", 3, 1},
        {"the deletion before the commit", "abc", 3, 3, {.before = 1, .commit = "x"}, "abx", 3, 3},
        {"a commit where the deletion was", "abcd", 2, 2, {.before = 1, .after = 1, .commit = "XY"}, "aXYd", 3, 3},
        {"a commit over the selection", "abc", 0, 3, {.commit = "x"}, "x", 1, 1},
        {"a commit over the selection and around it", "abcdef", 4, 2, {.before = 1, .after = 1, .commit = "X"},
         "aXf", 2, 2},
        {"a composition starting over the selection", "abcdef", 2, 4, {.composing = true}, "abef", 2, 2},
        {"a composition at the caret", "abc", 1, 1, {.composing = true}, std::nullopt, 1, 1},
        {"a single-line field takes no line feed", "ab", 2, 2, {.commit = "c\nd"}, "abcd", 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edits = {};
        set_records({edit(0, c.text)});
        focus(0, c.caret, c.anchor);
        // The edit whose callback is due, which then hears the text.
        const std::optional<WidgetIndex> changed = input_method_edit(surface, c.change);
        EXPECT_EQ(heard(changed ? notify_text_edit(surface, *changed) : std::nullopt), c.result);
        EXPECT_EQ(caret(), c.new_caret);
        EXPECT_EQ(anchor(), c.new_anchor);
    }
    surface.focus.reset();
    EXPECT_FALSE(input_method_edit(surface, {.before = 1, .after = 1, .commit = "x"}).has_value());
}

// An input method may commit thousands of times between two views; each commit must cost what it
// changes, not a copy of the whole text, or a burst outruns the loop and the compositor drops the
// client. The buffer is edited where it lies and moves only when it outgrows its storage.
TEST_F(EditCommands, ManyEditsChangeTheBufferWhereItLies) {
    set_records({edit(0, "start")});
    focus(0, 5, 5);
    const auto buffer_moves = [&](auto&& one_edit) {
        int moves = 0;
        const char* last = nullptr;
        for (int i = 0; i < 10000; ++i) {
            one_edit();
            const char* bytes = edits.edit_buffers.at(0).str().data();
            if (bytes != last) ++moves;
            last = bytes;
        }
        return moves;
    };
    EXPECT_LE(buffer_moves([&] { input_method_edit(surface, {.commit = "x"}); }), 16);
    EXPECT_EQ(text(), "start" + std::string(10000, 'x'));
    EXPECT_LE(buffer_moves([&] { insert_text(surface, "y"); }), 16);
    EXPECT_EQ(text().size(), 20005u);
    // A commit that deletes before it inserts, as a composing input method sends.
    edits.cursors[0] = edits.selection_anchors[0] = 5;
    EXPECT_LE(buffer_moves([&] { input_method_edit(surface, {.before = 1, .commit = "zz"}); }), 16);
    EXPECT_EQ(text().substr(0, 4), "star");
    EXPECT_EQ(text().size(), 30005u);
}

TEST_F(EditCommands, MovingTheFocusPreparesTheEditThatGetsIt) {
    set_records({edit(0, "all", [](WidgetKind::TextEdit& e) { e.select_all_on_focus = true; }), edit(1, "plain"),
                 WidgetRecord{.kind = WidgetKind::Pressable{}, .bounds = FIELD, .index = 2, .hit_rect = FIELD}});
    FocusChange change = move_focus(surface, 0);
    EXPECT_TRUE(change.to_edit);
    EXPECT_FALSE(change.from_edit);
    EXPECT_EQ(selected_text(surface), "all");
    EXPECT_TRUE(surface.repaint);
    insert_text(surface, "typed");
    // A click into the focused edit resets caret and anchor before the click places the caret.
    change = move_focus(surface, 0);
    EXPECT_EQ(text(0), "typed");
    EXPECT_EQ(caret(0), END_OF_TEXT);
    EXPECT_EQ(anchor(0), 0u);
    // Without the flag the caret is at the end and nothing is selected; the edit that lost the
    // focus loses the text it was editing.
    change = move_focus(surface, 1);
    EXPECT_TRUE(change.from_edit && change.to_edit);
    EXPECT_EQ(text(0), "<none>");
    EXPECT_EQ(selected_text(surface), std::nullopt);
    EXPECT_EQ(caret(1), END_OF_TEXT);
    EXPECT_EQ(anchor(1), END_OF_TEXT);
    change = move_focus(surface, 2);
    EXPECT_TRUE(change.from_edit);
    EXPECT_FALSE(change.to_edit);
    change = move_focus(surface, std::nullopt);
    EXPECT_FALSE(change.from_edit || change.to_edit);
    EXPECT_EQ(focused, std::nullopt);
}

TEST_F(EditCommands, EmitTextChanged) {
    EXPECT_EQ(heard(emit_text_changed(edit(0, "").kind, "new")), "new");
    EXPECT_FALSE(emit_text_changed(WidgetKind::TextEdit{}, "new").has_value());
    EXPECT_FALSE(emit_text_changed(WidgetKind::Pressable{}, "new").has_value());
}

}  // namespace
}  // namespace tovik
