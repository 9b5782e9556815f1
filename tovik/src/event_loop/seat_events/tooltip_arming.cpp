/*
 * Keeps the pending and the shown tooltip in step with the hover: tooltip_step picks the action,
 * and the state is changed here.
 */
#include "event_loop/seat_events/tooltip_arming.hpp"

#include "input/pointer_rules.hpp"

namespace tovik {

void clear_tooltips(InputContext& input) {
    InputState& state = input.state;
    state.pending_tooltip.reset();
    // Only a shown tooltip is part of the overlays, so dropping a pending one needs no rebuild.
    if (state.shown_tooltip) {
        state.shown_tooltip.reset();
        input.loop.rebuild_overlays();
    }
}

void arm_tooltip(InputContext& input, SurfaceTarget target, const WidgetRecord* hovered) {
    std::optional<PendingTooltip>& pending = input.state.pending_tooltip;
    const bool armed_for_it = hovered && pending && pending->target == target && pending->widget_index == hovered->index;
    switch (tooltip_step(hovered, armed_for_it)) {
    case TooltipStep::HideAll: clear_tooltips(input); break;
    case TooltipStep::DropPending: pending.reset(); break;
    case TooltipStep::Keep: break;
    case TooltipStep::Arm:
        // `pending` refers to the optional that clear_tooltips empties, so the new value must be
        // stored after the call.
        clear_tooltips(input);
        pending = PendingTooltip{.text = *hovered->tooltip,
                                 .target = target,
                                 .deadline = platform::Clock::now() + kTooltipDelay,
                                 .widget_index = hovered->index,
                                 .bounds = hovered->bounds};
        break;
    }
}

}  // namespace tovik
