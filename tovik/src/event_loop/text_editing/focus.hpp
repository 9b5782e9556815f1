#pragma once
// The focused widget of a surface. Presses, touches, focus navigation and the run loop's focus
// requests move it here; what the surface must do about it is left to the caller.

#include <optional>
#include <span>

#include "input/surface_input.hpp"
#include "widget/record.hpp"

namespace tovik {

// What a focus change asks of its surface.
struct FocusChange {
    bool repaint_full = false;
};

// Gives the focus of a surface, whose last paint left `records`, to `widget` (none clears it); a
// focus that moved repaints the surface in full.
FocusChange set_focus(SurfaceInput& input, std::span<const WidgetRecord> records, std::optional<WidgetIndex> widget);

}  // namespace tovik
