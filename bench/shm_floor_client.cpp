// The floor for Beamlet's start-up figures: the least a Wayland client does to show one
// full-screen frame. It makes a layer surface over the first output, waits for its configure,
// commits one shared-memory buffer of that size, and then only answers the compositor until it
// is killed or its surface is closed.
//
// Built a second time as shm_floor_logos_client, which first renders the SVG files it is given at
// 512 pixels with the toolkit, as Beamlet renders the theme's two logos before its first frame:
// the floor of any start that must draw them first.

#include <cstdio>
#include <cstring>
#if defined(TOVIK_FLOOR_LOGOS)
#include <fstream>
#include <iterator>
#include <string>

#include "theme/assets.hpp"
#endif

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace {

struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    wl_output* output = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool configured = false;
    bool closed = false;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& c = *static_cast<Client*>(data);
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
void global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener{global, global_remove};

void configure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width, uint32_t height) {
    auto& c = *static_cast<Client*>(data);
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    c.width = width;
    c.height = height;
    c.configured = true;
}
void closed(void* data, zwlr_layer_surface_v1*) { static_cast<Client*>(data)->closed = true; }
const zwlr_layer_surface_v1_listener layer_listener{configure, closed};

#if defined(TOVIK_FLOOR_LOGOS)
bool render_logos(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::string svg{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file || !tovik::rasterize_svg(svg, 512)) {
            std::fprintf(stderr, "shm_floor_client: cannot render %s\n", argv[i]);
            return false;
        }
    }
    return true;
}
#endif

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#if defined(TOVIK_FLOOR_LOGOS)
    if (!render_logos(argc, argv)) return 1;
#endif
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "shm_floor_client: no compositor\n");
        return 1;
    }
    Client c;
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, &c);
    wl_display_roundtrip(display);
    if (!c.compositor || !c.shm || !c.layer_shell || !c.output) {
        std::fprintf(stderr, "shm_floor_client: compositor lacks a global it needs\n");
        return 1;
    }

    wl_surface* surface = wl_compositor_create_surface(c.compositor);
    auto* layer = zwlr_layer_shell_v1_get_layer_surface(c.layer_shell, surface, c.output,
                                                         ZWLR_LAYER_SHELL_V1_LAYER_TOP, "shm-floor");
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    zwlr_layer_surface_v1_add_listener(layer, &layer_listener, &c);
    wl_surface_commit(surface);
    while (!c.configured && wl_display_dispatch(display) >= 0) {}
    if (!c.configured || c.width == 0 || c.height == 0) return 1;

    const size_t stride = size_t{c.width} * 4;
    const size_t size = stride * c.height;
    const int fd = memfd_create("shm-floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return 1;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return 1;
    std::memset(pixels, 0xff, size);  // opaque white in XRGB8888
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(c.width),
                                                  static_cast<int32_t>(c.height), static_cast<int32_t>(stride),
                                                  WL_SHM_FORMAT_XRGB8888);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, static_cast<int32_t>(c.width), static_cast<int32_t>(c.height));
    wl_surface_commit(surface);
    while (!c.closed && wl_display_dispatch(display) >= 0) {}
    return 0;
}
