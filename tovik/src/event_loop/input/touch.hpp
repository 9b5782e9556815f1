#pragma once
// The fingers: the first finger down on a surface presses it like the left button, the others
// are only tracked, and each finger stays with the surface it went down on.

#include <span>

#include "event_loop/app_data.hpp"

namespace tovik {

// One frame of touch events, handled in order.
void touch_dispatch(AppData& app_data, std::span<const platform::TouchEvent> events);

}  // namespace tovik
