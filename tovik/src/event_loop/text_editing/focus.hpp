#pragma once
// The focused widget of a surface. Presses, touches, focus navigation and the run loop's focus
// requests move it here; a text edit that gets the focus is prepared for typing, and the
// compositor's input method follows the focus in and out of text edits.

#include <optional>
#include <span>

#include "event_loop/text_editing/commands.hpp"
#include "event_loop/text_editing/text_input_state.hpp"
#include "input/surface_input.hpp"
#include "widget/record.hpp"

namespace tovik {

// Gives the focus of a surface, whose last paint left `records`, to `widget` (none clears it).
// The caller repaints the surface in full when the change says so: also when a text edit keeps
// the focus, since its caret and selection are reset.
FocusChange set_focus(SurfaceInput& input, std::span<const WidgetRecord> records, std::optional<WidgetIndex> widget);

// Carries a focus change to the text input: activated for a text edit that got the focus (after
// it was deactivated for another edit that had it), deactivated when the focus left text edits.
// True when the focus moved into or out of text edits, which changes the view's focus look.
bool follow_focus(TextInputState& text_input, const FocusChange& change, const MakeTextInput& make);

}  // namespace tovik
