/*
 * Opens, closes and answers clicks on a text edit's context menu, whose state is kept in the
 * surface. Opening stores the caret under the press, the menu's rectangle and what enables its
 * rows; a later click is tested against these, and the chosen row is carried out by act after the
 * menu has closed. Closing and clicking both reach the menu through open_menu, which first
 * discards one whose edit lost the focus.
 */
#include "event_loop/seat_events/context_menu_control.hpp"

#include <optional>
#include <string>

#include "event_loop/seat_events/focus_moves.hpp"
#include "event_loop/seat_events/text_edit_hooks.hpp"

namespace tovik {
namespace {

// The surface's menu while it is open. Any move of the focus closes it: a menu whose edit no
// longer has the focus is dropped here.
std::optional<ContextMenuState>& open_menu(SurfaceState& surface) {
    std::optional<ContextMenuState>& menu = surface.context_menu;
    // An empty focus also differs from the menu's widget, so clearing the focus drops the menu
    // too.
    if (menu && surface.input.focus != menu->widget) menu.reset();
    return menu;
}

void close_menu(LoopRequests& requests, SurfaceState& surface) {
    surface.context_menu.reset();
    requests.repaint(surface, RepaintArea::Full);
}

// The one place the menu hands text to the clipboard, with the serial of the press that chose the row.
void copy_to_clipboard(InputContext& input, std::string text) {
    input.loop.copy(std::move(text), input.state.last_input.serial);
}

void act(InputContext& input, SurfaceState& surface, const ContextMenuState& menu, ContextMenuRow row) {
    // Read anew here, so Copy obeys the edit's password state at the click and not the flag stored
    // on opening.
    const std::optional<TextEditSnapshot> snapshot = text_edit_snapshot(edit_surface(surface), menu.widget);
    const bool password = snapshot && snapshot->password;
    LoopRequests& requests = input.loop;
    switch (row) {
    case ContextMenuRow::Copy: {
        std::optional<std::string> text = selected_text(edit_surface(surface));
        if (text && !password) copy_to_clipboard(input, std::move(*text));
        break;
    }
    case ContextMenuRow::Cut: {
        // The result's clipboard text and message are independent, so each is tested by itself.
        CutResult cut = run_edit_command(requests, surface, [](EditSurface& edit) { return cut_selection(edit); });
        if (cut.clipboard) copy_to_clipboard(input, std::move(*cut.clipboard));
        if (cut.message) requests.post(std::move(*cut.message));
        break;
    }
    case ContextMenuRow::Paste:
        // At the point the menu was opened, with any selection dropped.
        if (menu.caret) {
            // Equal cursor and anchor make an empty selection: with 2 to 6 selected and menu.caret
            // at 9, both become 9 and nothing selected is replaced. Without a stored caret, cursor
            // and selection stay as they are.
            surface.input.edits.cursors[menu.widget] = *menu.caret;
            surface.input.edits.selection_anchors[menu.widget] = *menu.caret;
            requests.repaint(surface, RepaintArea::Full);
        }
        // The clipboard may have changed since the menu opened, so it is tested again. The shared
        // pointer keeps the text alive while it is inserted.
        if (const std::shared_ptr<const std::string> text = requests.clipboard_text(); !text->empty()) {
            run_edit_command(requests, surface, [&](EditSurface& edit) { return insert_text(edit, *text); });
        }
        break;
    case ContextMenuRow::Delete: {
        const std::optional<WipedText> text =
            run_edit_command(requests, surface, [](EditSurface& edit) { return delete_selection(edit); });
        if (!text) break;
        // The change message is built from the widget's painted record; if no record has the
        // menu's index, the text is still deleted but no message is posted.
        for (const WidgetRecord& record : surface.paint.records) {
            if (record.index != menu.widget) continue;
            if (std::optional<Msg> message = emit_text_changed(record.kind, *text))
                requests.post(std::move(*message));
            break;
        }
        break;
    }
    }
}

}  // namespace

void open_context_menu(InputContext& input, SurfaceContext at, WidgetIndex widget, float x, float y) {
    SurfaceState& surface = at.surface;
    // The focus moves the caret, and with it the scroll the press is read in.
    const size_t shown_caret = painted_caret(surface.input.edits, widget);
    if (surface.input.focus != widget) focus_widget(input, at, widget);
    const EditSurface edit = edit_surface(surface);
    const std::optional<TextEditSnapshot> snapshot = text_edit_snapshot(edit, widget);
    const PhysicalSize size = physical_size(surface.width, surface.height, surface.buffer_scale);
    // The press is resolved with the caret as it was painted, while selection, clipboard and
    // password are read after the focus move.
    surface.context_menu = ContextMenuState{.caret = text_edit_index_under(edit, widget, x, y, shown_caret),
                                            .widget = widget,
                                            .rect = context_menu_rect(x, y, size.width, size.height),
                                            .has_selection = selected_text(edit).has_value(),
                                            .can_paste = !input.loop.clipboard_text()->empty(),
                                            .password = snapshot && snapshot->password};
    input.loop.repaint(surface, RepaintArea::Full);
}

bool close_context_menu(LoopRequests& loop, SurfaceState& surface) {
    // A menu that open_menu has just discarded counts as not open.
    if (!open_menu(surface)) return false;
    close_menu(loop, surface);
    return true;
}

bool context_menu_click(InputContext& input, SurfaceContext at, float x, float y) {
    SurfaceState& surface = at.surface;
    const std::optional<ContextMenuState>& menu = open_menu(surface);
    if (!menu) return false;
    const std::optional<ContextMenuRow> row = context_menu_row_at(menu->rect, x, y);
    // A disabled row takes the click and leaves the menu open; a point on no row goes on and
    // closes it.
    if (row && !menu->enabled(*row)) return true;
    // `menu` refers to the optional that close_menu empties, so act needs this copy for the widget
    // and the caret.
    const ContextMenuState closed = *menu;
    close_menu(input.loop, surface);
    if (row) act(input, surface, closed, *row);
    return true;
}

}  // namespace tovik
