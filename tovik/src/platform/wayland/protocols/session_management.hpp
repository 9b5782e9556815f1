#pragma once
// The xdg-session-management protocol and the WlPtr traits of its objects.

#include "platform/wayland/proxy.hpp"
#include "xdg-session-management-v1-client-protocol.h"

namespace tovik::platform {

TOVIK_WL_PROXY(xdg_session_manager_v1, xdg_session_manager_v1_destroy(p))
TOVIK_WL_PROXY(xdg_session_v1, xdg_session_v1_destroy(p))
TOVIK_WL_PROXY(xdg_toplevel_session_v1, xdg_toplevel_session_v1_destroy(p))

}  // namespace tovik::platform
