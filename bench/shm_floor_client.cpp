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

#include "layer_client.hpp"

namespace {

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
    bench_support::LayerClient c;
    if (!bench_support::connect_layer_client(c, "shm-floor")) {
        std::fprintf(stderr, "shm_floor_client: no compositor with the globals it needs, or no size\n");
        return 1;
    }
    wl_display* display = c.display;
    wl_surface* surface = c.surface;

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
