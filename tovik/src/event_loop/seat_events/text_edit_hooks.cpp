/*
 * Runs the press and drag of a text edit as editing commands through run_edit_command, which lends
 * each one the surface's editing state and requests a repaint when the command set `repaint`.
 */
#include "event_loop/seat_events/text_edit_hooks.hpp"

namespace tovik {

EditSurface edit_surface(SurfaceState& surface) {
    return EditSurface{.records = surface.paint.records,
                       .focus = surface.input.focus,
                       .edits = surface.input.edits,
                       .canvas = surface.target.canvas.get()};
}

void text_edit_click(LoopRequests& loop, SurfaceState& surface, WidgetIndex widget, float x, float y, bool double_click,
                     size_t shown_caret) {
    // The lambda returns nothing, so run_edit_command takes its void branch and posts no message.
    run_edit_command(loop, surface, [&](EditSurface& edit) {
        if (double_click)
            select_word_at(edit, widget, x, y, shown_caret);
        else
            place_caret_at(edit, widget, x, y, shown_caret);
    });
}

void text_edit_drag(LoopRequests& loop, SurfaceState& surface, WidgetIndex widget, float x, float y) {
    run_edit_command(loop, surface, [&](EditSurface& edit) { extend_selection_to(edit, widget, x, y); });
}

}  // namespace tovik
