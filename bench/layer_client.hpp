/*
 * Drives the Wayland handshake in two waits: a roundtrip that fills in the globals, then a
 * dispatch loop that ends with the first configure. The callbacks return nothing; they write into
 * the LayerClient given as listener data, and connect_layer_client reads its fields after each
 * wait. The listeners keep that struct's address, so it must stay in place while events are
 * dispatched. Nothing here releases the proxies or the connection, even after a false return, so
 * that is left to the caller.
 */
#pragma once
// The least a bench client does to get a full-screen layer surface: the globals it binds, the
// surface over the first output anchored to all four edges, and its first configure.

#include <cstdint>
#include <cstring>

#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace bench_support {

struct LayerClient {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    wl_output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool configured = false;
    bool closed = false;
};

namespace layer_client_detail {

// Runs once per announced global. The versions bound are fixed and the advertised one is ignored,
// so the compositor must offer at least version 4 of wl_compositor and of the layer shell. With
// several outputs the null check keeps the first one announced.
inline void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& c = *static_cast<LayerClient*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        c.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        c.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        c.layer_shell =
            static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 4));
    else if (std::strcmp(interface, wl_output_interface.name) == 0 && c.output == nullptr)
        c.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
}
// Empty but needed: libwayland aborts when an event arrives for a null listener entry.
inline void global_remove(void*, wl_registry*, uint32_t) {}
inline const wl_registry_listener registry_listener{global, global_remove};

inline void configure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width, uint32_t height) {
    auto& c = *static_cast<LayerClient*>(data);
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    c.width = width;
    c.height = height;
    c.configured = true;
}
inline void closed(void* data, zwlr_layer_surface_v1*) { static_cast<LayerClient*>(data)->closed = true; }
inline const zwlr_layer_surface_v1_listener layer_listener{configure, closed};

}  // namespace layer_client_detail

// Connects, binds the globals and waits for the configure of a top-layer surface named
// `name`; false, with `c` as far as it got, when something is missing or the size is 0.
inline bool connect_layer_client(LayerClient& c, const char* name) {
    c.display = wl_display_connect(nullptr);
    if (c.display == nullptr) return false;
    wl_registry_add_listener(wl_display_get_registry(c.display), &layer_client_detail::registry_listener, &c);
    // The server announces its globals before it answers the roundtrip's sync, so one roundtrip is
    // enough for the null checks below.
    wl_display_roundtrip(c.display);
    if (!c.compositor || !c.shm || !c.layer_shell || !c.output) return false;
    c.surface = wl_compositor_create_surface(c.compositor);
    c.layer = zwlr_layer_shell_v1_get_layer_surface(c.layer_shell, c.surface, c.output, ZWLR_LAYER_SHELL_V1_LAYER_TOP,
                                                    name);
    // No size is set, so it stays 0 × 0, which the protocol allows only with opposite edges
    // anchored; the compositor then picks the size.
    zwlr_layer_surface_v1_set_anchor(c.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // With -1 the surface ignores space reserved by others: on a 1080-high output with a 30-high
    // panel it still gets 1080, not 1050.
    zwlr_layer_surface_v1_set_exclusive_zone(c.layer, -1);
    zwlr_layer_surface_v1_add_listener(c.layer, &layer_client_detail::layer_listener, &c);
    // This first commit carries no buffer; it asks for the configure, which must be acknowledged
    // before a buffer is attached.
    wl_surface_commit(c.surface);
    // Each dispatch sends queued requests and blocks for events; a negative result means the
    // connection failed and ends the wait.
    while (!c.configured && wl_display_dispatch(c.display) >= 0) {}
    return c.configured && c.width != 0 && c.height != 0;
}

}  // namespace bench_support
