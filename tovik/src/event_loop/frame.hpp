#pragma once
// The paint step of one loop turn.

#include "event_loop/app_data.hpp"

namespace tovik {

// Paints every surface that is configured, dirty and not waiting for a frame callback, with the
// cached view and overlay list, and commits each with a frame callback.
void draw_frame(AppData& app_data);

}  // namespace tovik
