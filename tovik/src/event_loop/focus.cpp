#include "event_loop/focus.hpp"

#include "event_loop/text_editing/focus.hpp"

namespace tovik {

void focus_widget(AppData& app_data, SurfaceTarget target, std::optional<WidgetIndex> widget) {
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    FocusChange change = set_focus(surface.input, surface.paint.records, widget);
    if (change.repaint_full) surface.redraw.mark_full();
}

}  // namespace tovik
