#pragma once
// Ownership of libwayland proxies: WlPtr<T> destroys its object with the protocol's own
// destructor request where the bound version has one, and only frees the proxy otherwise.
// WlTraits<T> also names the interface table the scanner generated for T, whose version is the
// highest this build can speak.

#include <memory>
#include <string>

#include <fmt/format.h>
#include <wayland-client.h>

#include "platform/error.hpp"
#include "cursor-shape-v1-client-protocol.h"
#include "ext-foreign-toplevel-list-v1-client-protocol.h"
#include "ext-session-lock-v1-client-protocol.h"
#include "text-input-unstable-v3-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace tovik::platform {

// A failure of the Wayland layer, described in one line.
struct WaylandError {
    std::string message;
    std::string to_string() const { return message; }
};

template <typename T>
struct WlTraits;

template <typename T>
inline uint32_t proxy_version(T* proxy) {
    return wl_proxy_get_version(reinterpret_cast<wl_proxy*>(proxy));
}

#define TOVIK_WL_PROXY(type, ...)                                                    \
    template <>                                                                      \
    struct WlTraits<type> {                                                          \
        static const wl_interface& interface() noexcept { return type##_interface; } \
        static void destroy(type* p) noexcept { __VA_ARGS__; }                       \
    };

// Objects whose destructor request came with a later version are only freed below it.
#define TOVIK_WL_PROXY_SINCE(type, since, request) \
    TOVIK_WL_PROXY(type, proxy_version(p) >= (since) ? request(p) : type##_destroy(p))

TOVIK_WL_PROXY(wl_registry, wl_registry_destroy(p))
TOVIK_WL_PROXY(wl_callback, wl_callback_destroy(p))
TOVIK_WL_PROXY(wl_compositor, wl_compositor_destroy(p))
TOVIK_WL_PROXY(wl_subcompositor, wl_subcompositor_destroy(p))
TOVIK_WL_PROXY(wl_surface, wl_surface_destroy(p))
TOVIK_WL_PROXY(wl_shm, wl_shm_destroy(p))
TOVIK_WL_PROXY(wl_shm_pool, wl_shm_pool_destroy(p))
TOVIK_WL_PROXY(wl_buffer, wl_buffer_destroy(p))
TOVIK_WL_PROXY(wl_region, wl_region_destroy(p))
TOVIK_WL_PROXY_SINCE(wl_output, 3, wl_output_release)
TOVIK_WL_PROXY_SINCE(wl_seat, 5, wl_seat_release)
TOVIK_WL_PROXY(wl_data_device_manager, wl_data_device_manager_destroy(p))
TOVIK_WL_PROXY_SINCE(wl_data_device, 2, wl_data_device_release)
TOVIK_WL_PROXY(wl_data_source, wl_data_source_destroy(p))
TOVIK_WL_PROXY(wl_data_offer, wl_data_offer_destroy(p))
TOVIK_WL_PROXY(xdg_wm_base, xdg_wm_base_destroy(p))
TOVIK_WL_PROXY(xdg_positioner, xdg_positioner_destroy(p))
TOVIK_WL_PROXY(xdg_surface, xdg_surface_destroy(p))
TOVIK_WL_PROXY(xdg_toplevel, xdg_toplevel_destroy(p))
TOVIK_WL_PROXY(xdg_popup, xdg_popup_destroy(p))
TOVIK_WL_PROXY(zxdg_decoration_manager_v1, zxdg_decoration_manager_v1_destroy(p))
TOVIK_WL_PROXY(zxdg_toplevel_decoration_v1, zxdg_toplevel_decoration_v1_destroy(p))
TOVIK_WL_PROXY(zxdg_output_manager_v1, zxdg_output_manager_v1_destroy(p))
TOVIK_WL_PROXY(zxdg_output_v1, zxdg_output_v1_destroy(p))
TOVIK_WL_PROXY(xdg_activation_v1, xdg_activation_v1_destroy(p))
TOVIK_WL_PROXY(zwp_text_input_manager_v3, zwp_text_input_manager_v3_destroy(p))
TOVIK_WL_PROXY(zwp_text_input_v3, zwp_text_input_v3_destroy(p))
TOVIK_WL_PROXY(wp_cursor_shape_manager_v1, wp_cursor_shape_manager_v1_destroy(p))
TOVIK_WL_PROXY(wp_cursor_shape_device_v1, wp_cursor_shape_device_v1_destroy(p))
TOVIK_WL_PROXY(ext_foreign_toplevel_list_v1, ext_foreign_toplevel_list_v1_destroy(p))
TOVIK_WL_PROXY(ext_session_lock_manager_v1, ext_session_lock_manager_v1_destroy(p))
TOVIK_WL_PROXY(ext_session_lock_v1, ext_session_lock_v1_destroy(p))
TOVIK_WL_PROXY(ext_session_lock_surface_v1, ext_session_lock_surface_v1_destroy(p))
TOVIK_WL_PROXY(zwlr_layer_surface_v1, zwlr_layer_surface_v1_destroy(p))
// The generated destroy always sends the request, which version 3 introduced.
TOVIK_WL_PROXY(zwlr_layer_shell_v1, proxy_version(p) >= 3
                                        ? zwlr_layer_shell_v1_destroy(p)
                                        : wl_proxy_destroy(reinterpret_cast<wl_proxy*>(p)))

#undef TOVIK_WL_PROXY_SINCE
#undef TOVIK_WL_PROXY

template <typename T>
struct WlDeleter {
    void operator()(T* proxy) const noexcept { WlTraits<T>::destroy(proxy); }
};

template <typename T>
using WlPtr = std::unique_ptr<T, WlDeleter<T>>;

}  // namespace tovik::platform
