#pragma once
// A press on a surface in the run, held by the pointer or the finger that began it: what the
// two share (the press with its focus and click, the drag and release with the redraws their
// results ask for), the widgets a surface shows pressed, the touch reset, the press-and-hold the
// loop fires, and the loop's wait for the nearest deadline.

#include <chrono>
#include <optional>
#include <vector>

#include "event_loop/seat_events/input_context.hpp"
#include "input/gesture.hpp"

namespace tovik {

// The surface's physical position of a surface-local one: × the buffer scale, at least 1.
Point physical_position(const SurfaceState& surface, double x, double y);

GestureConfig gesture_config(const SurfaceState& surface);

// A left press or a finger's down at `position` begins `gesture`, which the device already holds
// as its press: the device's click detector `clicks` runs, the focus moves to the widget hit
// (none clears it), and a text edit hears of the click. Gives the widget hit.
std::optional<WidgetIndex> press_surface(InputContext& input, SurfaceContext at, GestureState& gesture,
                                         LastClick& clicks, Point position, bool pointer);

// The press moved to `position`.
void drag_surface(InputContext& input, SurfaceContext at, GestureState& gesture, Point position);

// The press, taken from its device, released at `position`.
void release_surface(InputContext& input, SurfaceContext at, GestureState gesture, Point position);

// The press, taken from its device, ends as a cancel: nothing is activated or changed after, and
// the surface is painted without it.
void cancel_press(InputContext& input, SurfaceContext at, const GestureState& gesture);

// The surface shows pressed the widget of each press its devices hold on it.
void show_presses(InputContext& input, SurfaceContext at);

// Forgets `input.seat`'s fingers, ending their presses and no other; true when a finger was
// there. Nothing is marked for redraw.
bool reset_touch_state(InputContext& input);

// Opens the context menu of every text edit held for 500 ms, main surface first.
void fire_expired_holds(InputContext& input, platform::TimePoint now);

// How long the loop may sleep: until the nearest press-and-hold or tooltip deadline; none
// without one.
std::optional<std::chrono::nanoseconds> loop_timeout(const InputState& input, platform::TimePoint now);

}  // namespace tovik
