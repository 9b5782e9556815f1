#pragma once
// Where a pointer event goes: the surface under it, the title bar and resize border of the main
// window, the context menu, the press of the surface, scrolling, and the cursor shape.

#include <span>

#include "event_loop/input/input_context.hpp"
#include "platform/wayland/input_events.hpp"

namespace tovik {

// One frame of pointer events, handled in order.
void pointer_dispatch(InputContext& input, std::span<const platform::PointerEvent> events);

}  // namespace tovik
