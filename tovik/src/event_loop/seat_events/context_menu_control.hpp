#pragma once
// The context menu of a text edit: opened by a right press or a hold, closed by Escape or a press
// elsewhere, and the press that chooses one of its rows. Positions are physical pixels of the
// surface.

#include "event_loop/seat_events/input_context.hpp"

namespace tovik {

// Opens the context menu of a text edit at (x, y), replacing an open one: a right press, or a
// hold that fired. The edit gets the focus; the menu's rows are enabled by the edit's selection
// and the clipboard as they are now. The menu closes when the focus leaves the edit.
void open_context_menu(InputContext& input, SurfaceContext at, WidgetIndex widget, float x, float y);

// Closes the surface's context menu (Escape, a right press elsewhere); false when none was open.
bool close_context_menu(LoopRequests& loop, SurfaceState& surface);

// A left press or touch at (x, y) while the surface's context menu may be open. True when a menu
// was open: it took the click, whatever it did. An enabled row acts on the menu's edit and closes
// the menu, a disabled one does nothing, and a click outside the menu or on its bottom edge
// closes it. Copy and Cut are disabled in a password edit.
bool context_menu_click(InputContext& input, SurfaceContext at, float x, float y);

}  // namespace tovik
