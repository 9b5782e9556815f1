#include "event_loop/window_focus.hpp"

namespace tovik {

// The keyboard keeps its own focus target; nothing else in the run follows the window's focus.
void window_focus_changed(AppData&, bool) {}

}  // namespace tovik
