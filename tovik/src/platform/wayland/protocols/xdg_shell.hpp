#pragma once
// The xdg-shell protocol and the WlPtr traits of its objects.

#include "platform/wayland/proxy.hpp"
#include "xdg-shell-client-protocol.h"

namespace tovik::platform {

TOVIK_WL_PROXY(xdg_wm_base, xdg_wm_base_destroy(p))
TOVIK_WL_PROXY(xdg_positioner, xdg_positioner_destroy(p))
TOVIK_WL_PROXY(xdg_surface, xdg_surface_destroy(p))
TOVIK_WL_PROXY(xdg_toplevel, xdg_toplevel_destroy(p))
TOVIK_WL_PROXY(xdg_popup, xdg_popup_destroy(p))

}  // namespace tovik::platform
