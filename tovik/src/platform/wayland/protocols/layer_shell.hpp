#pragma once
// The wlr-layer-shell protocol and the WlPtr traits of its objects.

#include "platform/wayland/proxy.hpp"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace tovik::platform {

TOVIK_WL_PROXY(zwlr_layer_surface_v1, zwlr_layer_surface_v1_destroy(p))
// The generated destroy always sends the request, which version 3 introduced.
TOVIK_WL_PROXY(zwlr_layer_shell_v1, proxy_version(p) >= 3
                                        ? zwlr_layer_shell_v1_destroy(p)
                                        : wl_proxy_destroy(reinterpret_cast<wl_proxy*>(p)))

}  // namespace tovik::platform
