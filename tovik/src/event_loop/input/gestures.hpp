#pragma once
// The press of a surface in the run: what the pointer and the primary finger share (the press
// with its focus and click, the drag and release with the redraws their results ask for), the
// touch reset, the press-and-hold the loop fires, and the loop's wait for the nearest deadline.

#include <chrono>
#include <optional>
#include <vector>

#include "event_loop/app_data.hpp"
#include "input/gesture.hpp"

namespace tovik {

// The surface's physical position of a surface-local one: × the buffer scale, at least 1.
Point physical_position(const SurfaceState& surface, double x, double y);

GestureConfig gesture_config(const SurfaceState& surface);

// A left press or the primary finger's down at `position` on `target`: the press begins, the
// focus moves to the widget hit (none clears it), and the click detector runs; a text edit
// hears of the click. Gives the widget hit.
std::optional<WidgetIndex> press_surface(AppData& app_data, SurfaceTarget target, Point position, bool pointer);

// The press of `target` moved to `position`.
void drag_surface(AppData& app_data, SurfaceTarget target, Point position);

// The press of `target` released at `position`.
void release_surface(AppData& app_data, SurfaceTarget target, Point position);

void apply_drag_outcome(AppData& app_data, SurfaceTarget target, const DragOutcome& outcome);
void apply_gesture_outcomes(AppData& app_data, SurfaceTarget target, std::vector<GestureOutcome> outcomes);

// Forgets every finger and every surface's press, the pointer's included; true when any touch
// state was there. Nothing is marked for redraw.
bool reset_touch_state(AppData& app_data);

// Opens the context menu of every text edit held for 500 ms, main surface first.
void fire_expired_holds(AppData& app_data, platform::TimePoint now);

// How long the loop may sleep: until the nearest press-and-hold or tooltip deadline; none
// without one.
std::optional<std::chrono::nanoseconds> loop_timeout(const AppData& app_data, platform::TimePoint now);

}  // namespace tovik
