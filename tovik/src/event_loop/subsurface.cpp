/*
 * Removes every subsurface at once and then commits the surfaces they hung from.
 * destroy_stale_subsurfaces looks up each parent through subsurface_parent_info and gathers them
 * in a list without repeats through subsurface_parent_entry. Until the main surface is configured,
 * the records stay untouched.
 */
#include "event_loop/subsurface.hpp"

#include <algorithm>

#include "egl_context.hpp"
#include "event_loop/configure.hpp"

namespace tovik {

std::optional<SubsurfaceParentInfo> subsurface_parent_info(const AppData& app_data, SurfaceTarget target) {
    const SurfaceState* surface = &app_data.surfaces.main;
    if (std::optional<OverlayId> id = target.overlay_id()) {
        auto it = app_data.surfaces.overlays.find(*id);
        if (it == app_data.surfaces.overlays.end()) return std::nullopt;
        surface = &it->second;
    }
    wl_surface* wl = surface->role.wl_surface();
    // A caller that gets a value can rely on a non-null wl_surface and a size above zero.
    if (!surface->redraw.configured || surface->width == 0 || surface->height == 0 || !wl) return std::nullopt;
    const PhysicalSize size = physical_size(surface->width, surface->height, surface->buffer_scale);
    return SubsurfaceParentInfo{wl, size.width, size.height, std::max(surface->buffer_scale, 1)};
}

SubsurfaceParent& subsurface_parent_entry(std::vector<SubsurfaceParent>& list, SurfaceTarget target,
                                          wl_surface* surface) {
    auto it = std::ranges::find(list, target, &SubsurfaceParent::target);
    // For a target already listed, `surface` is ignored and the first entry stands.
    if (it != list.end()) return *it;
    return list.emplace_back(SubsurfaceParent{target, surface});
}

void destroy_stale_subsurfaces(AppData& app_data) {
    auto& subsurfaces = app_data.surfaces.subsurfaces;
    if (!app_data.globals.subcompositor || !app_data.surfaces.main.redraw.configured || subsurfaces.empty()) return;
    std::vector<SubsurfaceParent> parents;
    for (auto it = subsurfaces.begin(); it != subsurfaces.end(); it = subsurfaces.erase(it)) {
        Subsurface& record = it->second;
        // The EGL surface lives on the wl_surface, which lives under the wl_subsurface.
        record.target.egl_surface.reset();
        record.subsurface.reset();
        record.surface.reset();
        record.target = {};
        // A parent that is gone or not drawable is skipped, but its subsurface record is still
        // erased by the loop.
        if (std::optional<SubsurfaceParentInfo> parent = subsurface_parent_info(app_data, record.parent))
            subsurface_parent_entry(parents, record.parent, parent->surface);
    }
    // Committed after the loop, once for each parent: three subsurfaces on the main surface lead
    // to one commit, with all three already removed.
    for (const SubsurfaceParent& parent : parents) wl_surface_commit(parent.surface);
}

}  // namespace tovik
