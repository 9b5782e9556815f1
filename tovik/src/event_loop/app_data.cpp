#include "event_loop/app_data.hpp"

#include "platform/diag.hpp"

namespace tovik {

const SurfaceState& AppData::surface(SurfaceTarget target) const {
    std::optional<OverlayId> id = target.overlay_id();
    if (!id) return main_surface;
    auto it = overlay_surfaces.find(*id);
    if (it == overlay_surfaces.end()) fatal("surface(): overlay not registered");
    return it->second;
}

SurfaceState& AppData::surface_mut(SurfaceTarget target) {
    std::optional<OverlayId> id = target.overlay_id();
    if (!id) return main_surface;
    auto it = overlay_surfaces.find(*id);
    if (it == overlay_surfaces.end()) fatal("surface_mut(): overlay not registered");
    return it->second;
}

std::optional<SurfaceTarget> surface_for_wl_surface(const AppData& app_data,
                                                    const wl_surface* surface) {
    if (!surface) return std::nullopt;
    if (app_data.main_surface.role.wl_surface() == surface) return SurfaceTarget::main();
    for (const auto& [id, state] : app_data.overlay_surfaces) {
        if (state.role.wl_surface() == surface) return SurfaceTarget::overlay(id);
    }
    return std::nullopt;
}

OutputSurface* output_surface_for_wl_surface(AppData& app_data, const wl_surface* surface) {
    if (!surface) return nullptr;
    for (OutputSurface& output : app_data.output_surfaces) {
        if (output.state.role.wl_surface() == surface) return &output;
    }
    return nullptr;
}

}  // namespace tovik
