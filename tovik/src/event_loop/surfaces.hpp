#pragma once
// The main surface and the compositor's events about it. The main surface is either an xdg
// window, made at start-up, or a layer-shell surface whose role stays pending until the
// compositor describes its first output. Outputs and seats are followed for the whole run; every
// handler here runs on the loop thread while Wayland events are dispatched.
//
// The trackers and the role objects made here call back into the loop state they were given,
// which must therefore stay where it is for as long as they live (AppData cannot move).

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "event_loop/app_data.hpp"
#include "event_loop/surface_state.hpp"
#include "platform/wayland/layer.hpp"
#include "platform/wayland/lock_surface.hpp"
#include "platform/wayland/output.hpp"
#include "platform/wayland/registry.hpp"
#include "platform/wayland/seat.hpp"
#include "platform/wayland/xdg.hpp"

namespace tovik {

inline constexpr std::string_view main_layer_namespace = "tovik-main";

// The main layer surface as start-up records it: on the top layer, anchored to all four edges,
// exclusive zone -1, sized by the compositor, keyboard on demand.
PendingLayer pending_main_layer();

// zwlr_layer_surface_v1 keyboard interactivity: exclusive (1), else on demand (2), which only
// version 4 has; older layer surfaces get none (0) instead.
uint32_t layer_keyboard_interactivity(uint32_t layer_surface_version, bool exclusive);

// Follows the compositor's outputs (wl_output 1 to 4, xdg-output 1 to 3) into
// `app_data.globals.outputs`: each output gets new_output once described, output_removed when it goes.
// Start it before making any surface, so that surfaces follow the scale of their outputs.
void track_outputs(AppData& app_data, platform::Registry& registry);

// Follows the compositor's seats (wl_seat 1 to 10 for those present now, 1 to 7 for later ones)
// into `app_data.globals.seats`; every seat, present now or later, goes to new_seat.
void track_seats(AppData& app_data, platform::Registry& registry);

// Makes the main xdg window: server-side decorations asked for when the compositor has the
// decoration manager, `title`, `app_id`, minimum size 360 × 480, and one commit without a
// buffer; its first configure brings the size. With `register_session`, the window joins the
// compositor's session when the run has one. The caller makes it the main record's role.
std::expected<std::shared_ptr<platform::XdgWindow>, platform::WaylandError> create_main_window(
    AppData& app_data, const std::string& title, const std::string& app_id, bool register_session);

// Sends the events of `window` (the main window or a window overlay) to its handlers.
void watch_window(AppData& app_data, const std::shared_ptr<platform::XdgWindow>& window);

// Makes the layer surface of a pending role on `output` and turns the role into a layer role;
// false, with nothing done, when the role is not pending or the surface cannot be made.
bool create_layer_surface(AppData& app_data, SurfaceRole& role, wl_output* output);

// An output's description is complete for the first time: the main layer surface is made on the
// first such output, pending layer overlays on it too; in session-lock mode it gets its lock
// surface.
void new_output(AppData& app_data, const platform::Output& output);
// Before an output goes: its lock surfaces go with it. The main layer surface on it is made
// again on the first other output described, or pending until the next output is announced,
// with one line on standard error.
void output_removed(AppData& app_data, const platform::Output& output);
// The first seat gets the run's data device, when the compositor has the data device manager,
// and its text-input object; when the seat holding them goes, the next seat gets them.
void new_seat(AppData& app_data, const platform::Seat& seat);

// xdg_surface.configure and xdg_toplevel.close of a window. A proposed size of 0 is 800 × 600
// for the main window (each axis on its own) and the requested size for a window overlay; a
// close of the main window ends the run, of an overlay it is ignored.
void window_event_dispatch(AppData& app_data, const platform::XdgWindow& window,
                           const platform::XdgWindow::Event& event);
// zwlr_layer_surface_v1 events of the main surface, an overlay or a lock record. A configured
// size of 0 is 1 on that axis. The main surface's closed event ends the run unless its output
// goes too, which a round trip tells: then the surface moves as output_removed says.
void layer_surface_dispatch(AppData& app_data, const platform::LayerSurface& layer,
                            const platform::LayerSurface::Event& event);
void lock_surface_dispatch(AppData& app_data, const platform::LockSurface& lock,
                           const platform::LockSurface::Configure& configure);

// Applies a configured logical size to the main surface, spends the activation token on its
// first call, and hands the physical size to the application, whether or not the size could be
// taken. A configure of the size in force only commits its ack: nothing is rebuilt or drawn.
void resize_main_surface(AppData& app_data, uint32_t width, uint32_t height);

// The main window's size for a proposal: 800 for a width of 0 (or less), 600 for such a height.
std::pair<uint32_t, uint32_t> main_window_size(int32_t proposed_width, int32_t proposed_height);
// A window overlay's size: an axis proposed as 0 (or less) takes the overlay's requested
// physical size over its scale, rounded, at least 1.
std::pair<uint32_t, uint32_t> overlay_window_size(int32_t proposed_width, int32_t proposed_height,
                                                  const SurfaceState& overlay);

}  // namespace tovik
