/*
 * Passes a widget's activation to the loop as a queued message or a window action, and finds the
 * focused record that can be activated.
 */
#include "event_loop/seat_events/activation_delivery.hpp"

#include <utility>
#include <variant>

namespace tovik {

void carry_out_activation(LoopRequests& loop, std::optional<Activation> activation) {
    if (!activation) return;
    if (Msg* message = std::get_if<Msg>(&*activation))
        loop.post(std::move(*message));
    else
        loop.window_action(std::get<WindowControlKind>(*activation));
}

const WidgetRecord* activatable_focus(const SurfaceState& surface) {
    if (!surface.input.focus) return nullptr;
    // The lookup can yield null, which is tested before activatable reads the record.
    const WidgetRecord* record = record_by_index(surface.paint.records, *surface.input.focus);
    return record && activatable(*record) ? record : nullptr;
}

}  // namespace tovik
