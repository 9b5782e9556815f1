#pragma once
// The loop state of one run: everything the toolkit knows while it runs, owned by tovik::run and
// lent mutably to every handler on the loop thread. No other thread touches it; values made
// elsewhere arrive through channels. Fields of features that are not built yet are named in
// comments where they will go.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "event_loop/app.hpp"
#include "event_loop/surface_state.hpp"
#include "platform/channel.hpp"
#include "platform/wayland/data_device.hpp"
#include "platform/wayland/output.hpp"
#include "platform/wayland/proxy.hpp"
#include "platform/wayland/seat.hpp"
#include "platform/wayland/shm.hpp"
#include "platform/wayland/xdg.hpp"

namespace tovik {

// What a drop reader thread delivers.
struct DropResult {
    std::string mime_type;  // the accepted type
    std::string text;
    std::pair<double, double> position{};  // where the drag was when dropped; (0, 0) if unknown
};

struct FrameCallback {
    platform::WlPtr<wl_callback> callback;
    SurfaceTarget target;
};

struct AppData {
    explicit AppData(SurfaceState main) : main_surface(std::move(main)) {}
    AppData(const AppData&) = delete;
    AppData& operator=(const AppData&) = delete;

    // The record of `target`. An overlay id that is not registered is an internal error that
    // stops the program.
    const SurfaceState& surface(SurfaceTarget target) const;
    SurfaceState& surface_mut(SurfaceTarget target);

    // Protocol objects. Declared before the surfaces so that every surface is destroyed while the
    // globals its role objects were made from still exist, and the seats before the data device.
    platform::WlPtr<wl_compositor> compositor;
    std::unique_ptr<platform::Shm> shm;
    std::unique_ptr<platform::Outputs> outputs;
    std::unique_ptr<platform::Seats> seats;
    platform::WlPtr<wl_subcompositor> subcompositor;
    platform::WlPtr<zwlr_layer_shell_v1> layer_shell;
    std::unique_ptr<platform::XdgShell> xdg_shell;
    platform::WlPtr<zxdg_decoration_manager_v1> decoration_manager;
    platform::WlPtr<zwp_text_input_manager_v3> text_input_manager;
    platform::WlPtr<wl_data_device_manager> data_device_manager;
    std::unique_ptr<platform::DataDevice> data_device;
    platform::WlPtr<xdg_activation_v1> xdg_activation;
    platform::WlPtr<ext_foreign_toplevel_list_v1> foreign_toplevel_list;
    platform::WlPtr<ext_session_lock_v1> session_lock;
    platform::WlPtr<wp_cursor_shape_manager_v1> cursor_shape_manager;

    // The run's EGL context, shared by every surface; none when the run draws in software.
    // Declared before the surfaces, so that their canvases and EGL surfaces go while it can still
    // be current.
    std::shared_ptr<EglContext> egl;

    // Surfaces.
    SurfaceState main_surface;
    std::unordered_map<OverlayId, SurfaceState> overlay_surfaces;  // iteration order unspecified
    std::vector<OutputSurface> output_surfaces;
    wl_output* main_output = nullptr;  // where the main layer surface was made, while it exists
    // subsurfaces: the map of subsurface records (comes with subsurfaces).

    // Application.
    std::unique_ptr<App> app;

    // Window requests sent with the main window's next configure, each lowered once sent.
    bool pending_fullscreen = false;
    bool pending_clear_max_size = false;

    // View cache: the last view and overlay list (the application's, then the tooltip), rebuilt
    // before a draw when their flag is set.
    std::optional<Element> view_cache;
    std::optional<std::vector<OverlaySpec>> overlays_cache;
    bool view_dirty = true;
    bool overlays_dirty = true;

    // Rendering.
    bool debug_layout = false;

    // Activation.
    std::optional<std::string> activation_token;  // spent on the main surface's first resize

    // Input.
    SurfaceTarget keyboard_focus = SurfaceTarget::main();
    bool shift_held = false;
    bool ctrl_held = false;
    SurfaceTarget pointer_target = SurfaceTarget::main();
    std::pair<float, float> pointer_position{};  // physical pixels of pointer_target
    // Devices, serials, last_click, sent_cursor_shape, held key and repeat settings, the
    // touch-id map, text input, pending_tooltip, shown_tooltip: come with input and overlays.
    // pending_focus_key: a WidgetId to focus once a surface shows it (comes with the records).

    // Clipboard.
    std::string clipboard_text;
    // Selection reader threads send here; the loop wakes and takes each text as the clipboard's.
    std::optional<platform::Sender<std::string>> clipboard_sender;
    // Drop reader threads send here; the loop drains the results and discards them.
    std::optional<platform::Sender<DropResult>> drop_sender;
    std::optional<platform::Receiver<DropResult>> drop_receiver;

    // Messages for the application, and toolkit requests, both drained once per turn.
    std::vector<Msg> pending_messages;
    std::vector<std::any> pending_requests;

    // Accessibility: the adapter and its action-request channel come with the bridge.
    // Session: the optional SessionState comes with session state.

    // Loop.
    bool exit_requested = false;
    // Frame callbacks the compositor has not answered yet, with the surface that asked.
    std::vector<FrameCallback> frame_callbacks;
};

// Which surface `surface` is: the main surface first, then the overlays in map order. Pending
// roles never match, and per-output lock surfaces are not searched. None for a surface the
// toolkit does not know.
std::optional<SurfaceTarget> surface_for_wl_surface(const AppData& app_data,
                                                    const wl_surface* surface);

// The per-output lock surface whose role holds `surface`, the first in list order; null when
// none does.
OutputSurface* output_surface_for_wl_surface(AppData& app_data, const wl_surface* surface);

}  // namespace tovik
