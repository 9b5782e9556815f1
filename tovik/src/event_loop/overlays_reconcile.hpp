#pragma once
// Overlays: the surfaces shown over the main surface.

#include "event_loop/app_data.hpp"

namespace tovik {

// Forgets an overlay the compositor closed; the pointer and keyboard targets that named it go to
// the main surface. An overlay the application still wants is made again at the next
// reconciliation.
void close_overlay(AppData& app_data, OverlayId id);

}  // namespace tovik
