/*
 * Carries a press on a surface from its start through its drags to a release or a cancel, and
 * turns what the gesture functions report into posted messages, rebuilds and repaints. The caller
 * keeps the GestureState: press_surface and drag_surface work on the stored one, while
 * release_surface and cancel_press get it once it is out of the input state. That order matters
 * because show_presses lists the pressed widgets from the presses still stored. Holds run beside
 * this on time: loop_timeout gathers their deadlines for the wait, and fire_expired_holds opens
 * the context menus of those that are due.
 */
#include "event_loop/seat_events/surface_press.hpp"

#include <algorithm>

#include "event_loop/seat_events/activation_delivery.hpp"
#include "event_loop/seat_events/context_menu_control.hpp"
#include "event_loop/seat_events/focus_moves.hpp"
#include "event_loop/seat_events/text_edit_hooks.hpp"

namespace tovik {
namespace {

// A scale below 1 counts as 1, so a zero scale cannot collapse every position to the origin.
float scale_of(const SurfaceState& surface) { return static_cast<float>(std::max(surface.buffer_scale, 1)); }

bool is_text_edit(const SurfaceState& surface, std::optional<WidgetIndex> widget) {
    const WidgetRecord* record = widget ? record_by_index(surface.paint.records, *widget) : nullptr;
    return record && std::holds_alternative<WidgetKind::TextEdit>(record->kind);
}

template <typename F>
void for_each_surface(Surfaces& surfaces, F f) {
    f(SurfaceContext{surfaces.main, SurfaceTarget::main()});
    for (auto& [id, overlay] : surfaces.overlays) f(SurfaceContext{overlay, SurfaceTarget::overlay(id)});
}

// With `draw_now` the overlays are drawn ahead of the frame callback, otherwise each gets an
// ordinary full repaint.
void repaint_overlays(InputContext& input, bool draw_now) {
    for (auto& [id, overlay] : input.surfaces.overlays) {
        if (draw_now)
            input.loop.draw_before_frame(overlay);
        else
            input.loop.repaint(overlay, RepaintArea::Full);
    }
}

void post_all(LoopRequests& loop, std::vector<Msg> messages) {
    for (Msg& message : messages) loop.post(std::move(message));
}

// A pull rebuilds the overlays alone, while progress rebuilds the view as well. Neither names the
// surface of the drag, because what they show may lie on other surfaces.
void apply_drag_outcome(InputContext& input, SurfaceContext at, const DragOutcome& outcome) {
    LoopRequests& loop = input.loop;
    switch (outcome.kind) {
    case DragOutcome::Kind::Nothing: break;
    case DragOutcome::Kind::Slider:
    case DragOutcome::Kind::Scrolled: loop.repaint(at.surface, RepaintArea::Full); break;
    case DragOutcome::Kind::Pull:
        loop.rebuild_overlays();
        repaint_overlays(input, false);
        break;
    case DragOutcome::Kind::Progress:
        loop.rebuild_view();
        // Vertical progress asks for no repaint of the main window here, only of the overlays
        // below.
        if (outcome.horizontal && at.target.is_main()) loop.repaint(input.surfaces.main, RepaintArea::Full);
        loop.rebuild_overlays();
        repaint_overlays(input, false);
        break;
    }
}

// Handles the outcomes in their order. The vector is taken by value so that each message can be
// moved out into the loop.
void apply_gesture_outcomes(InputContext& input, std::vector<GestureOutcome> outcomes) {
    using Kind = GestureOutcome::Kind;
    LoopRequests& loop = input.loop;
    for (GestureOutcome& outcome : outcomes) {
        switch (outcome.kind) {
        case Kind::SwipeLeft:
        case Kind::SwipeRight:
        case Kind::HorizontalCancelled:
        case Kind::SwipeUp:
        case Kind::PullDown:
        case Kind::PullReleased: {
            // Shown at the next turn, without waiting for the compositor's frame callback.
            loop.rebuild_view();
            loop.rebuild_overlays();
            loop.draw_before_frame(input.surfaces.main);
            const bool vertical = outcome.kind == Kind::SwipeUp || outcome.kind == Kind::PullDown ||
                                  outcome.kind == Kind::PullReleased;
            // A horizontal swipe draws only the main window at once; a vertical one draws every
            // overlay too.
            if (vertical) repaint_overlays(input, true);
            break;
        }
        // No draw is requested here: release_surface has already asked for a repaint of the
        // pressed surface.
        case Kind::Cancelled:
            loop.rebuild_view();
            loop.rebuild_overlays();
            break;
        case Kind::TapOutside: break;
        case Kind::Message: loop.post(std::move(outcome.message)); break;
        case Kind::WindowAction: loop.window_action(outcome.window_action); break;
        }
    }
}

}  // namespace

// Turns surface coordinates into buffer pixels, the unit used for hit tests and gestures: at scale
// 2, (10.5, 20) becomes (21, 40).
Point physical_position(const SurfaceState& surface, double x, double y) {
    return {static_cast<float>(x) * scale_of(surface), static_cast<float>(y) * scale_of(surface)};
}

// The size is in the same pixels as physical_position, so drags compare like with like: a surface
// 400 wide at scale 2 gives 800.
GestureConfig gesture_config(const SurfaceState& surface) {
    const auto scale = static_cast<uint32_t>(std::max(surface.buffer_scale, 1));
    return {.width = surface.width * scale, .height = surface.height * scale};
}

// `gesture` must already be stored in the input state, as left_press does, since show_presses
// looks there and not at this argument. Returns the widget hit, or nothing.
std::optional<WidgetIndex> press_surface(InputContext& input, SurfaceContext at, GestureState& gesture,
                                         LastClick& clicks, Point position, bool pointer) {
    SurfaceState& surface = at.surface;
    const platform::TimePoint now = platform::Clock::now();
    const auto [x, y] = position;
    std::vector<Msg> messages;
    std::optional<WidgetIndex> hit =
        begin_press(gesture, surface.paint.records, surface.paint.scroll_regions, x, y, now, messages);
    // The click counts even where it does nothing, on every surface and widget.
    const bool double_click = register_click(clicks, now, x, y);
    post_all(input.loop, std::move(messages));
    gesture.pointer_press = pointer;
    show_presses(input, at);
    input.loop.repaint(surface, RepaintArea::Damage);
    // The focus moves a text edit's caret, and with it the scroll the press is read in.
    const size_t shown_caret = hit ? painted_caret(surface.input.edits, *hit) : 0;
    // A press that hits no widget passes none on, which drops the focus as Escape can.
    focus_widget(input, at, hit);
    if (is_text_edit(surface, hit)) text_edit_click(input.loop, surface, *hit, x, y, double_click, shown_caret);
    return hit;
}

void drag_surface(InputContext& input, SurfaceContext at, GestureState& gesture, Point position) {
    SurfaceState& surface = at.surface;
    const auto [x, y] = position;
    std::vector<Msg> messages;
    DragOutcome outcome = drag_step(gesture, surface.paint.records, surface.paint.scroll_offsets,
                                    gesture_config(surface), x, y, messages);
    post_all(input.loop, std::move(messages));
    apply_drag_outcome(input, at, outcome);
    // Read after drag_step, so a text edit follows the drag only if it is still the gesture's
    // pressed widget.
    const std::optional<WidgetIndex> pressed = gesture.pressed;
    if (is_text_edit(surface, pressed)) text_edit_drag(input.loop, surface, *pressed, x, y);
}

void release_surface(InputContext& input, SurfaceContext at, GestureState gesture, Point position) {
    SurfaceState& surface = at.surface;
    show_presses(input, at);
    input.loop.repaint(surface, RepaintArea::Damage);
    apply_gesture_outcomes(input, finish_gesture(gesture, surface.paint.records, gesture_config(surface),
                                                 position.first, position.second));
}

// Never calls finish_gesture, so no outcome of the press is posted or carried out.
void cancel_press(InputContext& input, SurfaceContext at, const GestureState& gesture) {
    show_presses(input, at);
    input.loop.repaint(at.surface, RepaintArea::Full);
    // What a drag showed on the way (a swipe's or a pull's progress) is drawn again without it.
    if (gesture.horizontal_moved || gesture.vertical_moved) {
        input.loop.rebuild_view();
        input.loop.rebuild_overlays();
    }
}

// Built afresh rather than by removing one entry, because several presses may hold one widget: two
// on widget 7 list it twice, and ending one still leaves it shown as pressed.
void show_presses(InputContext& input, SurfaceContext at) {
    std::vector<WidgetIndex>& shown = at.surface.input.pressed;
    shown.clear();
    for_each_press(input.state, [&](SurfaceTarget surface, const GestureState& gesture) {
        if (surface == at.target && gesture.pressed) shown.push_back(*gesture.pressed);
    });
}

// The fingers are taken out first, so show_presses no longer counts them. It requests no repaint;
// the result is true if there was a finger at all, even one without a press.
bool reset_touch_state(InputContext& input) {
    std::unordered_map<int32_t, Finger> fingers = std::exchange(input.seat->touch.fingers, {});
    for (const auto& [id, finger] : fingers)
        if (const std::optional<SurfaceContext> at = finger.press ? input.find(finger.surface) : std::nullopt)
            show_presses(input, *at);
    return !fingers.empty();
}

void fire_expired_holds(InputContext& input, platform::TimePoint now) {
    // Expired holds are collected first and their menus opened after both walks, so
    // open_context_menu never runs in the middle of one.
    std::vector<std::pair<SurfaceContext, Hold>> fired;
    for_each_surface(input.surfaces, [&](SurfaceContext at) {
        for_each_press(input.state, [&](SurfaceTarget surface, GestureState& gesture) {
            if (surface != at.target) return;
            if (std::optional<Hold> hold = take_expired_hold(gesture, now)) {
                input.loop.repaint(at.surface, RepaintArea::Full);
                fired.emplace_back(at, *hold);
            }
        });
    });
    for (const auto& [at, hold] : fired) open_context_menu(input, at, hold.widget, hold.point.first, hold.point.second);
}

// Holds count on whichever surface they are. One waiting hold and a pending tooltip hand
// wait_timeout two deadlines; with neither, it gets an empty list.
std::optional<std::chrono::nanoseconds> loop_timeout(const InputState& input, platform::TimePoint now) {
    std::vector<platform::TimePoint> deadlines;
    for_each_press(input, [&](SurfaceTarget, const GestureState& gesture) {
        if (std::optional<platform::TimePoint> deadline = hold_deadline(gesture)) deadlines.push_back(*deadline);
    });
    if (input.pending_tooltip) deadlines.push_back(input.pending_tooltip->deadline);
    return wait_timeout(deadlines, now);
}

}  // namespace tovik
