#pragma once
// Deleting a character at the caret of the focused widget, as BackSpace and Delete do. A
// selection goes first and is all that goes. Each gives the change callback's message.

#include <optional>

#include "event_loop/text_editing/commands.hpp"

namespace tovik {

// The selection, else the character before the caret (the caret at the end when none is stored).
std::optional<Msg> delete_backward(EditSurface& surface);
// The selection, else the character after the stored caret; nothing without a stored caret.
std::optional<Msg> delete_forward(EditSurface& surface);

}  // namespace tovik
