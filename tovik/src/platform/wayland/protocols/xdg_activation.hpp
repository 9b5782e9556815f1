#pragma once
// The xdg-activation protocol and the WlPtr traits of its objects.

#include "platform/wayland/proxy.hpp"
#include "xdg-activation-v1-client-protocol.h"

namespace tovik::platform {

TOVIK_WL_PROXY(xdg_activation_v1, xdg_activation_v1_destroy(p))

}  // namespace tovik::platform
