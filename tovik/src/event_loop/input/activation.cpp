/*
 * Carries out what an activated widget asks for: a message is queued through LoopRequests, while a
 * window control acts on the main surface's toplevel or sets the exit flag.
 */
#include "event_loop/input/activation.hpp"

#include <variant>

#include "event_loop/loop_requests.hpp"

namespace tovik {

void carry_out_activation(AppData& app_data, std::optional<Activation> activation) {
    if (!activation) return;
    if (Msg* message = std::get_if<Msg>(&*activation))
        LoopRequests(app_data).post(std::move(*message));
    else
        carry_out_window_action(app_data, std::get<WindowControlKind>(*activation));
}

void carry_out_window_action(AppData& app_data, WindowControlKind action) {
    // Handled before the role is looked at, so closing works for a main surface without an xdg
    // window, where the other actions return without effect.
    if (action == WindowControlKind::Close) {
        app_data.exit_requested = true;
        return;
    }
    const auto* window = std::get_if<SurfaceRole::Window>(&app_data.surfaces.main.role.kind);
    if (!window || !window->window) return;
    xdg_toplevel* toplevel = window->window->toplevel();
    switch (action) {
    case WindowControlKind::Minimize: xdg_toplevel_set_minimized(toplevel); break;
    case WindowControlKind::Maximize: xdg_toplevel_set_maximized(toplevel); break;
    case WindowControlKind::Restore: xdg_toplevel_unset_maximized(toplevel); break;
    case WindowControlKind::Close: break;
    }
}

const WidgetRecord* activatable_focus(const SurfaceState& surface) {
    if (!surface.input.focus) return nullptr;
    // The focus is kept as an index, so a focused widget missing from the current records gives
    // null here.
    const WidgetRecord* record = record_by_index(surface.paint.records, *surface.input.focus);
    return record && activatable(*record) ? record : nullptr;
}

}  // namespace tovik
