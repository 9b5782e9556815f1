#pragma once
// The ext-foreign-toplevel-list protocol and the WlPtr traits of its objects.

#include "platform/wayland/proxy.hpp"
#include "ext-foreign-toplevel-list-v1-client-protocol.h"

namespace tovik::platform {

TOVIK_WL_PROXY(ext_foreign_toplevel_list_v1, ext_foreign_toplevel_list_v1_destroy(p))

}  // namespace tovik::platform
