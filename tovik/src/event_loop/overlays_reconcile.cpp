#include "event_loop/overlays_reconcile.hpp"

namespace tovik {

void close_overlay(AppData& app_data, OverlayId id) {
    app_data.overlay_surfaces.erase(id);
    SurfaceTarget closed = SurfaceTarget::overlay(id);
    if (app_data.pointer_target == closed) app_data.pointer_target = SurfaceTarget::main();
    if (app_data.keyboard_focus == closed) app_data.keyboard_focus = SurfaceTarget::main();
    // Touch points on the overlay, and a pending or shown tooltip over it, are dropped here
    // (come with input and overlays).
}

}  // namespace tovik

namespace tovik {

// Tooltips, overlay surfaces and subsurfaces come with the overlays; until then no overlay is
// made and these steps have nothing to do.
void promote_pending_tooltip(AppData&) {}

void reconcile_overlays(AppData&) {}

std::optional<OverlaySpec> tooltip_overlay(const AppData&) { return std::nullopt; }

void destroy_stale_subsurfaces(AppData&) {}

}  // namespace tovik
