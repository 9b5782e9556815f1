#include "event_loop/seat_events/touch.hpp"

#include <utility>

#include "event_loop/seat_events/context_menu_control.hpp"
#include "event_loop/seat_events/surface_press.hpp"

namespace tovik {
namespace {

using Kind = platform::TouchEvent::Kind;

// Whether another finger of the touch presses `surface` already.
bool pressed_by_another(const TouchInput& touch, int32_t id, SurfaceTarget surface) {
    for (const auto& [other, finger] : touch.fingers)
        if (other != id && finger.surface == surface && finger.press) return true;
    return false;
}

void down(InputContext& input, const platform::TouchEvent& event) {
    TouchInput& touch = input.seat->touch;
    input.state.last_input = {.serial = event.serial, .seat = input.seat->wl};
    // A finger down on a lock surface, or on one that went before the down was read, is not
    // followed.
    if (output_surface_for_wl_surface(input.surfaces, event.surface)) return;
    const std::optional<SurfaceTarget> target = surface_for_wl_surface(input.surfaces, event.surface);
    if (!target) return;
    const SurfaceContext at = input.at(*target);
    const Point position = physical_position(at.surface, event.x, event.y);

    const auto known = touch.fingers.find(event.id);
    if (known != touch.fingers.end()) {
        // A down again for a finger that presses this surface changes nothing; one that was on
        // another surface leaves its press there.
        if (known->second.surface == *target && known->second.press) return;
        Finger old = std::move(known->second);
        touch.fingers.erase(known);
        if (const std::optional<SurfaceContext> left = old.press ? input.find(old.surface) : std::nullopt)
            cancel_press(input, *left, *old.press);
    }
    Finger& finger =
        touch.fingers.insert_or_assign(event.id, Finger{.surface = *target, .position = position}).first->second;
    if (pressed_by_another(touch, event.id, *target)) return;
    finger.press.emplace();
    if (context_menu_click(input, at, position.first, position.second)) return;
    press_surface(input, at, *finger.press, touch.last_click, position, false);
}

void motion(InputContext& input, const platform::TouchEvent& event) {
    auto it = input.seat->touch.fingers.find(event.id);
    if (it == input.seat->touch.fingers.end()) return;
    Finger& finger = it->second;
    const std::optional<SurfaceContext> at = input.find(finger.surface);
    if (!at) return;
    finger.position = physical_position(at->surface, event.x, event.y);
    if (finger.press) drag_surface(input, *at, *finger.press, finger.position);
}

void up(InputContext& input, const platform::TouchEvent& event) {
    auto it = input.seat->touch.fingers.find(event.id);
    if (it == input.seat->touch.fingers.end()) return;
    Finger finger = std::move(it->second);
    input.seat->touch.fingers.erase(it);
    const std::optional<SurfaceContext> at = input.find(finger.surface);
    // The finger's own last position: the pointer may have moved elsewhere since.
    if (at && finger.press) release_surface(input, *at, std::move(*finger.press), finger.position);
}

}  // namespace

void touch_dispatch(InputContext& input, std::span<const platform::TouchEvent> events) {
    for (const platform::TouchEvent& event : events) {
        switch (event.kind) {
        case Kind::Down: down(input, event); break;
        case Kind::Motion: motion(input, event); break;
        case Kind::Up: up(input, event); break;
        case Kind::Cancel: reset_touch_state(input); break;
        case Kind::Shape:
        case Kind::Orientation: break;
        }
    }
}

}  // namespace tovik
