#pragma once
// What input and editing keep per surface, as a user sees it once whichever device acts: the
// focused and hovered widgets, the widgets shown pressed, and the text-edit state. A press itself
// is its pointer's or finger's (event_loop/seat_events/input_state.hpp); the surface only shows
// the widget each one holds. Widgets are named by their index in the surface's last paint.

#include <optional>
#include <vector>

#include "layout/paint_state.hpp"
#include "widget/record.hpp"

namespace tovik {

struct SurfaceInput {
    std::optional<WidgetIndex> focus{};
    std::optional<WidgetIndex> hover{};
    std::vector<WidgetIndex> pressed{};  // the widget of each press held on the surface
    TextEditState edits{};
};

}  // namespace tovik
