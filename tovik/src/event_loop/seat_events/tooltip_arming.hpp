#pragma once
// The hover tooltip's timer: armed when the pointer comes to rest on a widget with a tooltip,
// dropped or hidden when it moves on; the turn shows it once its deadline has passed.

#include "event_loop/seat_events/input_context.hpp"

namespace tovik {

// The pointer hovers `hovered` (none: no widget) on `target` after a hover change.
void arm_tooltip(InputContext& input, SurfaceTarget target, const WidgetRecord* hovered);

// Drops the armed tooltip and hides the shown one.
void clear_tooltips(InputContext& input);

}  // namespace tovik
