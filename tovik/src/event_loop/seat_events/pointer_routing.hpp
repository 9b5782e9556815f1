#pragma once
// Where a pointer event goes: the surface under it, the title bar and resize border of the main
// window, the context menu, the press of the surface, scrolling, and the cursor shape.

#include <span>

#include "event_loop/seat_events/input_context.hpp"
#include "platform/wayland/input_events.hpp"

namespace tovik {

// One frame of pointer events of `input.seat`'s pointer, handled in order. Events other than an
// enter reach only the surface the pointer entered; while none is known (before the first enter,
// after a leave, once it went) they are dropped.
void pointer_dispatch(InputContext& input, std::span<const platform::PointerEvent> events);

// `input.seat`'s pointer went, and no leave or release comes for it: the press it began is
// cancelled (no activation, no change after), the hover it set is cleared, and it is on no
// surface.
void pointer_gone(InputContext& input);

}  // namespace tovik
