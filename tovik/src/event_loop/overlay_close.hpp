#pragma once
// Overlays that went: one the compositor closed (a popup dismissed, a layer surface closed) is
// forgotten at once, and whatever input kept for an overlay that is gone turns to the main
// surface.

#include "event_loop/app_data.hpp"

namespace tovik {

// Forgets an overlay the compositor closed: the pointer, keyboard and touch targets that named it
// go to the main surface, and a tooltip over it is dropped. An overlay the application still
// wants is made again at the next reconciliation, except a dismissed popup, which stays away
// until what it is asked for changes.
void close_overlay(AppData& app_data, OverlayId id);

// Every target that names an overlay which is not there any more (the pointer's, the keyboard's,
// each finger's) goes to the main surface, a key repeat meant for one stops, and the frame
// callbacks asked for one are dropped.
void retarget_gone_overlays(AppData& app_data);

}  // namespace tovik
