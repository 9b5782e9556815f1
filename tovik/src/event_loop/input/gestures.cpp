/*
 * Runs the press, drag and release of a surface and turns their results into messages, rebuilds
 * and redraws. The gesture functions work on the surface's own gesture state and records and
 * return outcomes; the apply functions here then decide which surfaces to rebuild or draw.
 * Positions arrive in physical pixels, so callers convert with physical_position first. Time-based
 * work sits beside it: loop_timeout gives the wait up to the nearest deadline, and
 * fire_expired_holds acts on the holds that ran out.
 */
#include "event_loop/input/gestures.hpp"

#include <algorithm>

#include "event_loop/input/activation.hpp"
#include "event_loop/input/context_menu.hpp"
#include "event_loop/input/focus.hpp"
#include "event_loop/input/text_edit_hooks.hpp"
#include "event_loop/loop_requests.hpp"

namespace tovik {
namespace {

// A buffer scale below 1 counts as 1, so a position is never multiplied down to zero.
float scale_of(const SurfaceState& surface) { return static_cast<float>(std::max(surface.buffer_scale, 1)); }

// False for no widget and for an index the records do not hold, so callers may dereference the
// widget once this is true.
bool is_text_edit(const SurfaceState& surface, std::optional<WidgetIndex> widget) {
    const WidgetRecord* record = widget ? record_by_index(surface.paint.records, *widget) : nullptr;
    return record && std::holds_alternative<WidgetKind::TextEdit>(record->kind);
}

// Visits the main surface first, then the overlays in map order. The callback runs inside the loop
// over the map, so it must not add or remove overlays.
template <typename F>
void for_each_surface(AppData& app_data, F f) {
    f(SurfaceTarget::main(), app_data.surfaces.main);
    for (auto& [id, overlay] : app_data.surfaces.overlays) f(SurfaceTarget::overlay(id), overlay);
}

// With draw_now the overlays are drawn without waiting for a frame callback; otherwise each gets
// an ordinary full repaint.
void repaint_overlays(AppData& app_data, bool draw_now) {
    LoopRequests requests(app_data);
    for (auto& [id, overlay] : app_data.surfaces.overlays) {
        if (draw_now)
            requests.draw_before_frame(overlay);
        else
            requests.repaint(overlay, RepaintArea::Full);
    }
}

void post_all(AppData& app_data, std::vector<Msg> messages) {
    LoopRequests requests(app_data);
    for (Msg& message : messages) requests.post(std::move(message));
}

}  // namespace

// At scale 2 the surface-local point (10.5, 4) becomes (21, 8).
Point physical_position(const SurfaceState& surface, double x, double y) {
    return {static_cast<float>(x) * scale_of(surface), static_cast<float>(y) * scale_of(surface)};
}

// The size is in physical pixels, the same space as the positions: 400 by 300 at scale 2 gives 800
// by 600.
GestureConfig gesture_config(const SurfaceState& surface) {
    const auto scale = static_cast<uint32_t>(std::max(surface.buffer_scale, 1));
    return {.width = surface.width * scale, .height = surface.height * scale};
}

std::optional<WidgetIndex> press_surface(AppData& app_data, SurfaceTarget target, Point position, bool pointer) {
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    const platform::TimePoint now = platform::Clock::now();
    const auto [x, y] = position;
    std::vector<Msg> messages;
    std::optional<WidgetIndex> hit =
        begin_press(surface.input.gesture, surface.paint.records, surface.paint.scroll_regions, x, y, now, messages);
    post_all(app_data, std::move(messages));
    // Set after begin_press, so the flag stands whatever that call leaves in the gesture.
    surface.input.gesture.pointer_press = pointer;
    LoopRequests(app_data).repaint(surface, RepaintArea::Damage);
    focus_widget(app_data, target, hit);
    // One detector for every device and widget: the click counts even where it does nothing.
    const bool double_click = register_click(app_data.input.last_click, now, x, y);
    // Comes after focus_widget, so the edit hears of the click once the focus has moved to it. The
    // surface is looked up again rather than taken from before the focus change.
    if (is_text_edit(app_data.surfaces.surface(target), hit)) text_edit_click(app_data, target, *hit, x, y, double_click);
    return hit;
}

// Pointer motion calls this whether or not a button is down, so having no pressed widget is an
// ordinary case here.
void drag_surface(AppData& app_data, SurfaceTarget target, Point position) {
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    const auto [x, y] = position;
    std::vector<Msg> messages;
    DragOutcome outcome = drag_step(surface.input.gesture, surface.paint.records, surface.paint.scroll_offsets,
                                    gesture_config(surface), x, y, messages);
    post_all(app_data, std::move(messages));
    apply_drag_outcome(app_data, target, outcome);
    // Read after the step, so a press that the step has changed or ended is seen as it now is.
    const std::optional<WidgetIndex> pressed = surface.input.gesture.pressed;
    if (is_text_edit(surface, pressed)) text_edit_drag(app_data, target, *pressed, x, y);
}

// The redraw is asked for whatever the release results in, even when finish_gesture gives no
// outcome.
void release_surface(AppData& app_data, SurfaceTarget target, Point position) {
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    LoopRequests(app_data).repaint(surface, RepaintArea::Damage);
    apply_gesture_outcomes(app_data, target,
                           finish_gesture(surface.input.gesture, surface.paint.records, gesture_config(surface),
                                          position.first, position.second));
}

void apply_drag_outcome(AppData& app_data, SurfaceTarget target, const DragOutcome& outcome) {
    LoopRequests requests(app_data);
    switch (outcome.kind) {
    case DragOutcome::Kind::Nothing: break;
    case DragOutcome::Kind::Slider:
    case DragOutcome::Kind::Scrolled: requests.repaint(target, RepaintArea::Full); break;
    case DragOutcome::Kind::Pull:
        // A pull rebuilds the overlays alone; the main view is left as it is.
        requests.rebuild_overlays();
        repaint_overlays(app_data, false);
        break;
    case DragOutcome::Kind::Progress:
        requests.rebuild_view();
        // Only a horizontal drag on the main surface repaints that surface here. The view and the
        // overlays are rebuilt for each progress step, whatever its direction or target.
        if (outcome.horizontal && target.is_main()) requests.repaint(app_data.surfaces.main, RepaintArea::Full);
        requests.rebuild_overlays();
        repaint_overlays(app_data, false);
        break;
    }
}

void apply_gesture_outcomes(AppData& app_data, SurfaceTarget, std::vector<GestureOutcome> outcomes) {
    using Kind = GestureOutcome::Kind;
    LoopRequests requests(app_data);
    // Outcomes are applied in the order given, so messages are queued in that order too. Each
    // message is moved out, which is why the vector is taken by value.
    for (GestureOutcome& outcome : outcomes) {
        switch (outcome.kind) {
        case Kind::SwipeLeft:
        case Kind::SwipeRight:
        case Kind::HorizontalCancelled:
        case Kind::SwipeUp:
        case Kind::PullDown:
        case Kind::PullReleased: {
            // Shown at the next turn, without waiting for the compositor's frame callback.
            requests.rebuild_view();
            requests.rebuild_overlays();
            requests.draw_before_frame(app_data.surfaces.main);
            const bool vertical = outcome.kind == Kind::SwipeUp || outcome.kind == Kind::PullDown ||
                                  outcome.kind == Kind::PullReleased;
            // Vertical gestures draw the overlays at once as well. The horizontal ones, such as
            // SwipeLeft, draw only the main surface early.
            if (vertical) repaint_overlays(app_data, true);
            break;
        }
        case Kind::Cancelled:
            // Rebuilds are asked for here, but no early draw as for the gestures above.
            requests.rebuild_view();
            requests.rebuild_overlays();
            break;
        case Kind::TapOutside: break;
        case Kind::Message: requests.post(std::move(outcome.message)); break;
        case Kind::WindowAction: carry_out_window_action(app_data, outcome.window_action); break;
        }
    }
}

bool reset_touch_state(AppData& app_data) {
    bool present = !app_data.input.touch_targets.empty();
    for_each_surface(app_data, [&](SurfaceTarget, SurfaceState& surface) {
        SurfaceInput& input = surface.input;
        // Read before the surface is cleared below. A press made by the pointer alone is wiped
        // too, but does not make the result true.
        present = present || input.primary_touch || !input.touch_points.empty();
        input.touch_points.clear();
        input.primary_touch.reset();
        input.gesture = {};
    });
    app_data.input.touch_targets.clear();
    return present;
}

void fire_expired_holds(AppData& app_data, platform::TimePoint now) {
    std::vector<std::pair<SurfaceTarget, Hold>> fired;
    LoopRequests requests(app_data);
    for_each_surface(app_data, [&](SurfaceTarget target, SurfaceState& surface) {
        if (std::optional<Hold> hold = take_expired_hold(surface.input.gesture, now)) {
            requests.repaint(surface, RepaintArea::Full);
            fired.emplace_back(target, *hold);
        }
    });
    // The menus open only after the walk over the surfaces has ended, so a change to the overlay
    // map made while opening one cannot upset the iteration.
    for (const auto& [target, hold] : fired)
        open_context_menu(app_data, target, hold.widget, hold.point.first, hold.point.second);
}

std::optional<std::chrono::nanoseconds> loop_timeout(const AppData& app_data, platform::TimePoint now) {
    // Each surface can add its own hold deadline, while the armed tooltip is one for the whole
    // run. With a hold due in 300 ms and a tooltip due in 120 ms, the tooltip sets the wait.
    std::vector<platform::TimePoint> deadlines;
    if (auto deadline = hold_deadline(app_data.surfaces.main.input.gesture)) deadlines.push_back(*deadline);
    for (const auto& [id, overlay] : app_data.surfaces.overlays)
        if (auto deadline = hold_deadline(overlay.input.gesture)) deadlines.push_back(*deadline);
    if (app_data.input.pending_tooltip) deadlines.push_back(app_data.input.pending_tooltip->deadline);
    return wait_timeout(deadlines, now);
}

}  // namespace tovik
