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
#include <span>
#include <unordered_map>
#include <vector>

#include "canvas.hpp"
#include "draw/text_edit.hpp"
#include "layout/paint_state.hpp"
#include "theme/snapshot.hpp"
#include "widget/element.hpp"
#include "widget/look.hpp"
#include "widget/record.hpp"

namespace tovik {

// The state of one paint of one surface: what it is painted with, the state it keeps from the
// last paint, and the lists it builds.
struct PaintContext {
    const ThemeSnapshot& theme;
    WidgetStates states;
    const TextEditState& edits;
    const Preedit* preedit = nullptr;  // shown in the focused text edit
    // The last paint's state: its records (for Element::Anchored), the scroll offsets, which the
    // pass holds within their content, and the scroll layers, which scrolls take over.
    PaintState& kept;
    std::vector<WidgetRecord> records{};
    std::vector<ScrollRegion> scroll_regions{};
    std::vector<A11yItem> a11y_items{};
    std::vector<DrawnLook> looks{};
    LookHolds look_holds{};
    std::unordered_map<WidgetIndex, KeptLayer> painted_layers{};
    std::unordered_map<WidgetIndex, std::vector<ListItemPosition>> list_item_positions{};
    uint32_t layer_depth = 0;  // the sum of the layers of the panels being painted
    std::optional<Rect> caret{};  // of the focused text edit, in the canvas's pixels
};

// A new pass over `kept`, showing `states`, the carets of `edits` and the input method's
// `preedit` in the focused text edit, painted with `theme`. The pass refers to them until
// end_paint_pass.
PaintContext begin_paint_pass(PaintState& kept, const ThemeSnapshot& theme, WidgetStates states,
                              const TextEditState& edits, const Preedit* preedit = nullptr);

// Lays out and paints `element` in `rect`, numbering its widgets from `first_index`; returns the
// index after the subtree's last widget.
WidgetIndex draw_layout_tree(const Element& element, Canvas& canvas, Rect rect, PaintContext& context,
                             WidgetIndex first_index);

// Hands the new lists to the kept state, whose painted states become the pass's; the layers of
// scrolls the pass did not paint are dropped.
void end_paint_pass(PaintState& kept, PaintContext&& context);

// After a paint that left `records`: keeps each unconfirmed text being edited whose record shows
// the same text, and drops the others, whose view took over.
void settle_edit_buffers(TextEditState& edits, std::span<const WidgetRecord> records);

}  // namespace tovik
