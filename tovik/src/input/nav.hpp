#pragma once
// Keyboard navigation over a surface's last paint: Tab through the focusable widgets, and Up and
// Down through the items of a scrolled list.

#include <optional>
#include <span>
#include <utility>

#include "layout/paint_state.hpp"
#include "widget/record.hpp"

namespace tovik {

// The widget Tab (or, `backwards`, Shift+Tab) focuses in `order`, wrapping at both ends; from no
// focus, or one outside the order, the first (last). None when the order is empty.
std::optional<WidgetIndex> next_in_focus_order(std::span<const WidgetIndex> order, std::optional<WidgetIndex> focus,
                                               bool backwards);

// Up or Down moving the hover through the list of the last scroll region (searching from the end)
// whose items the paint kept: the item before or after the hovered one, held within the list;
// from no hover, or one outside the list, the last item for Up and the first for Down. The list's
// vertical offset then follows just enough to show the item.
struct ListHover {
    WidgetIndex hover = 0;
    WidgetIndex scroll = 0;  // the scroll whose offset changes
    std::pair<float, float> offset{};
    bool operator==(const ListHover&) const = default;
};
std::optional<ListHover> step_list_hover(const PaintState& paint, std::optional<WidgetIndex> hover, bool up);

}  // namespace tovik
