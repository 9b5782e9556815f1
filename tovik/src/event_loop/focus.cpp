/*
 * Moves the focus of one surface and lets the shared text input follow it. View and overlay caches
 * are dirtied only when that following step returns true.
 */
#include "event_loop/focus.hpp"

#include "event_loop/editing.hpp"
#include "event_loop/text_editing/focus.hpp"

namespace tovik {

void focus_widget(AppData& app_data, SurfaceTarget target, std::optional<WidgetIndex> widget) {
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    const FocusChange change = set_focus(surface.input, surface.paint.records, widget);
    surface.redraw.mark_full();
    if (follow_focus(app_data.text_input, change, text_input_maker(app_data)))
        app_data.cache.view_dirty = app_data.cache.overlays_dirty = true;
}

}  // namespace tovik
