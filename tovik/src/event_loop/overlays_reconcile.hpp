#pragma once
// Overlays: the surfaces shown over the main surface. The loop calls the per-turn steps below.

#include <optional>

#include "event_loop/app_data.hpp"

namespace tovik {

// Forgets an overlay the compositor closed; the pointer and keyboard targets that named it go to
// the main surface. An overlay the application still wants is made again at the next
// reconciliation.
void close_overlay(AppData& app_data, OverlayId id);

// Shows the pending tooltip once its delay has passed.
void promote_pending_tooltip(AppData& app_data);

// Makes the overlay surfaces match the cached overlay list.
void reconcile_overlays(AppData& app_data);

// The overlay of the tooltip on screen; none while no tooltip is shown.
std::optional<OverlaySpec> tooltip_overlay(const AppData& app_data);

// Destroys the subsurfaces no longer wanted, after the turn's drawing.
void destroy_stale_subsurfaces(AppData& app_data);

}  // namespace tovik
