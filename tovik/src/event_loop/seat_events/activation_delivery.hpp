#pragma once
// Carrying out a widget's activation in the run, whatever made it (a release over the pressed
// widget, Space or Return on the focused one, an assistive technology's click): the application's
// message joins the queue delivered at the end of the turn, and a window control without a
// callback acts on the main window itself.

#include <optional>

#include "event_loop/loop_requests.hpp"
#include "event_loop/surface_state.hpp"
#include "widget/activation.hpp"

namespace tovik {

void carry_out_activation(LoopRequests& loop, std::optional<Activation> activation);

// The focused record of the surface when it can be activated (what Space and Return then do);
// null otherwise.
const WidgetRecord* activatable_focus(const SurfaceState& surface);

}  // namespace tovik
