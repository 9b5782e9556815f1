#include "event_loop/input/touch.hpp"

#include "event_loop/input/context_menu.hpp"
#include "event_loop/input/gestures.hpp"

namespace tovik {
namespace {

using Kind = platform::TouchEvent::Kind;

SurfaceTarget finger_target(const AppData& app_data, int32_t id) {
    auto it = app_data.input.touch_targets.find(id);
    return it == app_data.input.touch_targets.end() ? SurfaceTarget::main() : it->second;
}

void down(AppData& app_data, const platform::TouchEvent& event) {
    app_data.input.last_input_serial = event.serial;
    if (output_surface_for_wl_surface(app_data.surfaces, event.surface)) return;
    const SurfaceTarget target = surface_for_wl_surface(app_data.surfaces, event.surface).value_or(SurfaceTarget::main());
    app_data.input.touch_targets.insert_or_assign(event.id, target);
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    const Point position = physical_position(surface, event.x, event.y);
    app_data.input.pointer_position = position;

    std::optional<PrimaryTouch>& primary = surface.input.primary_touch;
    if (primary && primary->id == event.id) return;
    if (primary) {
        surface.input.touch_points[event.id] = position;
        return;
    }
    primary = PrimaryTouch{event.id, position};
    if (context_menu_click(app_data, target, position.first, position.second)) return;
    press_surface(app_data, target, position, false);
}

void motion(AppData& app_data, const platform::TouchEvent& event) {
    const SurfaceTarget target = finger_target(app_data, event.id);
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    const Point position = physical_position(surface, event.x, event.y);
    std::optional<PrimaryTouch>& primary = surface.input.primary_touch;
    if (!primary || primary->id != event.id) {
        surface.input.touch_points[event.id] = position;
        return;
    }
    primary->position = position;
    app_data.input.pointer_position = position;
    drag_surface(app_data, target, position);
}

void up(AppData& app_data, const platform::TouchEvent& event) {
    auto node = app_data.input.touch_targets.extract(event.id);
    const SurfaceTarget target = node ? node.mapped() : SurfaceTarget::main();
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    std::optional<PrimaryTouch>& primary = surface.input.primary_touch;
    if (!primary || primary->id != event.id) {
        surface.input.touch_points.erase(event.id);
        return;
    }
    // The finger's own last position: the pointer may have moved elsewhere since.
    const Point release = primary->position;
    primary.reset();
    release_surface(app_data, target, release);
}

}  // namespace

void touch_dispatch(AppData& app_data, std::span<const platform::TouchEvent> events) {
    for (const platform::TouchEvent& event : events) {
        switch (event.kind) {
        case Kind::Down: down(app_data, event); break;
        case Kind::Motion: motion(app_data, event); break;
        case Kind::Up: up(app_data, event); break;
        case Kind::Cancel: reset_touch_state(app_data); break;
        case Kind::Shape:
        case Kind::Orientation: break;
        }
    }
}

}  // namespace tovik
