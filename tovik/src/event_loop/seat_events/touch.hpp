#pragma once
// The fingers of one seat's touch: the first of them down on a surface presses it like the left
// button, the others are only followed, and each finger stays with the surface it went down on.
// A finger's press is its own: no other device's press or release moves or ends it.

#include <span>

#include "event_loop/seat_events/input_context.hpp"
#include "platform/wayland/input_events.hpp"

namespace tovik {

// One frame of touch events, handled in order.
void touch_dispatch(InputContext& input, std::span<const platform::TouchEvent> events);

}  // namespace tovik
