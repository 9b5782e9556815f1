#pragma once
// The cursor-shape protocol and the WlPtr traits of its objects.

#include "platform/wayland/proxy.hpp"
#include "cursor-shape-v1-client-protocol.h"

namespace tovik::platform {

TOVIK_WL_PROXY(wp_cursor_shape_manager_v1, wp_cursor_shape_manager_v1_destroy(p))
TOVIK_WL_PROXY(wp_cursor_shape_device_v1, wp_cursor_shape_device_v1_destroy(p))

}  // namespace tovik::platform
