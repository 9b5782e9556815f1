// The text edit's context menu on the loop state: where it opens, which clicks it takes, what its
// rows do to the edit and the clipboard, and that a focus change closes it.

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "event_loop/seat_events/context_menu_control.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/surfaces.hpp"

namespace tovik {
namespace {

// Drives the context menu through open_context_menu, context_menu_click and close_context_menu on
// a hand-built loop state, with no compositor. The fixture puts two text edits on the main surface
// and focuses the first with a selection. A test opens the menu, clicks at a point and reads the
// result from the surface's menu state, edit buffers, cursors and anchors, the clipboard and the
// queued messages. Which rows are enabled is settled when the menu opens, so a test sets the
// selection and clipboard first.
constexpr WidgetIndex kEdit = 3;
constexpr WidgetIndex kOther = 4;

class ContextMenu : public testing::Test {
protected:
    // An 800 × 600 surface with "hello world" in an edit, "hello" selected.
    void SetUp() override { make(false); }
    // Replaces the records and restores focus and selection, but leaves edit buffers, queued
    // messages and the clipboard alone. A test that reuses the fixture has to reset those itself.
    void make(bool password) {
        SurfaceState& main = data.surfaces.main;
        main.width = 800;
        main.height = 600;
        main.target.canvas = std::make_unique<Canvas>(Canvas::make_software(800, 600));
        main.paint.records = {
            WidgetRecord{.kind = WidgetKind::TextEdit{.text = "hello world",
                                                      .on_change = [](std::string_view t) { return Msg(std::string(t)); },
                                                      .password = password},
                         .bounds = {10, 10, 300, 48},
                         .index = kEdit},
            WidgetRecord{.kind = WidgetKind::TextEdit{.text = "other"}, .bounds = {10, 100, 300, 48}, .index = kOther}};
        main.input.focus = kEdit;
        select(0, 5);
    }
    // An anchor equal to the caret means nothing is selected; 0 and 5 select "hello".
    void select(size_t anchor, size_t caret) {
        data.surfaces.main.input.edits.selection_anchors[kEdit] = anchor;
        data.surfaces.main.input.edits.cursors[kEdit] = caret;
    }
    const std::optional<ContextMenuState>& menu() const { return data.surfaces.main.context_menu; }
    // The marker tells an edit that was never changed from one whose buffer holds the same text as
    // its record.
    std::string text() const {
        const auto& buffers = data.surfaces.main.input.edits.edit_buffers;
        return buffers.contains(kEdit) ? buffers.at(kEdit).str() : "<unchanged>";
    }
    // Expects strings, which is what the edit's on_change makes; any_cast throws on a message of
    // another type.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const Msg& m : data.pending_messages) out.push_back(std::any_cast<std::string>(m));
        return out;
    }
    // Opens the menu at (100, 200), so its rows start at 200, 244, 288 and 332.
    void open() { open_context_menu(input, input.at(SurfaceTarget::main()), kEdit, 100, 200); }
    // True means the menu took the click; false means it should go on to the widgets.
    bool click(float x, float y) { return context_menu_click(input, input.at(SurfaceTarget::main()), x, y); }

    AppData data{new_surface_state(pending_main_layer(), "", 0.0f)};

    // Built from data, so it has to be declared after it.
    InputContext input = input_context(data);
};

TEST_F(ContextMenu, OpensInsideTheSurfaceWithTheRowsItsStateAllows) {
    struct Case {
        float x, y;
        Rect rect;
    };
    // The menu is 180 × 176 and stays 4 away from the edges. Opened at the far corner, its left is
    // 800 - 180 - 4 = 616 and its top 600 - 176 - 4 = 420; opened at (2, 2), it moves in to (4,
    // 4).
    for (const Case c : {Case{800, 600, {616, 420, 180, 176}}, Case{2, 2, {4, 4, 180, 176}}}) {
        open_context_menu(input, input.at(SurfaceTarget::main()), kEdit, c.x, c.y);
        ASSERT_TRUE(menu());
        EXPECT_EQ(menu()->rect, c.rect);
    }
    EXPECT_TRUE(menu()->has_selection);
    EXPECT_FALSE(menu()->can_paste) << "the clipboard is empty";
    EXPECT_EQ(menu()->widget, kEdit);
    EXPECT_TRUE(data.surfaces.main.redraw.full_repaint);

    data.clipboard.text = std::make_shared<const std::string>("x");
    select(2, 2);
    // The surface limits double but the menu's size does not: 1600 - 180 - 4 = 1416 and 1200 - 176
    // - 4 = 1020.
    data.surfaces.main.buffer_scale = 2;  // physical 1600 × 1200
    open_context_menu(input, input.at(SurfaceTarget::main()), kEdit, 1600, 1200);
    EXPECT_EQ(menu()->rect, (Rect{1416, 1020, 180, 176}));
    EXPECT_FALSE(menu()->has_selection);
    EXPECT_TRUE(menu()->can_paste);
}

TEST_F(ContextMenu, OpeningOnAnotherEditFocusesIt) {
    // The focus starts on kEdit. It has to move along, because a menu whose edit lacks the focus
    // counts as closed.
    open_context_menu(input, input.at(SurfaceTarget::main()), kOther, 20, 110);
    EXPECT_EQ(data.surfaces.main.input.focus, kOther);
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->widget, kOther);
}

TEST_F(ContextMenu, TakesEveryClickWhileOpen) {
    EXPECT_FALSE(click(150, 250)) << "no menu: the click goes on";
    struct Case {
        const char* name;
        float x, y;
        bool stays_open;
    };
    select(2, 2);  // nothing selected: Copy, Cut and Delete are disabled
    // The open menu covers x from 100 to 280 and y from 200 to 376, in four rows of 44. The bottom
    // edge is already outside: 200 + 4 × 44 = 376 closes the menu, as does 280.5 on the right.
    const Case cases[] = {
        {"disabled Copy", 150, 210, true},  {"disabled Cut", 150, 250, true}, {"disabled Delete", 150, 350, true},
        {"bottom edge", 150, 376, false},   {"outside", 50, 50, false},       {"just right of it", 280.5f, 250, false},
    };
    for (const Case& c : cases) {
        open();
        // Opening marks the surface for repaint; clearing that leaves the flag to show what the
        // click did.
        data.surfaces.main.redraw = {.full_repaint = false};
        EXPECT_TRUE(click(c.x, c.y)) << c.name;
        EXPECT_EQ(menu().has_value(), c.stays_open) << c.name;
        EXPECT_EQ(data.surfaces.main.redraw.dirty, !c.stays_open) << c.name << ": closing repaints";
        EXPECT_EQ(text(), "<unchanged>") << c.name;
        EXPECT_TRUE(data.pending_messages.empty()) << c.name;
    }
}

TEST_F(ContextMenu, RowsActOnTheEditAndTheClipboard) {
    struct Case {
        const char* name;
        float y;
        bool password;
        std::string clipboard_before;
        std::string text;
        std::string clipboard_after;
        std::vector<std::string> messages;
    };
    // The y picks the row: 210 is in the first (200 to 244), 250 in the second and 350 in the
    // fourth (332 to 376). Copy changes no text and so queues no message; Delete leaves the
    // clipboard as it was.
    const Case cases[] = {
        {"Copy", 210, false, "", "<unchanged>", "hello", {}},
        {"Cut", 250, false, "", " world", "hello", {" world"}},
        {"Delete", 350, false, "old", " world", "old", {" world"}},
        {"Delete from a password edit", 350, true, "old", " world", "old", {" world"}},
    };
    for (const Case& c : cases) {
        // Cleared before make(), which writes the selection into the same edits state.
        data.surfaces.main.input.edits = {};
        data.pending_messages.clear();
        make(c.password);
        data.clipboard.text = std::make_shared<const std::string>(c.clipboard_before);
        open();
        EXPECT_TRUE(click(150, c.y)) << c.name;
        EXPECT_FALSE(menu()) << c.name;
        EXPECT_EQ(text(), c.text) << c.name;
        EXPECT_EQ(*data.clipboard.text, c.clipboard_after) << c.name;
        EXPECT_EQ(messages(), c.messages) << c.name;
    }
}

TEST_F(ContextMenu, APasswordsCopyAndCutAreDisabled) {
    make(true);
    data.clipboard.text = std::make_shared<const std::string>("old");
    open();
    ASSERT_TRUE(menu());
    // The rows of Copy and Cut. "hello" is selected, so it is the password flag that disables
    // them; Delete still works on such an edit.
    for (const float y : {210.0f, 250.0f}) {
        EXPECT_TRUE(click(150, y));
        EXPECT_TRUE(menu()) << y << ": a disabled row keeps the menu open";
    }
    EXPECT_EQ(text(), "<unchanged>");
    EXPECT_EQ(data.surfaces.main.input.edits.selection_anchors.at(kEdit), 0u);
    EXPECT_EQ(data.surfaces.main.input.edits.cursors.at(kEdit), 5u);
    EXPECT_EQ(*data.clipboard.text, "old");
    EXPECT_TRUE(data.pending_messages.empty());
}

TEST_F(ContextMenu, PastePlacesTheCaretWhereTheMenuOpened) {
    // Opened past the end of the text: the caret goes there and the selection goes.
    open_context_menu(input, input.at(SurfaceTarget::main()), kEdit, 290, 30);
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->caret, 11u);
    // 100 below the menu's top falls in the third row, which spans 88 to 132.
    const float paste = menu()->rect.y + 100;
    data.clipboard.text = std::make_shared<const std::string>("");
    EXPECT_TRUE(click(menu()->rect.x + 50, paste)) << "Paste is disabled: nothing happens";
    ASSERT_TRUE(menu());

    // Enabled at opening; the clipboard emptied since: the caret moves, nothing is inserted.
    data.clipboard.text = std::make_shared<const std::string>("x");
    open_context_menu(input, input.at(SurfaceTarget::main()), kEdit, 290, 30);
    // Emptied after opening, so the row is still enabled and the click has to cope with having
    // nothing to insert.
    data.clipboard.text = std::make_shared<const std::string>("");
    EXPECT_TRUE(click(menu()->rect.x + 50, paste));
    EXPECT_EQ(data.surfaces.main.input.edits.cursors.at(kEdit), 11u);
    EXPECT_EQ(data.surfaces.main.input.edits.selection_anchors.at(kEdit), 11u);
    EXPECT_EQ(text(), "<unchanged>");

    // The paste before this collapsed the selection to 11, so it is set again. Were it replaced by
    // the paste, the text would be "! world".
    select(0, 5);
    data.clipboard.text = std::make_shared<const std::string>("!");
    open_context_menu(input, input.at(SurfaceTarget::main()), kEdit, 290, 30);
    EXPECT_TRUE(click(menu()->rect.x + 50, paste));
    EXPECT_EQ(text(), "hello world!") << "inserted at the menu's point, the selection dropped";
    EXPECT_EQ(messages(), std::vector<std::string>{"hello world!"});
}

TEST_F(ContextMenu, AFocusChangeClosesIt) {
    open();
    // Written straight into the state, with no call that tells the menu. The calls below have to
    // notice that the focus has left the menu's edit.
    data.surfaces.main.input.focus = kOther;
    EXPECT_FALSE(close_context_menu(input.loop, input.at(SurfaceTarget::main()).surface)) << "already closed";
    EXPECT_FALSE(click(150, 250)) << "the click goes to the widgets";
    EXPECT_FALSE(menu());

    data.surfaces.main.input.focus = kEdit;
    open();
    // With the focus on the menu's edit, the same call finds an open menu and reports that it
    // closed it.
    EXPECT_TRUE(close_context_menu(input.loop, input.at(SurfaceTarget::main()).surface));
    EXPECT_FALSE(menu());
}

}  // namespace
}  // namespace tovik
