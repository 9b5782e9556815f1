#pragma once
// Where a pointer event goes: the surface under it, the title bar and resize border of the main
// window, the context menu, the press of the surface, scrolling, and the cursor shape.

#include <span>

#include "event_loop/app_data.hpp"

namespace tovik {

// One frame of pointer events, handled in order.
void pointer_dispatch(AppData& app_data, std::span<const platform::PointerEvent> events);

// Sends the cursor shape wanted over `target` (the hovered widget's, grabbing while a slider is
// held, a resize arrow on the main window's border) when it is not the one sent last: through
// the cursor-shape manager, or else as the cursor theme's image.
void update_cursor_shape(AppData& app_data, SurfaceTarget target);

}  // namespace tovik
