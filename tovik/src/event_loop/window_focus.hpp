#pragma once
// Whether the toolkit's windows have the keyboard focus, for those in the run that follow it.

#include "event_loop/app_data.hpp"

namespace tovik {

void window_focus_changed(AppData& app_data, bool focused);

}  // namespace tovik
