#pragma once
// The xdg-decoration protocol (server-side window decorations) and the WlPtr traits of its
// objects.

#include "platform/wayland/proxy.hpp"
#include "xdg-decoration-unstable-v1-client-protocol.h"

namespace tovik::platform {

TOVIK_WL_PROXY(zxdg_decoration_manager_v1, zxdg_decoration_manager_v1_destroy(p))
TOVIK_WL_PROXY(zxdg_toplevel_decoration_v1, zxdg_toplevel_decoration_v1_destroy(p))

}  // namespace tovik::platform
