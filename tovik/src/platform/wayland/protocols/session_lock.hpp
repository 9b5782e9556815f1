#pragma once
// The ext-session-lock protocol and the WlPtr traits of its objects.

#include "platform/wayland/proxy.hpp"
#include "ext-session-lock-v1-client-protocol.h"

namespace tovik::platform {

TOVIK_WL_PROXY(ext_session_lock_manager_v1, ext_session_lock_manager_v1_destroy(p))
TOVIK_WL_PROXY(ext_session_lock_v1, ext_session_lock_v1_destroy(p))
TOVIK_WL_PROXY(ext_session_lock_surface_v1, ext_session_lock_surface_v1_destroy(p))

}  // namespace tovik::platform
