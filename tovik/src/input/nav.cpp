/*
 * Computes where keyboard focus or list hover goes next from the order and positions of the last
 * paint. Both functions only return the result; applying the new focus, hover and offset is left
 * to the caller.
 */
#include "input/nav.hpp"

#include <algorithm>
#include <cmath>

namespace tovik {

std::optional<WidgetIndex> next_in_focus_order(std::span<const WidgetIndex> order, std::optional<WidgetIndex> focus,
                                               bool backwards) {
    if (order.empty()) return std::nullopt;
    const auto at = focus ? std::ranges::find(order, *focus) : order.end();
    if (at == order.end()) return backwards ? order.back() : order.front();
    const size_t p = static_cast<size_t>(at - order.begin()), n = order.size();
    // Adding n before subtracting keeps the unsigned index from wrapping below 0: from the first
    // of 3, backwards gives (0 + 3 - 1) % 3 = 2.
    return order[backwards ? (p + n - 1) % n : (p + 1) % n];
}

std::optional<ListHover> step_list_hover(const PaintState& paint, std::optional<WidgetIndex> hover, bool up) {
    for (auto region = paint.scroll_regions.rbegin(); region != paint.scroll_regions.rend(); ++region) {
        const auto list = paint.list_item_positions.find(static_cast<WidgetIndex>(region->target));
        // Regions without kept items are passed over, so a plain scroll area does not stop the
        // search.
        if (list == paint.list_item_positions.end() || list->second.empty()) continue;
        const std::vector<ListItemPosition>& items = list->second;
        const auto hovered =
            hover ? std::ranges::find(items, static_cast<uint64_t>(*hover), &ListItemPosition::index) : items.end();
        size_t i = up ? items.size() - 1 : 0;
        if (hovered != items.end()) {
            const size_t at = static_cast<size_t>(hovered - items.begin());
            i = up ? (at == 0 ? 0 : at - 1) : std::min(at + 1, items.size() - 1);
        }
        const ListItemPosition& item = items[i];
        const auto stored = paint.scroll_offsets.find(list->first);
        const auto [ox, oy] = stored == paint.scroll_offsets.end() ? std::pair(0.0f, 0.0f) : stored->second;
        const float viewport = region->rect.height;
        float y = oy;
        // Scrolls only when the item sticks out. With offset 50 and viewport 100, an item at 140
        // of height 30 ends at 170, beyond 150, so the offset becomes 70; an item at 20 makes it
        // 20.
        if (item.top < oy)
            y = item.top;
        else if (item.top + item.height > oy + viewport)
            y = std::fmax(item.top + item.height - viewport, 0.0f);
        return ListHover{static_cast<WidgetIndex>(item.index), list->first, {ox, y}};
    }
    return std::nullopt;
}

}  // namespace tovik
