#include "event_loop/overlay_close.hpp"

#include "event_loop/input/key_routing.hpp"
#include "event_loop/loop_requests.hpp"
#include "event_loop/seat_input.hpp"

namespace tovik {

void close_overlay(AppData& app_data, OverlayId id) {
    auto it = app_data.surfaces.overlays.find(id);
    if (it != app_data.surfaces.overlays.end()) {
        if (const std::optional<PopupRequest>& popup = it->second.placement.popup)
            app_data.overlay_history.dismissed.insert_or_assign(id, *popup);
        app_data.surfaces.overlays.erase(it);
    }
    retarget_gone_overlays(app_data);
    const SurfaceTarget closed = SurfaceTarget::overlay(id);
    PointerInput& pointer = app_data.input.pointer;
    if (pointer.pending_tooltip && pointer.pending_tooltip->target == closed) pointer.pending_tooltip.reset();
    if (pointer.shown_tooltip && pointer.shown_tooltip->target == closed) {
        pointer.shown_tooltip.reset();
        LoopRequests(app_data).rebuild_overlays();
    }
}

void retarget_gone_overlays(AppData& app_data) {
    const auto gone = [&](SurfaceTarget target) {
        const std::optional<OverlayId> id = target.overlay_id();
        return id && !app_data.surfaces.overlays.contains(*id);
    };
    InputState& state = app_data.input;
    if (gone(state.pointer_target)) state.pointer_target = SurfaceTarget::main();
    if (gone(state.keyboard_focus)) state.keyboard_focus = SurfaceTarget::main();
    for (auto& [finger, target] : state.pointer.touch_targets) {
        if (gone(target)) target = SurfaceTarget::main();
    }
    if (state.keys.held_key && gone(state.keys.held_key->target)) {
        InputContext input = input_context(app_data);
        cancel_key_repeat(input);
    }
    // The compositor destroys a gone surface's frame callbacks without a done event.
    std::erase_if(app_data.frame_callbacks, [&](const FrameCallback& entry) { return gone(entry.target); });
}

}  // namespace tovik
