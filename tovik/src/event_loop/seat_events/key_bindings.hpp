#pragma once
// The toolkit's one key handler: what a key does to the focused widget of the surface it is meant
// for. The keysym decides; Shift extends selections and turns Tab backwards, Control turns the
// letters a, c, x and v into select all, copy, cut and paste and keeps every other key from
// typing. Each binding repaints what it changed, so a key that changes nothing repaints nothing.
//
// The bindings:
//   BackSpace, Delete       delete the selection, else the character before (after) the caret
//   Tab, ISO_Left_Tab       the next (previous) focusable widget, wrapping
//   Return, KP_Enter        activate the focused button, switch, check box, radio button, list
//                           item, link, pressable or window control, once however long it is held;
//                           else a line feed, in a multi-line text edit only
//   Escape                  close the context menu, else collapse the selection, else drop the focus
//   Home, End               the start (end) of the caret's line
//   Left, Right             one character; a selection collapses to that end first
//   Up, Down                one shown line in a multi-line edit, else the hover through a list
//   arrows, Page Up/Down,   a focused slider one step (0.05) down with Left and Down, up with
//   Home, End               Right and Up, ten steps with Page Down and Up, to 0 and 1 with Home
//                           and End; its change callback, then its commit callback
//   space                   activate as Return does; else a space, Control or not
//   Control+A/C/X/V         select all, copy, cut, paste (the clipboard never sees a password)
//   any other key           its text, unless Control is held or the text holds control characters

#include "event_loop/seat_events/input_context.hpp"
#include "platform/wayland/input_events.hpp"

namespace tovik {

void handle_key(InputContext& input, SurfaceContext at, platform::KeyEvent key);

}  // namespace tovik
