#pragma once
// What input and editing keep per surface: the focused and hovered widgets, the press with the
// fingers on the surface, and the text-edit state. Widgets are named by their index in the
// surface's last paint.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "input/gesture.hpp"
#include "layout/paint_state.hpp"
#include "widget/record.hpp"

namespace tovik {

// The finger that drives the surface's press, with its last position.
struct PrimaryTouch {
    int32_t id = 0;
    Point position{};
};

struct SurfaceInput {
    std::optional<WidgetIndex> focus{};
    std::optional<WidgetIndex> hover{};
    GestureState gesture{};  // its `pressed` is the surface's press
    std::optional<PrimaryTouch> primary_touch{};
    std::unordered_map<int32_t, Point> touch_points{};  // every other finger on the surface
    TextEditState edits{};
};

}  // namespace tovik
