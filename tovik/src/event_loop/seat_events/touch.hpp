#pragma once
// The fingers: the first finger down on a surface presses it like the left button, the others
// are only tracked, and each finger stays with the surface it went down on.

#include <span>

#include "event_loop/seat_events/input_context.hpp"
#include "platform/wayland/input_events.hpp"

namespace tovik {

// One frame of touch events, handled in order.
void touch_dispatch(InputContext& input, std::span<const platform::TouchEvent> events);

}  // namespace tovik
