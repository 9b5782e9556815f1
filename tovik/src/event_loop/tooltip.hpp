#pragma once
// The tooltip's panel: where it goes near the hovered widget and what it shows. Lengths are
// physical pixels of the tooltip's surface, whose scale u multiplies every constant.

#include <cstddef>
#include <string>

#include "render/geometry.hpp"
#include "theme/active.hpp"
#include "widget/element.hpp"

namespace tovik {

inline constexpr std::string_view kTooltipKey = "tovik-tooltip";

// What the placement needs to know. Positions and sizes are logical unless said otherwise.
struct TooltipGeometry {
    float u = 1.0f;           // the tooltip surface's scale, at least 1
    float text_scale = 1.0f;  // the desktop's text-scale factor
    size_t characters = 0;    // Unicode scalar values of the text
    Rect bounds{};            // the widget, physical pixels of its own surface
    float target_scale = 1.0f;                // that surface's scale, at least 1
    float origin_x = 0.0f, origin_y = 0.0f;   // that surface's position on the output
    float main_width = 0.0f, main_height = 0.0f;  // the main surface
};

// The panel's estimated size and its top left corner, physical pixels of the output-wide
// tooltip surface: centred over the widget, below it when there is no room above, always kept
// off the surface edges by a margin.
Rect tooltip_frame(const TooltipGeometry& geometry);

// The estimated panel size alone (the frame's width and height).
std::pair<float, float> tooltip_size(float u, float text_scale, size_t characters);

// A stack holding the panel at (x, y): the text in "bg-page" on "text-primary" at 0.95 alpha.
Element tooltip_content(std::string text, float x, float y, float u, const Palette& palette);

}  // namespace tovik
