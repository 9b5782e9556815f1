#pragma once
// The layout-and-paint walk: one recursive pass that lays an element tree out and paints it at
// the same time. There is no layout tree: each container measures its children
// (layout/measure.hpp), places them, and walks into each with its rectangle at once. Leaves go to
// the leaf painters (draw/widgets.hpp) and leave their widget records and accessible items
// behind; scroll viewports and fade layers paint their content into an offscreen canvas and
// composite it.
//
// A paint of a surface runs begin_paint_pass, draw_layout_tree on the root with first index 0,
// and end_paint_pass. Coordinates are canvas pixels; min and max ignore a NaN operand.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "event_loop/surface_state.hpp"
#include "render/render.hpp"
#include "widget/element.hpp"
#include "widget/record.hpp"

namespace tovik {

// The state of one paint of one surface. The five maps belong to the surface and are lent to
// the pass.
struct PaintContext {
    std::optional<WidgetIndex> focus{};
    std::optional<WidgetIndex> hover{};
    std::optional<WidgetIndex> press{};
    std::vector<WidgetRecord> records{};
    std::vector<ScrollRegion> scroll_regions{};
    std::vector<WidgetRecord> previous_records{};  // the last paint's, for Element::Anchored
    std::vector<A11yItem> a11y_items{};
    std::unordered_map<WidgetIndex, size_t> cursors{};
    std::unordered_map<WidgetIndex, size_t> selection_anchors{};
    std::unordered_map<WidgetIndex, std::pair<float, float>> scroll_offsets{};
    // The last paint's scroll layers; a scroll takes its own out and puts it into
    // `painted_layers`, so the layers of scrolls that were not painted are dropped at the end.
    std::unordered_map<WidgetIndex, Canvas> layer_cache{};
    std::unordered_map<WidgetIndex, Canvas> painted_layers{};
    std::unordered_map<WidgetIndex, std::vector<ListItemPosition>> list_item_positions{};
    uint32_t layer_depth = 0;  // the sum of the layers of the panels being painted
    bool debug_layout = false;
};

// Lends the surface's per-widget maps to a new pass (leaving empty ones behind) and copies its
// record list as the previous records.
PaintContext begin_paint_pass(SurfaceState& surface, std::optional<WidgetIndex> focus, std::optional<WidgetIndex> hover,
                              std::optional<WidgetIndex> press, bool debug_layout);

// Lays out and paints `element` in `rect`, numbering its widgets from `first_index`; returns the
// index after the subtree's last widget.
WidgetIndex draw_layout_tree(const Element& element, Canvas& canvas, Rect rect, PaintContext& context,
                             WidgetIndex first_index);

// Hands the new lists and the maps back to the surface; the painted focus, hover and press take
// the values the pass was made with.
void end_paint_pass(SurfaceState& surface, PaintContext&& context);

}  // namespace tovik
