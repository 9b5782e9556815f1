#include "event_loop/overlays_reconcile.hpp"

namespace tovik {

void close_overlay(AppData& app_data, OverlayId id) {
    app_data.surfaces.overlays.erase(id);
    SurfaceTarget closed = SurfaceTarget::overlay(id);
    if (app_data.pointer_target == closed) app_data.pointer_target = SurfaceTarget::main();
    if (app_data.keyboard_focus == closed) app_data.keyboard_focus = SurfaceTarget::main();
}

}  // namespace tovik

namespace tovik {

// The toolkit makes no overlay surface, tooltip or subsurface: these steps have nothing to do.
void promote_pending_tooltip(AppData&) {}

void reconcile_overlays(AppData&) {}

std::optional<OverlaySpec> tooltip_overlay(const AppData&) { return std::nullopt; }

void destroy_stale_subsurfaces(AppData&) {}

}  // namespace tovik
