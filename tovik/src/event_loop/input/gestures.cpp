#include "event_loop/input/gestures.hpp"

#include <algorithm>

#include "event_loop/input/activation.hpp"
#include "event_loop/input/context_menu.hpp"
#include "event_loop/input/focus.hpp"
#include "event_loop/input/text_edit_hooks.hpp"

namespace tovik {
namespace {

float scale_of(const SurfaceState& surface) { return static_cast<float>(std::max(surface.buffer_scale, 1)); }

bool is_text_edit(const SurfaceState& surface, std::optional<WidgetIndex> widget) {
    const WidgetRecord* record = widget ? record_by_index(surface.paint.records, *widget) : nullptr;
    return record && std::holds_alternative<WidgetKind::TextEdit>(record->kind);
}

template <typename F>
void for_each_surface(AppData& app_data, F f) {
    f(SurfaceTarget::main(), app_data.surfaces.main);
    for (auto& [id, overlay] : app_data.surfaces.overlays) f(SurfaceTarget::overlay(id), overlay);
}

void mark_overlays_full(AppData& app_data, bool draw_now) {
    for (auto& [id, overlay] : app_data.surfaces.overlays) {
        overlay.redraw.mark_full();
        if (draw_now) overlay.redraw.frame_pending = false;
    }
}

}  // namespace

Point physical_position(const SurfaceState& surface, double x, double y) {
    return {static_cast<float>(x) * scale_of(surface), static_cast<float>(y) * scale_of(surface)};
}

GestureConfig gesture_config(const SurfaceState& surface) {
    const auto scale = static_cast<uint32_t>(std::max(surface.buffer_scale, 1));
    return {.width = surface.width * scale, .height = surface.height * scale};
}

std::optional<WidgetIndex> press_surface(AppData& app_data, SurfaceTarget target, Point position, bool pointer) {
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    const platform::TimePoint now = platform::Clock::now();
    const auto [x, y] = position;
    std::optional<WidgetIndex> hit = begin_press(surface.input.gesture, surface.paint.records,
                                                 surface.paint.scroll_regions, x, y, now, app_data.pending_messages);
    surface.input.gesture.pointer_press = pointer;
    surface.redraw.dirty = true;
    focus_widget(app_data, target, hit);
    // One detector for every device and widget: the click counts even where it does nothing.
    const bool double_click = register_click(app_data.input.last_click, now, x, y);
    if (is_text_edit(app_data.surfaces.surface(target), hit)) text_edit_click(app_data, target, *hit, x, y, double_click);
    return hit;
}

void drag_surface(AppData& app_data, SurfaceTarget target, Point position) {
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    const auto [x, y] = position;
    DragOutcome outcome = drag_step(surface.input.gesture, surface.paint.records, surface.paint.scroll_offsets,
                                    gesture_config(surface), x, y, app_data.pending_messages);
    apply_drag_outcome(app_data, target, outcome);
    const std::optional<WidgetIndex> pressed = surface.input.gesture.pressed;
    if (is_text_edit(surface, pressed)) text_edit_drag(app_data, target, *pressed, x, y);
}

void release_surface(AppData& app_data, SurfaceTarget target, Point position) {
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    surface.redraw.dirty = true;
    apply_gesture_outcomes(app_data, target,
                           finish_gesture(surface.input.gesture, surface.paint.records, gesture_config(surface),
                                          position.first, position.second));
}

void apply_drag_outcome(AppData& app_data, SurfaceTarget target, const DragOutcome& outcome) {
    switch (outcome.kind) {
    case DragOutcome::Kind::Nothing: break;
    case DragOutcome::Kind::Slider:
    case DragOutcome::Kind::Scrolled: app_data.surfaces.surface_mut(target).redraw.mark_full(); break;
    case DragOutcome::Kind::Pull:
        app_data.cache.overlays_dirty = true;
        mark_overlays_full(app_data, false);
        break;
    case DragOutcome::Kind::Progress:
        app_data.cache.view_dirty = true;
        if (outcome.horizontal && target.is_main()) app_data.surfaces.main.redraw.mark_full();
        app_data.cache.overlays_dirty = true;
        mark_overlays_full(app_data, false);
        break;
    }
}

void apply_gesture_outcomes(AppData& app_data, SurfaceTarget, std::vector<GestureOutcome> outcomes) {
    using Kind = GestureOutcome::Kind;
    for (GestureOutcome& outcome : outcomes) {
        switch (outcome.kind) {
        case Kind::SwipeLeft:
        case Kind::SwipeRight:
        case Kind::HorizontalCancelled:
        case Kind::SwipeUp:
        case Kind::PullDown:
        case Kind::PullReleased: {
            // Shown at the next turn, without waiting for the compositor's frame callback.
            app_data.cache.view_dirty = app_data.cache.overlays_dirty = true;
            app_data.surfaces.main.redraw.mark_full();
            app_data.surfaces.main.redraw.frame_pending = false;
            const bool vertical = outcome.kind == Kind::SwipeUp || outcome.kind == Kind::PullDown ||
                                  outcome.kind == Kind::PullReleased;
            if (vertical) mark_overlays_full(app_data, true);
            break;
        }
        case Kind::Cancelled: app_data.cache.view_dirty = app_data.cache.overlays_dirty = true; break;
        case Kind::TapOutside: break;
        case Kind::Message: app_data.pending_messages.push_back(std::move(outcome.message)); break;
        case Kind::WindowAction: carry_out_window_action(app_data, outcome.window_action); break;
        }
    }
}

bool reset_touch_state(AppData& app_data) {
    bool present = !app_data.input.touch_targets.empty();
    for_each_surface(app_data, [&](SurfaceTarget, SurfaceState& surface) {
        SurfaceInput& input = surface.input;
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
    for_each_surface(app_data, [&](SurfaceTarget target, SurfaceState& surface) {
        if (std::optional<Hold> hold = take_expired_hold(surface.input.gesture, now)) {
            surface.redraw.mark_full();
            fired.emplace_back(target, *hold);
        }
    });
    for (const auto& [target, hold] : fired)
        open_context_menu(app_data, target, hold.widget, hold.point.first, hold.point.second);
}

std::optional<std::chrono::nanoseconds> loop_timeout(const AppData& app_data, platform::TimePoint now) {
    std::vector<platform::TimePoint> deadlines;
    if (auto deadline = hold_deadline(app_data.surfaces.main.input.gesture)) deadlines.push_back(*deadline);
    for (const auto& [id, overlay] : app_data.surfaces.overlays)
        if (auto deadline = hold_deadline(overlay.input.gesture)) deadlines.push_back(*deadline);
    if (app_data.input.pending_tooltip) deadlines.push_back(app_data.input.pending_tooltip->deadline);
    return wait_timeout(deadlines, now);
}

}  // namespace tovik
