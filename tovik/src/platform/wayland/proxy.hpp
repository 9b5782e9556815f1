#pragma once
// Ownership of libwayland proxies: WlPtr<T> destroys its object with the protocol's own
// destructor request where the bound version has one, and only frees the proxy otherwise.
// WlTraits<T> also names the interface table the scanner generated for T, whose version is the
// highest this build can speak. This header holds the core protocol's traits; every other
// protocol's are in its header under platform/wayland/protocols/, made with TOVIK_WL_PROXY.

#include <cstdint>
#include <string>

#include <wayland-client.h>

#include "platform/wayland/fwd.hpp"

namespace tovik::platform {

// A failure of the Wayland layer, described in one line.
struct WaylandError {
    std::string message;
    std::string to_string() const { return message; }
};

template <typename T>
inline uint32_t proxy_version(T* proxy) {
    return wl_proxy_get_version(reinterpret_cast<wl_proxy*>(proxy));
}

}  // namespace tovik::platform

// Traits of `type`, destroyed by the statement that follows (`p` is the proxy). Used inside
// namespace tovik::platform.
#define TOVIK_WL_PROXY(type, ...)                                                    \
    template <>                                                                      \
    struct WlTraits<type> {                                                          \
        static const wl_interface& interface() noexcept { return type##_interface; } \
        static void destroy(type* p) noexcept { __VA_ARGS__; }                       \
    };

// Objects whose destructor request came with a later version are only freed below it.
#define TOVIK_WL_PROXY_SINCE(type, since, request) \
    TOVIK_WL_PROXY(type, proxy_version(p) >= (since) ? request(p) : type##_destroy(p))

namespace tovik::platform {

TOVIK_WL_PROXY(wl_registry, wl_registry_destroy(p))
TOVIK_WL_PROXY(wl_callback, wl_callback_destroy(p))
TOVIK_WL_PROXY(wl_compositor, wl_compositor_destroy(p))
TOVIK_WL_PROXY(wl_subcompositor, wl_subcompositor_destroy(p))
TOVIK_WL_PROXY(wl_subsurface, wl_subsurface_destroy(p))
TOVIK_WL_PROXY(wl_surface, wl_surface_destroy(p))
TOVIK_WL_PROXY(wl_shm, wl_shm_destroy(p))
TOVIK_WL_PROXY(wl_shm_pool, wl_shm_pool_destroy(p))
TOVIK_WL_PROXY(wl_buffer, wl_buffer_destroy(p))
TOVIK_WL_PROXY(wl_region, wl_region_destroy(p))
TOVIK_WL_PROXY_SINCE(wl_output, 3, wl_output_release)
TOVIK_WL_PROXY_SINCE(wl_seat, 5, wl_seat_release)
// A device whose capability went is only forgotten: the compositor has made it inert already.
TOVIK_WL_PROXY(wl_pointer, wl_pointer_destroy(p))
TOVIK_WL_PROXY(wl_keyboard, wl_keyboard_destroy(p))
TOVIK_WL_PROXY(wl_touch, wl_touch_destroy(p))
TOVIK_WL_PROXY(wl_data_device_manager, wl_data_device_manager_destroy(p))
TOVIK_WL_PROXY_SINCE(wl_data_device, 2, wl_data_device_release)
TOVIK_WL_PROXY(wl_data_source, wl_data_source_destroy(p))
TOVIK_WL_PROXY(wl_data_offer, wl_data_offer_destroy(p))

}  // namespace tovik::platform
