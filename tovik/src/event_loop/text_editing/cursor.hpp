#pragma once
// Moving the caret of the focused text edit with the keyboard. `extend` keeps the selection
// anchor where it is; otherwise the anchor follows the caret. Every move that happens asks for a
// repaint; none happens unless the focused widget is a text edit.
//
// Multi-line edits move by the lines they show when the surface has a canvas to measure with;
// otherwise Home and End go to the ends of the text's own lines.

#include "event_loop/text_editing/commands.hpp"

namespace tovik {

// Home and End: the start or end of the caret's line.
void move_to_line_edge(EditSurface& surface, bool to_end, bool extend);
// Left and Right: one character; without `extend` a selection collapses to its left or right end
// instead.
void move_by_character(EditSurface& surface, bool right, bool extend);
// Up and Down: one shown line, keeping the caret's x. False when nothing moved: not a multi-line
// edit, no canvas, or the caret already on the first (last) line.
bool move_by_line(EditSurface& surface, bool down, bool extend);
// Control+A: the caret at the end, the anchor at the start.
void select_all(EditSurface& surface);
// Escape: the anchor joins the caret. False when the focused widget has no stored caret and
// anchor, or nothing is selected.
bool collapse_selection(EditSurface& surface);

}  // namespace tovik
