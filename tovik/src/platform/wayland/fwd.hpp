#pragma once
// Names of the Wayland layer for headers that only mention them: the libwayland and protocol
// object structs, the classes of platform/wayland and WlPtr. A class may hold a WlPtr<T> member
// with only this header, as long as its destructor is defined where T's protocol header (under
// platform/wayland/protocols/, or proxy.hpp for the core) is included.

#include <cstdint>
#include <memory>

// libwayland and the core protocol.
struct wl_interface;
struct wl_array;
struct wl_display;
struct wl_registry;
struct wl_callback;
struct wl_compositor;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;
struct wl_region;
struct wl_shm;
struct wl_shm_pool;
struct wl_buffer;
struct wl_output;
struct wl_seat;
struct wl_pointer;
struct wl_keyboard;
struct wl_touch;
struct wl_data_device_manager;
struct wl_data_device;
struct wl_data_source;
struct wl_data_offer;

// The other protocols, by the traits header under platform/wayland/protocols/ that holds them.
struct xdg_wm_base;  // xdg_shell.hpp
struct xdg_positioner;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_popup;
struct zxdg_decoration_manager_v1;  // xdg_decoration.hpp
struct zxdg_toplevel_decoration_v1;
struct zxdg_output_manager_v1;  // xdg_output.hpp
struct zxdg_output_v1;
struct xdg_activation_v1;  // xdg_activation.hpp
struct xdg_activation_token_v1;
struct zwlr_layer_shell_v1;  // layer_shell.hpp
struct zwlr_layer_surface_v1;
struct ext_session_lock_manager_v1;  // session_lock.hpp
struct ext_session_lock_v1;
struct ext_session_lock_surface_v1;
struct zwp_text_input_manager_v3;  // text_input.hpp
struct zwp_text_input_v3;
struct wp_cursor_shape_manager_v1;  // cursor_shape.hpp
struct wp_cursor_shape_device_v1;
struct ext_foreign_toplevel_list_v1;  // foreign_toplevel.hpp
struct ext_foreign_toplevel_handle_v1;
struct xdg_session_manager_v1;  // session_management.hpp
struct xdg_session_v1;
struct xdg_toplevel_session_v1;

namespace tovik::platform {

// Specialised for each interface by the header of its protocol.
template <typename T>
struct WlTraits;

template <typename T>
struct WlDeleter {
    void operator()(T* proxy) const noexcept { WlTraits<T>::destroy(proxy); }
};

template <typename T>
using WlPtr = std::unique_ptr<T, WlDeleter<T>>;

struct WaylandError;

class Connection;  // connection.hpp
struct ProtocolError;
class Registry;  // registry.hpp
class RegistryListener;
struct Global;
struct VersionRange;
enum class BindError : uint8_t;
template <typename Item>
class GlobalList;  // global_list.hpp
class Output;      // output.hpp
class Outputs;
struct OutputInfo;
class Seat;  // seat.hpp
class Seats;
class Surface;  // surface.hpp
class Shm;      // shm.hpp
class ShmPool;
class ShmBuffer;
class XdgShell;  // xdg.hpp
class XdgWindow;
class XdgPopup;
enum class DecorationMode : uint8_t;
class LayerSurface;  // layer.hpp
class LockSurface;   // lock_surface.hpp
class DataDevice;    // data_device.hpp
class DataSource;
class DataOffer;

}  // namespace tovik::platform
