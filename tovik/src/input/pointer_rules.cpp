/*
 * Decides what a pointer position means for a surface: the resize edge and its cursor, the spot a
 * press lands on, the effect of a hover change, and how far a region scrolls. The functions keep
 * no state; scroll_offset_by alone changes something, the offset passed to it.
 */
#include "input/pointer_rules.hpp"

#include <algorithm>
#include <cmath>

namespace tovik {

// The point is in physical pixels, the size in logical ones, so size and the 6 pixel border are
// scaled. At scale 2 and width 100, x below 12 is left and x above 188 is right. Corners are
// tested before sides.
ResizeEdge resize_edge(float x, float y, uint32_t width, uint32_t height, int32_t scale) {
    const float s = static_cast<float>(std::max(scale, 1));
    const float m = 6.0f * s;
    const float w = static_cast<float>(width) * s, h = static_cast<float>(height) * s;
    const bool left = x < m, right = x > w - m;
    if (y < m && (left || right)) return left ? ResizeEdge::TopLeft : ResizeEdge::TopRight;
    if (y > h - m) {
        if (left) return ResizeEdge::BottomLeft;
        if (right) return ResizeEdge::BottomRight;
        // On a surface lower than two borders a point can lie in both the top and bottom one; top
        // wins, as left does over right.
        return y < m ? ResizeEdge::Top : ResizeEdge::Bottom;
    }
    if (y < m) return ResizeEdge::Top;
    if (left) return ResizeEdge::Left;
    if (right) return ResizeEdge::Right;
    return ResizeEdge::None;
}

std::optional<CursorShape> resize_cursor(ResizeEdge edge) {
    switch (edge) {
    case ResizeEdge::None: return std::nullopt;
    case ResizeEdge::Top: return CursorShape::NResize;
    case ResizeEdge::Bottom: return CursorShape::SResize;
    case ResizeEdge::Left: return CursorShape::WResize;
    case ResizeEdge::Right: return CursorShape::EResize;
    case ResizeEdge::TopLeft: return CursorShape::NwResize;
    case ResizeEdge::TopRight: return CursorShape::NeResize;
    case ResizeEdge::BottomLeft: return CursorShape::SwResize;
    case ResizeEdge::BottomRight: return CursorShape::SeResize;
    }
    // Reached only by a value outside the enumerators.
    return std::nullopt;
}

ResizeEdge border_edge(const SurfaceFrame& frame, float x, float y) {
    return frame.resizable ? resize_edge(x, y, frame.width, frame.height, frame.scale) : ResizeEdge::None;
}

PressSpot press_spot(const SurfaceFrame& frame, float x, float y) {
    const float band = static_cast<float>(std::max(frame.scale, 1)) * frame.title_bar_height;
    const bool in_band = band > 0.0f && y < band;
    // The order settles overlaps: the close box wins over the border, and the border over the
    // title bar, so the bar's upper rim still resizes.
    if (in_band && contains(frame.close_box, x, y)) return {PressSpot::Kind::CloseBox};
    if (const ResizeEdge edge = border_edge(frame, x, y); edge != ResizeEdge::None)
        return {PressSpot::Kind::Border, edge};
    return {in_band ? PressSpot::Kind::TitleBar : PressSpot::Kind::Content};
}

// Moving between a slider and empty space needs no repaint; entering or leaving any other widget
// does.
bool hover_repaints(const WidgetRecord* previous, const WidgetRecord* next) {
    auto non_slider = [](const WidgetRecord* record) {
        return record && !std::holds_alternative<WidgetKind::Slider>(record->kind);
    };
    return non_slider(previous) || non_slider(next);
}

TooltipStep tooltip_step(const WidgetRecord* next, bool armed_for_it) {
    if (!next) return TooltipStep::HideAll;
    if (!next->tooltip) return TooltipStep::DropPending;
    return armed_for_it ? TooltipStep::Keep : TooltipStep::Arm;
}

float axis_factor(std::optional<uint32_t> axis_source) {
    return axis_source == 0u ? 10.0f : 1.0f;  // wl_pointer.axis_source.wheel
}

const ScrollRegion* innermost_region_at(std::span<const ScrollRegion> regions, float x, float y) {
    // The first match is the innermost only because the regions come innermost first. The result
    // points into the caller's span.
    for (const ScrollRegion& region : regions)
        if (contains(region.rect, x, y)) return &region;
    return nullptr;
}

bool scroll_offset_by(std::pair<float, float>& offset, const ScrollRegion& region, float dx, float dy) {
    const std::pair<float, float> was = offset;
    auto& [x, y] = offset;
    const auto [most_x, most_y] = region.reach;
    // An offset already past the reach (the content shrank) is left to the next paint to hold.
    const auto step = [](float& at, float by, float most) { at = std::fmax(std::fmin(at + by, std::fmax(most, at)), 0.0f); };
    switch (region.axis) {
    case ScrollAxis::Vertical: step(y, dy, most_y); break;
    // Adding dy lets an ordinary vertical wheel move a horizontal region.
    case ScrollAxis::Horizontal: step(x, dx + dy, most_x); break;
    case ScrollAxis::Both:
        step(x, dx, most_x);
        step(y, dy, most_y);
        break;
    }
    // False when the region already stood at its end, so the caller can tell that nothing moved.
    return offset != was;
}

}  // namespace tovik
