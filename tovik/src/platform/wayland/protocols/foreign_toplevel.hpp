#pragma once
// The ext-foreign-toplevel-list protocol and the WlPtr traits of its objects.

#include "platform/wayland/proxy.hpp"
#include "ext-foreign-toplevel-list-v1-client-protocol.h"

namespace tovik::platform {

TOVIK_WL_PROXY(ext_foreign_toplevel_list_v1, ext_foreign_toplevel_list_v1_destroy(p))

// Destroys each toplevel handle that `list` announces as it arrives. Nothing reads them, and a
// handle nobody destroys stays for the life of the connection: one per window ever opened.
// Call it before the connection is next dispatched after binding the list.
void drop_foreign_toplevels(ext_foreign_toplevel_list_v1* list);

}  // namespace tovik::platform
