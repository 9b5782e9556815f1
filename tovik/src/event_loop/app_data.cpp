/*
 * Finds a surface's state, starting either from the toolkit's own target or from the wl_surface
 * pointer of a Wayland event. A target must name the main surface or a registered overlay, whereas
 * a wl_surface nobody here owns is an ordinary miss. Surfaces in `locks` have no SurfaceTarget, so
 * only output_surface_for_wl_surface finds them.
 */
#include "event_loop/app_data.hpp"

#include "platform/diag.hpp"
#include "platform/error.hpp"

namespace tovik {

const SurfaceState& Surfaces::surface(SurfaceTarget target) const {
    std::optional<OverlayId> id = target.overlay_id();
    if (!id) return main;
    auto it = overlays.find(*id);
    invariant(it != overlays.end(), "surface(): overlay not registered");
    return it->second;
}

SurfaceState& Surfaces::surface_mut(SurfaceTarget target) {
    std::optional<OverlayId> id = target.overlay_id();
    if (!id) return main;
    auto it = overlays.find(*id);
    invariant(it != overlays.end(), "surface_mut(): overlay not registered");
    return it->second;
}

std::optional<SurfaceTarget> surface_for_wl_surface(const Surfaces& surfaces, const wl_surface* surface) {
    // Null is answered first, so it can never match a role whose own wl_surface() is null.
    if (!surface) return std::nullopt;
    if (surfaces.main.role.wl_surface() == surface) return SurfaceTarget::main();
    for (const auto& [id, state] : surfaces.overlays) {
        if (state.role.wl_surface() == surface) return SurfaceTarget::overlay(id);
    }
    return std::nullopt;
}

OutputSurface* output_surface_for_wl_surface(Surfaces& surfaces, const wl_surface* surface) {
    if (!surface) return nullptr;
    for (OutputSurface& output : surfaces.locks) {
        if (output.state.role.wl_surface() == surface) return &output;
    }
    return nullptr;
}

}  // namespace tovik
