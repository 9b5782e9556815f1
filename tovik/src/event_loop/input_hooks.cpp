/*
 * Turns clicks and drags in a text widget into edits run by run_edit_command: a click places the
 * caret, a double click selects a word, and a drag extends the selection to the point.
 */
#include "event_loop/input_hooks.hpp"

#include "event_loop/editing.hpp"

namespace tovik {

void text_edit_click(AppData& app_data, SurfaceTarget target, WidgetIndex widget, float x, float y,
                     bool double_click) {
    run_edit_command(app_data, target, [&](EditSurface& edit) {
        if (double_click)
            select_word_at(edit, widget, x, y);
        else
            place_caret_at(edit, widget, x, y);
    });
}

void text_edit_drag(AppData& app_data, SurfaceTarget target, WidgetIndex widget, float x, float y) {
    run_edit_command(app_data, target, [&](EditSurface& edit) { extend_selection_to(edit, widget, x, y); });
}

}  // namespace tovik
