/*
 * Turns touch events into presses, drags and releases of surfaces. A down records which surface
 * the finger belongs to, and later events of that finger look the surface up by its id. The first
 * finger on a surface becomes its primary touch and drives press_surface, drag_surface and
 * release_surface; further fingers just have their positions stored.
 */
#include "event_loop/input/touch.hpp"

#include "event_loop/input/context_menu.hpp"
#include "event_loop/input/gestures.hpp"

namespace tovik {
namespace {

using Kind = platform::TouchEvent::Kind;

// The surface a finger went down on; none when it went down elsewhere or that overlay is gone.
std::optional<SurfaceContext> finger_surface(InputContext& input, int32_t id) {
    const auto& targets = input.state.pointer.touch_targets;
    auto it = targets.find(id);
    return input.find(it == targets.end() ? SurfaceTarget::main() : it->second);
}

void down(InputContext& input, const platform::TouchEvent& event) {
    PointerInput& pointer = input.state.pointer;
    pointer.last_input_serial = event.serial;
    if (output_surface_for_wl_surface(input.surfaces, event.surface)) return;
    const SurfaceTarget target = surface_for_wl_surface(input.surfaces, event.surface).value_or(SurfaceTarget::main());
    // A reused finger id overwrites its old entry, so a new down decides the surface afresh.
    pointer.touch_targets.insert_or_assign(event.id, target);
    const SurfaceContext at = input.at(target);
    SurfaceState& surface = at.surface;
    const Point position = physical_position(surface, event.x, event.y);
    pointer.pointer_position = position;

    std::optional<PrimaryTouch>& primary = surface.input.primary_touch;
    // A second down of the primary finger moves the pointer position but does not press again.
    if (primary && primary->id == event.id) return;
    if (primary) {
        surface.input.touch_points[event.id] = position;
        return;
    }
    // Set before the context menu gets its chance: even when the menu takes the tap, the finger
    // stays primary and its lift goes through release_surface.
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
    input.state.pointer.pointer_position = position;
    drag_surface(input, *at, position);
}

void up(InputContext& input, const platform::TouchEvent& event) {
    const std::optional<SurfaceContext> at = finger_surface(input, event.id);
    // Erased before the check below, so the entry also goes when the finger's overlay is gone.
    input.state.pointer.touch_targets.erase(event.id);
    if (!at) return;
    SurfaceState& surface = at->surface;
    std::optional<PrimaryTouch>& primary = surface.input.primary_touch;
    if (!primary || primary->id != event.id) {
        surface.input.touch_points.erase(event.id);
        return;
    }
    // The finger's own last position: the pointer may have moved elsewhere since.
    const Point release = primary->position;
    // Cleared before the release is handled, so the next new finger can become primary. A finger
    // still down is not promoted: with 1 primary and 2 tracked, lifting 1 leaves 2 tracked.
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
