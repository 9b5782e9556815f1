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

void promote_pending_tooltip(AppData& app_data) {
    std::optional<PendingTooltip>& pending = app_data.input.pending_tooltip;
    if (!pending || platform::Clock::now() < pending->deadline) return;
    app_data.input.shown_tooltip = ShownTooltip{std::move(pending->text), pending->target, pending->bounds};
    pending.reset();
    app_data.cache.overlays_dirty = true;
    app_data.surfaces.main.redraw.mark_full();
}

// The toolkit makes no overlay surface or subsurface: these steps have nothing to do.

void reconcile_overlays(AppData&) {}

std::optional<OverlaySpec> tooltip_overlay(const AppData&) { return std::nullopt; }

void destroy_stale_subsurfaces(AppData&) {}

}  // namespace tovik
