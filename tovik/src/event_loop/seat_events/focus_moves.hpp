#pragma once
// Moving the focus of one surface of the run, and carrying out what the move asks of it: a full
// repaint unless nothing shown changed, the text input's activation or deactivation, and a new
// view when the focus moved into or out of text edits.

#include <optional>

#include "event_loop/seat_events/input_context.hpp"

namespace tovik {

void focus_widget(InputContext& input, SurfaceContext at, std::optional<WidgetIndex> widget);

// The pending focus request by key, at the end of a turn (`drew`: the turn painted a surface).
// The first record with the key, on the main surface and then on the overlays, gets the focus.
// A key that no surface shows stays pending: the first time, the view is rebuilt and the main
// surface repainted, so a view that has the key by now shows it; after that only a turn that drew
// can change the records, and the key is looked for in those turns alone, so an unshown key
// never keeps the loop painting.
void focus_pending_key(InputContext& input, bool drew);

}  // namespace tovik
