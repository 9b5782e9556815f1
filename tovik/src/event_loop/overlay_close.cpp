#include "event_loop/overlay_close.hpp"

#include "event_loop/loop_requests.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/seat_events/key_routing.hpp"

namespace tovik {

void close_overlay(AppData& app_data, OverlayId id) {
    auto it = app_data.surfaces.overlays.find(id);
    if (it != app_data.surfaces.overlays.end()) {
        if (const std::optional<PopupRequest>& popup = it->second.placement.popup)
            app_data.overlay_history.dismissed.insert_or_assign(id, *popup);
        // Its events may still wait to be dispatched.
        app_data.surfaces.retire(std::move(it->second));
        app_data.surfaces.overlays.erase(it);
    }
    retarget_gone_overlays(app_data);
    const SurfaceTarget closed = SurfaceTarget::overlay(id);
    InputState& input = app_data.input;
    if (input.pending_tooltip && input.pending_tooltip->target == closed) input.pending_tooltip.reset();
    if (input.shown_tooltip && input.shown_tooltip->target == closed) {
        input.shown_tooltip.reset();
        LoopRequests(app_data).rebuild_overlays();
    }
}

void retarget_gone_overlays(AppData& app_data) {
    const auto gone = [&](SurfaceTarget target) {
        const std::optional<OverlayId> id = target.overlay_id();
        return id && !app_data.surfaces.overlays.contains(*id);
    };
    const auto gone_or_none = [&](const std::optional<SurfaceTarget>& target) { return target && gone(*target); };
    for (SeatInput& seat : app_data.input.seats) {
        // The pointer and the fingers on it are on no surface until the next enter or down; the
        // compositor moves the keyboard to the window below.
        PointerInput& pointer = seat.pointer;
        if (gone_or_none(pointer.surface)) pointer.surface.reset();
        if (pointer.press && gone(pointer.press->surface)) pointer.press.reset();
        std::erase_if(seat.touch.fingers, [&](const auto& finger) { return gone(finger.second.surface); });
        if (gone(seat.keyboard.surface)) seat.keyboard.surface = SurfaceTarget::main();
        if (seat.keyboard.held_key && gone(seat.keyboard.held_key->target)) {
            InputContext input = input_context(app_data, &seat);
            cancel_key_repeat(input);
        }
    }
    // The compositor destroys a gone surface's frame callbacks without a done event.
    std::erase_if(app_data.frame_callbacks, [&](const FrameCallback& entry) { return gone(entry.target); });
}

}  // namespace tovik
