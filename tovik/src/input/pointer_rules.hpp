#pragma once
// The pointer's rules that need no surface: the resize border of a main window and where a
// press lands, the hover repaint and tooltip rules, and the wheel and touchpad scrolling of scroll regions. Positions are physical pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/reactor.hpp"
#include "widget/record.hpp"

namespace tovik {

inline constexpr uint32_t kLeftButton = 0x110;   // evdev BTN_LEFT
inline constexpr uint32_t kRightButton = 0x111;  // evdev BTN_RIGHT
inline constexpr auto kTooltipDelay = std::chrono::milliseconds(600);

// xdg_toplevel.resize_edge values.
enum class ResizeEdge : uint32_t {
    None = 0,
    Top = 1,
    Bottom = 2,
    Left = 4,
    TopLeft = 5,
    BottomLeft = 6,
    Right = 8,
    TopRight = 9,
    BottomRight = 10,
};

// The edge of the 6-logical-pixel border of a window of logical size width × height at `scale`
// under the physical point (x, y).
ResizeEdge resize_edge(float x, float y, uint32_t width, uint32_t height, int32_t scale);

// The resize cursor of an edge; none inside the border.
std::optional<CursorShape> resize_cursor(ResizeEdge edge);

// A surface as the pointer finds it: its logical size at `scale`, its client-side title bar
// (height in logical pixels, 0 for none) with the close box in physical pixels, and whether its
// border resizes it (the main xdg window while it is neither maximized, fullscreen nor tiled).
struct SurfaceFrame {
    uint32_t width = 0, height = 0;
    int32_t scale = 1;
    float title_bar_height = 0.0f;
    Rect close_box{};
    bool resizable = false;
};

// The edge of the resize border under (x, y); None inside it or when the border resizes nothing.
ResizeEdge border_edge(const SurfaceFrame& frame, float x, float y);

// Where a left press at (x, y) lands: the close box, then the resize border, then the rest of
// the title bar, and otherwise the content, which the press reaches.
struct PressSpot {
    enum class Kind : uint8_t { Content, CloseBox, Border, TitleBar };
    Kind kind = Kind::Content;
    ResizeEdge edge = ResizeEdge::None;  // of Border
    bool operator==(const PressSpot&) const = default;
};
PressSpot press_spot(const SurfaceFrame& frame, float x, float y);

// Whether the hover moving from `previous` to `next` (records of the last paint, null for none)
// repaints: a change between two sliders, or between a slider and nothing, does not.
bool hover_repaints(const WidgetRecord* previous, const WidgetRecord* next);

// What a hover change onto `next` does to the tooltips. `armed_for_it`: the pending tooltip
// already names that widget on that surface.
enum class TooltipStep : uint8_t {
    HideAll,      // onto nothing: pending and shown tooltips go
    DropPending,  // onto a widget without tooltip text: a shown tooltip stays
    Keep,         // onto the widget the pending tooltip names
    Arm,          // onto another widget with tooltip text: arm it, hide a shown one
};
TooltipStep tooltip_step(const WidgetRecord* next, bool armed_for_it);

// The factor of a frame's axis values: 10 for a wheel, 1 for everything else.
float axis_factor(std::optional<uint32_t> axis_source);

// The first region in list order (the innermost) whose rectangle holds the point, edges
// included; widget/record's scroll_region_at gives the last one (the outermost).
const ScrollRegion* innermost_region_at(std::span<const ScrollRegion> regions, float x, float y);

// Moves the offset of `region` by an axis step (dx, dy), never below 0 nor past the region's
// reach; a vertical wheel scrolls a horizontal region sideways. False when it stays where it was.
bool scroll_offset_by(std::pair<float, float>& offset, const ScrollRegion& region, float dx, float dy);

}  // namespace tovik
