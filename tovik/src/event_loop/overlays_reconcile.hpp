#pragma once
// Overlays: the surfaces shown over the main surface, as xdg popups under a widget, xdg windows
// or layer-shell surfaces. Once per turn the loop makes the overlay surfaces match the wanted
// list, the application's overlays followed by the tooltip: overlays no longer wanted go (the
// newest first, as xdg-shell wants popups taken down from the top), new ones are made, and
// existing ones follow changes of size, zone and anchor. An unchanged list sends nothing.
//
// An overlay that cannot be made is left out with a warning printed once for as long as it stays
// wanted with the same problem. A popup the compositor dismissed is not made again until the
// application asks for it differently (another anchor or size) or stops wanting it first.

#include <optional>
#include <utility>

#include "event_loop/app_data.hpp"
#include "platform/wayland/xdg.hpp"

namespace tovik {

// Shows the pending tooltip once its delay has passed.
void promote_pending_tooltip(AppData& app_data);

// Makes the overlay surfaces match the application's overlays and the tooltip.
void reconcile_overlays(AppData& app_data);

// The overlay of the tooltip on screen; none while no tooltip is shown or when the surface it
// belongs to is gone. Over a layer-shell main surface it is a transparent surface on the whole
// output with the panel painted near the widget; over an xdg window, which does not know where
// it is on the output, a popup under the widget.
std::optional<OverlaySpec> tooltip_overlay(const AppData& app_data);

// xdg_popup.popup_done of an overlay: it is closed.
void popup_dispatch(AppData& app_data, const platform::XdgPopup& popup, const platform::XdgPopup::Done& event);
// xdg_surface.configure of a popup overlay: acknowledged, then its record takes the size the
// popup was configured with, at least 1 on each axis.
void popup_configure_dispatch(AppData& app_data, const platform::XdgPopup& popup,
                              const platform::XdgPopup::Configure& event);

}  // namespace tovik
