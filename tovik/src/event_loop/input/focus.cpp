/*
 * Moves the focus to a widget and lets the input method's text follow it. A focus asked for by
 * widget key waits in app_data until the records of some surface hold that key, then goes through
 * focus_widget like a direct one.
 */
#include "event_loop/input/focus.hpp"

#include "event_loop/input/input_method.hpp"
#include "event_loop/loop_requests.hpp"
#include "event_loop/text_editing/focus.hpp"

#include <utility>

namespace tovik {

void focus_widget(AppData& app_data, SurfaceTarget target, std::optional<WidgetIndex> widget) {
    // The edit losing the focus drops the text being edited.
    hear_input_method_changes(app_data);
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    const FocusChange change = set_focus(surface.input, surface.paint.records, widget);
    LoopRequests requests(app_data);
    if (change.repaint) requests.repaint(surface, RepaintArea::Full);
    if (follow_focus(app_data.text_input, change, text_input_maker(app_data))) {
        requests.rebuild_view();
        requests.rebuild_overlays();
    }
}

void focus_pending_key(AppData& app_data, bool drew) {
    std::optional<PendingFocusKey>& pending = app_data.pending_focus_key;
    // Once a new view was asked for, searching again is pointless until something has been drawn.
    if (!pending || (pending->view_asked && !drew)) return;
    std::optional<std::pair<SurfaceTarget, WidgetIndex>> found;
    if (const WidgetRecord* record = find_widget_by_key(app_data.surfaces.main.paint.records, pending->key))
        found.emplace(SurfaceTarget::main(), record->index);
    // The main surface wins; otherwise the first overlay in map order that shows the key.
    for (auto it = app_data.surfaces.overlays.begin(); !found && it != app_data.surfaces.overlays.end(); ++it)
        if (const WidgetRecord* record = find_widget_by_key(it->second.paint.records, pending->key))
            found.emplace(SurfaceTarget::overlay(it->first), record->index);
    if (found) {
        pending.reset();
        focus_widget(app_data, found->first, found->second);
        return;
    }
    // The view is asked for once per request. A key still not found stays pending and is looked up
    // after later draws.
    if (pending->view_asked) return;
    pending->view_asked = true;
    LoopRequests requests(app_data);
    requests.rebuild_view();
    requests.repaint(app_data.surfaces.main, RepaintArea::Full);
}

}  // namespace tovik
