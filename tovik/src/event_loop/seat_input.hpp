#pragma once
// The seat's devices in the run: made and dropped as a seat's capabilities come and go, and the
// entry points of their events.

#include <cstdint>
#include <span>

#include "event_loop/app_data.hpp"

namespace tovik {

// A capabilities event of `seat`, which had `previous` before (WL_SEAT_CAPABILITY_* bits): each
// capability gained, in the order keyboard, pointer, touch, makes its device unless one exists;
// each lost drops it.
void seat_capabilities(AppData& app_data, const platform::Seat& seat, uint32_t previous);

// One frame of pointer events, handled in order.
void pointer_dispatch(AppData& app_data, std::span<const platform::PointerEvent> events);

// Sends the cursor shape wanted over `target` (the hovered widget's, grabbing while a slider is
// held, a resize arrow on the main window's border) when it is not the one sent last.
void update_cursor_shape(AppData& app_data, SurfaceTarget target);

// One frame of touch events, handled in order.
void touch_dispatch(AppData& app_data, std::span<const platform::TouchEvent> events);

}  // namespace tovik
