#pragma once
// Moving the focus of one surface of the run, and carrying out what the move asks of it: a full
// repaint, the text input's activation or deactivation, and a new view when the focus moved into
// or out of text edits.

#include <optional>

#include "event_loop/app_data.hpp"

namespace tovik {

void focus_widget(AppData& app_data, SurfaceTarget target, std::optional<WidgetIndex> widget);

}  // namespace tovik
