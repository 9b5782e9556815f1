#include "event_loop/input_hooks.hpp"

namespace tovik {

// Presses move no caret or selection here, and no surface has a context menu to open or close.

void text_edit_click(AppData&, SurfaceTarget, WidgetIndex, float, float, bool) {}

void text_edit_drag(AppData&, SurfaceTarget, WidgetIndex, float, float) {}

void open_context_menu(AppData&, SurfaceTarget, WidgetIndex, float, float) {}

bool close_context_menu(AppData&, SurfaceTarget) { return false; }

bool context_menu_click(AppData&, SurfaceTarget, float, float) { return false; }

}  // namespace tovik
