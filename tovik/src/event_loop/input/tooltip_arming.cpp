/*
 * Keeps one pending tooltip with a deadline and one shown tooltip in the shared input state. A
 * hover change is judged by tooltip_step, whose answer clears both, drops the pending one, leaves
 * things alone or starts a new countdown.
 */
#include "event_loop/input/tooltip_arming.hpp"

#include "event_loop/loop_requests.hpp"
#include "input/pointer_rules.hpp"

namespace tovik {

void clear_tooltips(AppData& app_data) {
    app_data.input.pending_tooltip.reset();
    if (app_data.input.shown_tooltip) {
        app_data.input.shown_tooltip.reset();
        LoopRequests(app_data).rebuild_overlays();
    }
}

void arm_tooltip(AppData& app_data, SurfaceTarget target, const WidgetRecord* hovered) {
    std::optional<PendingTooltip>& pending = app_data.input.pending_tooltip;
    // A match needs the same surface as well as the same index; either one changing counts as
    // another widget.
    const bool armed_for_it = hovered && pending && pending->target == target && pending->widget_index == hovered->index;
    switch (tooltip_step(hovered, armed_for_it)) {
    case TooltipStep::HideAll: clear_tooltips(app_data); break;
    case TooltipStep::DropPending: pending.reset(); break;
    case TooltipStep::Keep: break;
    case TooltipStep::Arm:
        clear_tooltips(app_data);
        // Arm needs a hovered widget with a tooltip text, since both are dereferenced here.
        pending = PendingTooltip{.text = *hovered->tooltip,
                                 .target = target,
                                 .deadline = platform::Clock::now() + kTooltipDelay,
                                 .widget_index = hovered->index,
                                 .bounds = hovered->bounds};
        break;
    }
}

}  // namespace tovik
