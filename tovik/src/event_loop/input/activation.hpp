#pragma once
// Carrying out a widget's activation in the run, whatever made it (a release over the pressed
// widget, Space or Return on the focused one, an assistive technology's click): the application's
// message joins the queue delivered at the end of the turn, and a window control without a
// callback acts on the main window itself.

#include <optional>

#include "event_loop/app_data.hpp"
#include "widget/activation.hpp"

namespace tovik {

void carry_out_activation(AppData& app_data, std::optional<Activation> activation);

// Minimizes, maximizes or restores the main xdg window, or ends the run as the title bar's close
// box does. A layer surface can only be closed.
void carry_out_window_action(AppData& app_data, WindowControlKind action);

// The focused record of the surface when it can be activated (what Space and Return then do);
// null otherwise.
const WidgetRecord* activatable_focus(const SurfaceState& surface);

}  // namespace tovik
