#pragma once
// The text-input v3 protocol and the WlPtr traits of its objects.

#include "platform/wayland/proxy.hpp"
#include "text-input-unstable-v3-client-protocol.h"

namespace tovik::platform {

TOVIK_WL_PROXY(zwp_text_input_manager_v3, zwp_text_input_manager_v3_destroy(p))
TOVIK_WL_PROXY(zwp_text_input_v3, zwp_text_input_v3_destroy(p))

}  // namespace tovik::platform
