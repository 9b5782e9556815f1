#include "event_loop/surface_state.hpp"

#include "platform/diag.hpp"
#include "platform/error.hpp"

namespace tovik {

::wl_surface* SurfaceRole::wl_surface() const {
    struct Visitor {
        ::wl_surface* operator()(const Layer& role) const {
            return role.surface ? role.surface->surface().wl() : nullptr;
        }
        ::wl_surface* operator()(const Window& role) const {
            return role.window ? role.window->surface().wl() : nullptr;
        }
        ::wl_surface* operator()(const PendingLayer&) const { return nullptr; }
        ::wl_surface* operator()(const Popup& role) const {
            return role.popup ? role.popup->surface().wl() : nullptr;
        }
        ::wl_surface* operator()(const Lock& role) const {
            return role.surface ? role.surface->surface().wl() : nullptr;
        }
    };
    return std::visit(Visitor{}, kind);
}

::wl_surface* SurfaceRole::created_wl_surface() const {
    ::wl_surface* surface = wl_surface();
    if (!surface) unreachable("surface not yet created");
    return surface;
}

SurfaceState new_surface_state(SurfaceRole role, std::string title, float title_bar_height) {
    return SurfaceState{
        .role = std::move(role),
        .title = std::move(title),
        .title_bar_height = title_bar_height,
        .default_title_bar_height = title_bar_height,
    };
}

}  // namespace tovik
