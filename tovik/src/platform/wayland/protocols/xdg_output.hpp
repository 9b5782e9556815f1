#pragma once
// The xdg-output protocol (output names and logical geometry) and the WlPtr traits of its
// objects.

#include "platform/wayland/proxy.hpp"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace tovik::platform {

TOVIK_WL_PROXY(zxdg_output_manager_v1, zxdg_output_manager_v1_destroy(p))
TOVIK_WL_PROXY(zxdg_output_v1, zxdg_output_v1_destroy(p))

}  // namespace tovik::platform
