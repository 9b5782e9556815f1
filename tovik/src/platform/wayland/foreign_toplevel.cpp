/*
 * Destroys each toplevel handle as soon as the list announces it, so that handles do not pile up.
 */
#include "platform/wayland/protocols/foreign_toplevel.hpp"

namespace tovik::platform {
namespace {

void on_toplevel(void*, ext_foreign_toplevel_list_v1*, ext_foreign_toplevel_handle_v1* handle) {
    ext_foreign_toplevel_handle_v1_destroy(handle);
}

// Empty but needed: libwayland aborts on an event without a listener function.
void on_finished(void*, ext_foreign_toplevel_list_v1*) {}

constexpr ext_foreign_toplevel_list_v1_listener kListListener = {
    .toplevel = on_toplevel,
    .finished = on_finished,
};

}  // namespace

void drop_foreign_toplevels(ext_foreign_toplevel_list_v1* list) {
    ext_foreign_toplevel_list_v1_add_listener(list, &kListListener, nullptr);
}

}  // namespace tovik::platform
