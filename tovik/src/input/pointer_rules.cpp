#include "input/pointer_rules.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

namespace tovik {

bool register_click(LastClick& last, platform::TimePoint now, float x, float y) {
    if (last.time && last.position) {
        const auto elapsed = std::max(now - *last.time, platform::Clock::duration::zero());
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        const float distance = std::hypot(x - last.position->first, y - last.position->second);
        if (millis <= 400 && distance <= 6.0f) {
            last = {};
            return true;
        }
    }
    last = {now, std::pair(x, y)};
    return false;
}

ResizeEdge resize_edge(float x, float y, uint32_t width, uint32_t height, int32_t scale) {
    const float s = static_cast<float>(std::max(scale, 1));
    const float m = 6.0f * s;
    const float w = static_cast<float>(width) * s, h = static_cast<float>(height) * s;
    const bool left = x < m, right = x > w - m;
    if (y < m && (left || right)) return left ? ResizeEdge::TopLeft : ResizeEdge::TopRight;
    if (y > h - m) {
        if (left) return ResizeEdge::BottomLeft;
        if (right) return ResizeEdge::BottomRight;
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
    return std::nullopt;
}

uint32_t cursor_shape_wire(CursorShape shape) {
    // Every version numbers the shapes up to zoom_out alike; the later ones the toolkit does not
    // name, and the marker past the end is no shape.
    const auto value = static_cast<uint32_t>(shape);
    return value <= static_cast<uint32_t>(CursorShape::ZoomOut) ? value + 1 : 1;
}

namespace {

// Up to three names, the unused ones empty.
struct CursorNames {
    std::string_view names[3];
};

// In the order of CursorShape.
constexpr CursorNames kCursorNames[] = {
    {{"default", "left_ptr"}},
    {{"context-menu", "left_ptr"}},
    {{"help", "question_arrow", "left_ptr_help"}},
    {{"pointer", "hand2", "hand1"}},
    {{"progress", "left_ptr_watch"}},
    {{"wait", "watch"}},
    {{"cell", "plus"}},
    {{"crosshair", "cross"}},
    {{"text", "xterm"}},
    {{"vertical-text", "text", "xterm"}},
    {{"alias", "dnd-link"}},
    {{"copy", "dnd-copy"}},
    {{"move", "dnd-move", "fleur"}},
    {{"no-drop", "dnd-none", "crossed_circle"}},
    {{"not-allowed", "crossed_circle"}},
    {{"grab", "openhand", "hand1"}},
    {{"grabbing", "closedhand", "fleur"}},
    {{"e-resize", "right_side"}},
    {{"n-resize", "top_side"}},
    {{"ne-resize", "top_right_corner"}},
    {{"nw-resize", "top_left_corner"}},
    {{"s-resize", "bottom_side"}},
    {{"se-resize", "bottom_right_corner"}},
    {{"sw-resize", "bottom_left_corner"}},
    {{"w-resize", "left_side"}},
    {{"ew-resize", "sb_h_double_arrow", "h_double_arrow"}},
    {{"ns-resize", "sb_v_double_arrow", "v_double_arrow"}},
    {{"nesw-resize", "fd_double_arrow"}},
    {{"nwse-resize", "bd_double_arrow"}},
    {{"col-resize", "sb_h_double_arrow", "h_double_arrow"}},
    {{"row-resize", "sb_v_double_arrow", "v_double_arrow"}},
    {{"all-scroll", "fleur"}},
    {{"zoom-in"}},
    {{"zoom-out"}},
};
static_assert(std::size(kCursorNames) == static_cast<size_t>(CursorShape::ZoomOut) + 1);

}  // namespace

std::span<const std::string_view> cursor_names(CursorShape shape) {
    const auto index = static_cast<size_t>(shape);
    const CursorNames& entry = kCursorNames[index < std::size(kCursorNames) ? index : 0];
    const auto used = std::ranges::find(entry.names, std::string_view()) - std::begin(entry.names);
    return std::span(entry.names, static_cast<size_t>(used));
}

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
    for (const ScrollRegion& region : regions)
        if (contains(region.rect, x, y)) return &region;
    return nullptr;
}

void scroll_offset_by(std::pair<float, float>& offset, ScrollAxis axis, float dx, float dy) {
    auto& [x, y] = offset;
    switch (axis) {
    case ScrollAxis::Vertical: y = std::max(y + dy, 0.0f); break;
    case ScrollAxis::Horizontal: x = std::max(x + dx + dy, 0.0f); break;
    case ScrollAxis::Both:
        x = std::max(x + dx, 0.0f);
        y = std::max(y + dy, 0.0f);
        break;
    }
}

}  // namespace tovik
