#pragma once
// Overlays that went: one the compositor closed (a popup dismissed, a layer surface closed) is
// forgotten at once, and what the seats kept for an overlay that is gone is cleared.

#include "event_loop/app_data.hpp"

namespace tovik {

// Forgets an overlay the compositor closed: the seats' targets that named it are cleared as in
// retarget_gone_overlays, and a tooltip over it is dropped. An overlay the application still
// wants is made again at the next reconciliation, except a dismissed popup, which stays away
// until what it is asked for changes.
void close_overlay(AppData& app_data, OverlayId id);

// For every seat, what names an overlay which is not there any more is cleared: its pointer and
// the pointer's press are on no surface, and its events are dropped until the next enter; a
// finger on it is forgotten; its keyboard goes to the main surface, and a key repeat meant for
// the overlay stops. The frame callbacks asked for such an overlay are dropped.
void retarget_gone_overlays(AppData& app_data);

}  // namespace tovik
