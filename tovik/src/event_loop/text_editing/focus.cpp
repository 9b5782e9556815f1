#include "event_loop/text_editing/focus.hpp"

namespace tovik {

FocusChange set_focus(SurfaceInput& input, std::span<const WidgetRecord>, std::optional<WidgetIndex> widget) {
    // A focus that stays where it is changes nothing shown: the press alone repaints, in part.
    const bool moved = input.focus != widget;
    input.focus = widget;
    return {.repaint_full = moved};
}

}  // namespace tovik
