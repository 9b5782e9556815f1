#include "event_loop/seat_events/touch.hpp"

#include "event_loop/seat_events/context_menu_control.hpp"
#include "event_loop/seat_events/surface_press.hpp"

namespace tovik {
namespace {

using Kind = platform::TouchEvent::Kind;

// The surface a finger went down on; none for a finger whose down was not on a surface of the
// toolkit's, or whose surface went.
std::optional<SurfaceContext> finger_surface(InputContext& input, int32_t id) {
    const auto& targets = input.seat->pointer.touch_targets;
    auto it = targets.find(id);
    if (it == targets.end()) return std::nullopt;
    return input.find(it->second);
}

void down(InputContext& input, const platform::TouchEvent& event) {
    PointerInput& pointer = input.seat->pointer;
    input.state.last_input = {.serial = event.serial, .seat = input.seat->seat};
    // A finger down on a lock surface, or on one that went before the down was read, is not
    // followed.
    if (output_surface_for_wl_surface(input.surfaces, event.surface)) return;
    const std::optional<SurfaceTarget> target = surface_for_wl_surface(input.surfaces, event.surface);
    if (!target) return;
    pointer.touch_targets.insert_or_assign(event.id, *target);
    const SurfaceContext at = input.at(*target);
    SurfaceState& surface = at.surface;
    const Point position = physical_position(surface, event.x, event.y);
    pointer.pointer_position = position;

    std::optional<PrimaryTouch>& primary = surface.input.primary_touch;
    if (primary && primary->id == event.id) return;
    if (primary) {
        surface.input.touch_points[event.id] = position;
        return;
    }
    primary = PrimaryTouch{event.id, position};
    if (context_menu_click(input, at, position.first, position.second)) return;
    press_surface(input, at, position, false);
}

void motion(InputContext& input, const platform::TouchEvent& event) {
    const std::optional<SurfaceContext> at = finger_surface(input, event.id);
    if (!at) return;
    SurfaceState& surface = at->surface;
    const Point position = physical_position(surface, event.x, event.y);
    std::optional<PrimaryTouch>& primary = surface.input.primary_touch;
    if (!primary || primary->id != event.id) {
        surface.input.touch_points[event.id] = position;
        return;
    }
    primary->position = position;
    input.seat->pointer.pointer_position = position;
    drag_surface(input, *at, position);
}

void up(InputContext& input, const platform::TouchEvent& event) {
    const std::optional<SurfaceContext> at = finger_surface(input, event.id);
    input.seat->pointer.touch_targets.erase(event.id);
    if (!at) return;
    SurfaceState& surface = at->surface;
    std::optional<PrimaryTouch>& primary = surface.input.primary_touch;
    if (!primary || primary->id != event.id) {
        surface.input.touch_points.erase(event.id);
        return;
    }
    // The finger's own last position: the pointer may have moved elsewhere since.
    const Point release = primary->position;
    primary.reset();
    release_surface(input, *at, release);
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
