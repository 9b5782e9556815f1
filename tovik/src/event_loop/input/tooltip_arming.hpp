#pragma once
// The hover tooltip's timer: armed when the pointer comes to rest on a widget with a tooltip,
// dropped or hidden when it moves on; the turn shows it once its deadline has passed.

#include "event_loop/app_data.hpp"

namespace tovik {

// The pointer hovers `hovered` (none: no widget) on `target` after a hover change.
void arm_tooltip(AppData& app_data, SurfaceTarget target, const WidgetRecord* hovered);

// Drops the armed tooltip and hides the shown one.
void clear_tooltips(AppData& app_data);

}  // namespace tovik
