// The toplevel handles a compositor announces are destroyed as they arrive: a compositor of the
// test's own, on a socket pair, announces three and counts the destroy requests it gets.

#include "platform/wayland/protocols/foreign_toplevel.hpp"

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <wayland-server-core.h>

namespace tovik::platform {
namespace {

constexpr int TOPLEVELS = 3;
constexpr uint32_t TOPLEVEL_EVENT = 0;  // ext_foreign_toplevel_list_v1.toplevel

struct Compositor {
    wl_display* display = wl_display_create();
    std::atomic<int> handles_destroyed{0};
    std::atomic<bool> stop{false};
};

// Requests in protocol order, as libwayland-server calls them.
struct ListRequests {
    void (*stop)(wl_client*, wl_resource*);
    void (*destroy)(wl_client*, wl_resource*);
};
struct HandleRequests {
    void (*destroy)(wl_client*, wl_resource*);
};

void destroy_resource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

constexpr ListRequests kListRequests = {.stop = [](wl_client*, wl_resource*) {}, .destroy = destroy_resource};
constexpr HandleRequests kHandleRequests = {.destroy = [](wl_client*, wl_resource* resource) {
    static_cast<Compositor*>(wl_resource_get_user_data(resource))->handles_destroyed++;
    wl_resource_destroy(resource);
}};

void bind_list(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* list = wl_resource_create(client, &ext_foreign_toplevel_list_v1_interface, int(version), id);
    wl_resource_set_implementation(list, &kListRequests, data, nullptr);
    for (int i = 0; i < TOPLEVELS; ++i) {
        wl_resource* handle = wl_resource_create(client, &ext_foreign_toplevel_handle_v1_interface, 1, 0);
        wl_resource_set_implementation(handle, &kHandleRequests, data, nullptr);
        wl_resource_post_event(list, TOPLEVEL_EVENT, handle);
    }
}

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, ext_foreign_toplevel_list_v1_interface.name) != 0) return;
    auto* list = static_cast<ext_foreign_toplevel_list_v1*>(
        wl_registry_bind(registry, name, &ext_foreign_toplevel_list_v1_interface, 1));
    drop_foreign_toplevels(list);  // before the toplevel events can be dispatched
    *static_cast<ext_foreign_toplevel_list_v1**>(data) = list;
}

constexpr wl_registry_listener kRegistryListener = {
    .global = on_global,
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

TEST(ForeignToplevels, EveryAnnouncedHandleIsDestroyed) {
    Compositor compositor;
    ASSERT_NE(compositor.display, nullptr);
    wl_global_create(compositor.display, &ext_foreign_toplevel_list_v1_interface, 1, &compositor, bind_list);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    wl_client* peer = wl_client_create(compositor.display, ends[0]);
    ASSERT_NE(peer, nullptr);
    std::thread server([&] {
        wl_event_loop* loop = wl_display_get_event_loop(compositor.display);
        while (!compositor.stop) {
            wl_event_loop_dispatch(loop, 10);
            wl_display_flush_clients(compositor.display);
        }
    });

    wl_display* client = wl_display_connect_to_fd(ends[1]);
    ASSERT_NE(client, nullptr);
    ext_foreign_toplevel_list_v1* list = nullptr;
    wl_registry* registry = wl_display_get_registry(client);
    wl_registry_add_listener(registry, &kRegistryListener, &list);
    // The first round trip binds the list, the second takes its toplevels, the third makes sure
    // the compositor has read the destroy requests.
    for (int i = 0; i < 3; ++i) ASSERT_GE(wl_display_roundtrip(client), 0);
    EXPECT_NE(list, nullptr);
    EXPECT_EQ(compositor.handles_destroyed, TOPLEVELS);

    // The compositor stops first, so it drops the client itself rather than on seeing it go.
    compositor.stop = true;
    server.join();
    wl_client_destroy(peer);
    wl_display_destroy(compositor.display);
    if (list) ext_foreign_toplevel_list_v1_destroy(list);
    wl_registry_destroy(registry);
    wl_display_disconnect(client);
}

}  // namespace
}  // namespace tovik::platform
