/*
 * Creates the main window, the layer surfaces and the per-output lock surfaces, and carries their
 * configure and close events to the records in app_data.surfaces. Each role object gets a handler
 * that acks a configure, finds the record by its wl_surface and passes the size to on_configure;
 * the main surface goes through resize_main_surface, so that the application, the view and the
 * overlays follow. An output's arrival turns pending layer roles into real surfaces, and its
 * removal, or a close by the compositor, puts the main record back to pending. Records dropped
 * while events are dispatched are retired, not destroyed on the spot.
 */
#include "event_loop/surfaces.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "event_loop/accessibility.hpp"
#include "event_loop/clipboard.hpp"
#include "event_loop/configure.hpp"
#include "event_loop/loop_requests.hpp"
#include "event_loop/overlay_close.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "platform/diag.hpp"
#include "platform/num.hpp"
#include "platform/utf8.hpp"

namespace tovik {

using platform::LayerSurface;
using platform::LockSurface;
using platform::XdgWindow;

namespace {

// Logical size for an axis the compositor leaves to the client.
constexpr uint32_t kDefaultWindowWidth = 800;
constexpr uint32_t kDefaultWindowHeight = 600;
// Sent to the compositor once, when the main window is made. window_configure does not clamp to
// it: a proposed width of 200 is taken as 200.
constexpr int32_t kMinWindowWidth = 360;
constexpr int32_t kMinWindowHeight = 480;

// Clamps instead of wrapping to a negative number, since the window geometry request takes signed
// sizes: 3000000000 becomes 2147483647.
int32_t to_i32(uint32_t value) {
    return static_cast<int32_t>(
        std::min<uint32_t>(value, std::numeric_limits<int32_t>::max()));
}

// Handlers hold their role object for the length of a call, so a handler may drop the record
// that owns it.
template <typename Role, typename Event, typename Dispatch>
auto dispatch_to(AppData& app_data, const std::shared_ptr<Role>& role, Dispatch dispatch) {
    // The closure is stored in the role object itself, so it holds that object weakly; a shared
    // pointer here would be a cycle that keeps the role alive for good. app_data is held by
    // reference and must outlive the role.
    return [&app_data, weak = std::weak_ptr<Role>(role), dispatch](const Event& event) {
        if (std::shared_ptr<Role> self = weak.lock()) dispatch(app_data, *self, event);
    };
}

// Gives an output its lock record, at most one per output. On failure it only warns, and the
// output is left without a record.
void new_lock_surface(AppData& app_data, const platform::Output& output) {
    bool known = std::any_of(app_data.surfaces.locks.begin(), app_data.surfaces.locks.end(),
                             [&](const OutputSurface& o) {
                                 return o.output == output.wl();
                             });
    // The main surface's own output is skipped along with those already in the list, so announcing
    // an output again adds nothing.
    if (output.wl() == app_data.surfaces.main_output || known) return;
    auto lock = LockSurface::create(app_data.globals.compositor.get(), app_data.globals.outputs.get(),
                                    app_data.globals.session_lock.get(), output.wl());
    if (!lock) {
        warnf("tovik: lock surface: {}", lock.error());
        return;
    }
    (*lock)->on_configure =
        dispatch_to<LockSurface, LockSurface::Configure>(app_data, *lock, lock_surface_dispatch);
    watch_scale(app_data, (*lock)->surface());
    // The move empties *lock, so the handler and the scale watch are set up before it. The new
    // record has size 0 x 0 and is not painted until its first configure.
    app_data.surfaces.locks.push_back(
        {output.wl(), new_surface_state(SurfaceRole::Lock{std::move(*lock)}, "", 0.0f)});
}

// The configure event carries only the serial; the size and states are read from the window's
// proposal. The ack comes before the lookup, so a window whose record is already retired is still
// answered.
void window_configure(AppData& app_data, const XdgWindow& window, uint32_t serial) {
    window.ack_configure(serial);
    const XdgWindow::Proposal& proposal = window.proposal();
    std::optional<SurfaceTarget> target = surface_for_wl_surface(app_data.surfaces, window.surface().wl());
    if (!target) return;

    // An overlay window takes only a size. The pending requests, the title bar and the
    // application's resize call below belong to the main window.
    if (std::optional<OverlayId> id = target->overlay_id()) {
        SurfaceState& overlay = app_data.surfaces.surface_mut(*target);
        auto [width, height] = overlay_window_size(proposal.width, proposal.height, overlay);
        xdg_surface_set_window_geometry(window.xdg(), 0, 0, to_i32(width), to_i32(height));
        on_configure(overlay, app_data.egl.get(), width, height);
        return;
    }

    // The exchange clears the flag, so the request is sent once. create_main_window consumes the
    // same flag, which means that one still set here was raised after the window was made. The
    // null output leaves the choice of screen to the compositor.
    if (std::exchange(app_data.pending_fullscreen, false))
        xdg_toplevel_set_fullscreen(window.toplevel(), nullptr);
    // A maximum of 0 x 0 means no limit.
    if (std::exchange(app_data.pending_clear_max_size, false))
        xdg_toplevel_set_max_size(window.toplevel(), 0, 0);

    SurfaceState& main = app_data.surfaces.main;
    // A full-screen window shows no title bar, as GTK's, and its content takes the whole screen.
    float title_bar = window.decoration_mode() == platform::DecorationMode::ServerSide ||
                              proposal.has(XDG_TOPLEVEL_STATE_FULLSCREEN)
                          ? 0.0f
                          : main.default_title_bar_height;
    // Asks for the repaint and the new view here because resize_main_surface returns early when
    // the size is unchanged, and a change of decoration mode can come with the same size.
    if (title_bar != main.title_bar_height) {
        main.title_bar_height = title_bar;
        LoopRequests requests(app_data);
        requests.repaint(main, RepaintArea::Full);
        requests.rebuild_view();
    }
    auto [width, height] = main_window_size(proposal.width, proposal.height);
    xdg_surface_set_window_geometry(window.xdg(), 0, 0, to_i32(width), to_i32(height));
    resize_main_surface(app_data, width, height);
}

// The main layer surface is gone: its record starts again from the pending role of start-up,
// with its title. Popups placed over it go with it; the overlay list makes them again over the
// next one. The old records are retired: this runs while events are dispatched.
void reset_main_surface(AppData& app_data) {
    Surfaces& surfaces = app_data.surfaces;
    // Entries name a target and not a wl_surface, so one left over from the old surface would be
    // taken for the new main surface's.
    std::erase_if(app_data.frame_callbacks, [](const FrameCallback& entry) { return entry.target.is_main(); });
    // The iterator advances by hand for a record that stays and through erase for one that goes.
    // Layer overlays and overlay windows are kept.
    for (auto it = surfaces.overlays.begin(); it != surfaces.overlays.end();) {
        if (!it->second.placement.popup) {
            ++it;
            continue;
        }
        // The record is moved out first, so erase destroys only the emptied shell and the protocol
        // objects live on until the turn ends.
        surfaces.retire(std::move(it->second));
        it = surfaces.overlays.erase(it);
    }
    retarget_gone_overlays(app_data);
    app_data.input.pending_tooltip.reset();
    app_data.input.shown_tooltip.reset();
    // Events still in flight for the old surface are dropped until the new one is entered.
    for (SeatInput& seat : app_data.input.seats) {
        // Only targets on the main surface are cleared; a pointer, press or finger on another
        // surface is left as it is.
        if (seat.pointer.surface && seat.pointer.surface->is_main()) seat.pointer.surface.reset();
        if (seat.pointer.press && seat.pointer.press->surface.is_main()) seat.pointer.press.reset();
        std::erase_if(seat.touch.fingers, [](const auto& finger) { return finger.second.surface.is_main(); });
    }
    SurfaceState& main = surfaces.main;
    // The title and the title bar height are taken before the record is moved away. Between retire
    // and the assignment that follows, main is a moved-from record that must not be used.
    std::string title = std::move(main.title);
    const float title_bar_height = main.default_title_bar_height;
    surfaces.retire(std::move(main));
    main = new_surface_state(pending_main_layer(), std::move(title), title_bar_height);
    // main_layer_closed needs this value and therefore reads it before calling here.
    surfaces.main_output = nullptr;
    LoopRequests requests(app_data);
    requests.rebuild_view();
    requests.rebuild_overlays();
}

// The output the main layer surface was on has gone: the surface is made again on the first
// other output described, or else on the next one announced.
void move_main_surface(AppData& app_data, wl_output* gone) {
    // Stands in for the list when no outputs are tracked, so the loop runs zero times.
    static const std::vector<std::unique_ptr<platform::Output>> none;
    const auto& outputs = app_data.globals.outputs ? app_data.globals.outputs->list() : none;
    for (const std::unique_ptr<platform::Output>& output : outputs) {
        // The removed output may still be in the list while its removal is handled, so it is
        // skipped by its proxy.
        if (!output->ready() || output->wl() == gone) continue;
        // A failure ends the search without trying further outputs. The role is then still
        // pending, so new_output can make the surface on the next output announced.
        if (!create_layer_surface(app_data, app_data.surfaces.main.role, output->wl())) break;
        app_data.surfaces.main_output = output->wl();
        const std::string& name = output->info().name;
        warnf("tovik: the main surface's output was removed; showing it on {}",
              name.empty() ? std::string("another output") : platform::debug_quoted(name));
        return;
    }
    warn("tovik: the main surface's output was removed; waiting for another output");
}

// Answers the sync sent by main_layer_closed. If the output is withdrawn first, output_removed
// clears closed_on and drops this callback, so closed_on is still set here only when no removal
// came before the reply.
void closed_check_done(void* data, wl_callback*, uint32_t) {
    auto& app_data = *static_cast<AppData*>(data);
    app_data.surfaces.closed_check.reset();
    // The output stayed: the compositor wants the surface gone.
    if (std::exchange(app_data.surfaces.closed_on, nullptr)) app_data.exit_requested = true;
}

constexpr wl_callback_listener kClosedCheckListener = {.done = closed_check_done};

// The compositor closed the main layer surface. It does so when the surface's output goes, most
// often before it withdraws the output: the decision waits for a round trip, after which the
// output has gone (the surface has moved) or stays (the run ends).
void main_layer_closed(AppData& app_data) {
    // Read now, because reset_main_surface clears main_output.
    wl_output* on = app_data.surfaces.main_output;
    reset_main_surface(app_data);
    // With no output to wait for, or no connection to ask, the run ends at once.
    if (on == nullptr || app_data.globals.display == nullptr) {
        app_data.exit_requested = true;
        return;
    }
    app_data.surfaces.closed_on = on;
    app_data.surfaces.closed_check.reset(wl_display_sync(app_data.globals.display));
    // Without a callback no reply would ever settle the question, so this also ends the run.
    if (!app_data.surfaces.closed_check) {
        app_data.exit_requested = true;
        return;
    }
    wl_callback_add_listener(app_data.surfaces.closed_check.get(), &kClosedCheckListener, &app_data);
}

}  // namespace

// Anchored to all four edges with size 0, the surface is stretched over the output by the
// compositor. The zone of -1 lets it extend under panels that reserve space instead of being moved
// clear of them.
PendingLayer pending_main_layer() {
    return {
        .namespace_ = main_layer_namespace,
        .width = 0,
        .height = 0,
        .exclusive_zone = -1,
        .layer = ZWLR_LAYER_SHELL_V1_LAYER_TOP,
        .anchor_top = true,
        .anchor_bottom = true,
        .anchor_left = true,
        .anchor_right = true,
        .keyboard_exclusive = false,
    };
}

// Older layer surfaces do not know the on-demand value, and sending it would be a protocol error;
// a version 3 surface that is not exclusive gets none.
uint32_t layer_keyboard_interactivity(uint32_t layer_surface_version, bool exclusive) {
    if (exclusive) return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
    constexpr uint32_t on_demand_since =
        ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND_SINCE_VERSION;
    return layer_surface_version >= on_demand_since
               ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
               : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
}

// The handlers keep app_data by reference, so it must stay in place for as long as the outputs
// object it owns.
void track_outputs(AppData& app_data, platform::Registry& registry) {
    app_data.globals.outputs = std::make_unique<platform::Outputs>(
        registry, platform::VersionRange{1, 4}, platform::VersionRange{1, 3},
        platform::Outputs::Handlers{
            .on_new =
                [&app_data](platform::Output& output) {
                    new_output(app_data, output);
                },
            .on_removed =
                [&app_data](platform::Output& output) {
                    output_removed(app_data, output);
                },
        });
}

void track_seats(AppData& app_data, platform::Registry& registry) {
    app_data.globals.seats = std::make_unique<platform::Seats>(
        registry, platform::VersionRange{1, 10}, platform::VersionRange{1, 7},
        platform::Seats::Handlers{
            .on_new =
                [&app_data](platform::Seat& seat) {
                    new_seat(app_data, seat);
                },
            .on_capabilities =
                [&app_data](platform::Seat& seat, uint32_t previous) {
                    seat_capabilities(app_data, seat, previous);
                },
            .on_removed =
                [&app_data](platform::Seat& seat) {
                    // The reverse of new_seat, which attaches the data device before it adds the
                    // seat.
                    seat_removed(app_data, seat);
                    data_device_seat_removed(app_data, seat);
                },
        });
}

// Returns the window without putting it in a record; the caller must keep the pointer, since the
// handlers hold it weakly. The xdg_shell global must be bound, as it is dereferenced unchecked,
// while the decoration manager may be absent.
std::expected<std::shared_ptr<XdgWindow>, platform::WaylandError> create_main_window(
    AppData& app_data, const std::string& title, const std::string& app_id, bool register_session) {
    std::shared_ptr<XdgWindow> window =
        TOVIK_TRY(XdgWindow::create(app_data.globals.compositor.get(), app_data.globals.outputs.get(),
                                    *app_data.globals.xdg_shell, app_data.globals.decoration_manager.get()));
    // Only a request: the mode the compositor settles on is read in window_configure, which
    // decides about the title bar.
    if (zxdg_toplevel_decoration_v1* decoration = window->decoration())
        zxdg_toplevel_decoration_v1_set_mode(decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    xdg_toplevel* toplevel = window->toplevel();
    xdg_toplevel_set_title(toplevel, title.c_str());
    xdg_toplevel_set_app_id(toplevel, app_id.c_str());
    xdg_toplevel_set_min_size(toplevel, kMinWindowWidth, kMinWindowHeight);
    if (register_session && app_data.session) create_toplevel_session(*app_data.session, toplevel);
    // Asked before the first commit, the first configure already brings the output's size: no
    // frame is drawn at a window's size first.
    if (std::exchange(app_data.pending_fullscreen, false)) xdg_toplevel_set_fullscreen(toplevel, nullptr);
    // The handler is in place before the commit that brings the first configure.
    watch_window(app_data, window);
    window->surface().expect_output(nullptr);
    // A commit without a buffer asks for the first configure; attaching one before that configure
    // is acked is a protocol error.
    wl_surface_commit(window->surface().wl());
    return window;
}

void watch_window(AppData& app_data, const std::shared_ptr<XdgWindow>& window) {
    window->on_event = dispatch_to<XdgWindow, XdgWindow::Event>(app_data, window,
                                                                 window_event_dispatch);
    watch_scale(app_data, window->surface());
}

// Turns a pending role into a layer surface on the given output. Returns false and leaves the role
// untouched when it is not pending or creation fails, so it can be called for every output and
// only the first success counts.
bool create_layer_surface(AppData& app_data, SurfaceRole& role, wl_output* output) {
    const auto* pending = std::get_if<PendingLayer>(&role.kind);
    if (!pending) return false;
    auto layer = LayerSurface::create(app_data.globals.compositor.get(), app_data.globals.outputs.get(),
                                      app_data.globals.layer_shell.get(), output, pending->layer,
                                      std::string(pending->namespace_));
    if (!layer) {
        warnf("tovik: layer surface: {}", layer.error());
        return false;
    }
    zwlr_layer_surface_v1* wl = (*layer)->wl();
    zwlr_layer_surface_v1_set_exclusive_zone(wl, pending->exclusive_zone);
    // The main layer has all four edges set, which gives 1 | 2 | 4 | 8 = 15.
    uint32_t anchor = (pending->anchor_top ? ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP : 0) |
                      (pending->anchor_bottom ? ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM : 0) |
                      (pending->anchor_left ? ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT : 0) |
                      (pending->anchor_right ? ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT : 0);
    zwlr_layer_surface_v1_set_anchor(wl, anchor);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        wl, layer_keyboard_interactivity(platform::proxy_version(wl), pending->keyboard_exclusive));
    // A width of 0 is valid only with both left and right anchored, and a height of 0 only with
    // both top and bottom.
    zwlr_layer_surface_v1_set_size(wl, pending->width, pending->height);
    (*layer)->on_event = dispatch_to<LayerSurface, LayerSurface::Event>(app_data, *layer,
                                                                        layer_surface_dispatch);
    watch_scale(app_data, (*layer)->surface());
    // Applies the state set above as one step and, having no buffer, asks for the first configure.
    wl_surface_commit((*layer)->surface().wl());
    platform::Surface& surface = (*layer)->surface();
    // Destroys the PendingLayer that `pending` points into, so every read of it comes before this.
    // `surface` stays valid: only the shared pointer moves, not the object it owns.
    role.kind = SurfaceRole::Layer{std::move(*layer)};
    // Its first frame is drawn at its output's scale, before the compositor says it shows there.
    surface.expect_output(output);
    return true;
}

void new_output(AppData& app_data, const platform::Output& output) {
    if (app_data.globals.layer_shell) {
        // Succeeds only while the main role is pending, so a second output does not change
        // main_output.
        if (create_layer_surface(app_data, app_data.surfaces.main.role, output.wl()))
            app_data.surfaces.main_output = output.wl();
        for (auto& [id, overlay] : app_data.surfaces.overlays)
            create_layer_surface(app_data, overlay.role, output.wl());
    }
    // Further lock surfaces are made only when the main surface is itself a lock surface.
    if (app_data.globals.session_lock &&
        std::holds_alternative<SurfaceRole::Lock>(app_data.surfaces.main.role.kind))
        new_lock_surface(app_data, output);
}

void output_removed(AppData& app_data, const platform::Output& output) {
    app_data.surfaces.retire_locks_if([&](const OutputSurface& o) { return o.output == output.wl(); });
    Surfaces& surfaces = app_data.surfaces;
    // The layer surface is still in use on this output. If the compositor closed it first,
    // main_output is already null and the branch on closed_on takes over.
    if (surfaces.main_output == output.wl() && std::holds_alternative<SurfaceRole::Layer>(surfaces.main.role.kind)) {
        // Shown nowhere now, whether or not the compositor closes it first.
        reset_main_surface(app_data);
        move_main_surface(app_data, output.wl());
    } else if (surfaces.closed_on == output.wl()) {
        // Cancels the pending check, whose reply would otherwise end the run although the surface
        // is moving.
        surfaces.closed_on = nullptr;
        surfaces.closed_check.reset();
        move_main_surface(app_data, output.wl());
    }
}

void new_seat(AppData& app_data, const platform::Seat& seat) {
    attach_data_device(app_data, seat);
    seat_added(app_data, seat);
}

void window_event_dispatch(AppData& app_data, const XdgWindow& window,
                           const XdgWindow::Event& event) {
    if (const auto* configure = std::get_if<XdgWindow::Configure>(&event)) {
        window_configure(app_data, window, configure->serial);
        return;
    }
    // Close: overlay windows go only when the application stops wanting them.
    if (surface_for_wl_surface(app_data.surfaces, window.surface().wl()) == SurfaceTarget::main())
        app_data.exit_requested = true;
}

void layer_surface_dispatch(AppData& app_data, const LayerSurface& layer,
                            const LayerSurface::Event& event) {
    wl_surface* surface = layer.surface().wl();
    // This lookup does not cover the per-output lock surfaces, so they are searched for separately
    // below, for both a configure and a close.
    std::optional<SurfaceTarget> target = surface_for_wl_surface(app_data.surfaces, surface);
    if (const auto* configure = std::get_if<LayerSurface::Configure>(&event)) {
        layer.ack_configure(configure->serial);
        // A 0 leaves the size to the client, and a record with size 0 counts as not drawable, so
        // each axis is at least 1.
        uint32_t width = std::max(configure->width, 1u);
        uint32_t height = std::max(configure->height, 1u);
        if (OutputSurface* output = output_surface_for_wl_surface(app_data.surfaces, surface))
            on_configure(output->state, app_data.egl.get(), width, height);
        else if (target && !target->is_main())
            on_configure(app_data.surfaces.surface_mut(*target), app_data.egl.get(), width, height);
        else if (target)
            resize_main_surface(app_data, width, height);
        return;
    }
    // Closed.
    if (app_data.surfaces.retire_locks_if([&](const OutputSurface& o) { return o.state.role.wl_surface() == surface; }) > 0)
        return;
    // The surface of a retired record is found by no lookup, so a late close stops here.
    if (!target) return;
    if (std::optional<OverlayId> id = target->overlay_id())
        close_overlay(app_data, *id);
    else
        main_layer_closed(app_data);
}

void lock_surface_dispatch(AppData& app_data, const LockSurface& lock,
                           const LockSurface::Configure& configure) {
    lock.ack_configure(configure.serial);
    uint32_t width = std::max(configure.width, 1u);
    uint32_t height = std::max(configure.height, 1u);
    wl_surface* surface = lock.surface().wl();
    // In lock mode one output's surface is the main record and the others are in `locks`; only the
    // main one drives the view and the application.
    if (app_data.surfaces.main.role.wl_surface() == surface)
        resize_main_surface(app_data, width, height);
    else if (OutputSurface* output = output_surface_for_wl_surface(app_data.surfaces, surface))
        on_configure(output->state, app_data.egl.get(), width, height);
}

// Takes a logical size. The record is updated before the application is told, so its callback and
// the rebuilds see the new size.
void resize_main_surface(AppData& app_data, uint32_t width, uint32_t height) {
    SurfaceState& main = app_data.surfaces.main;
    // A configure that repeats the size (one that only adds a state, say) is acked and changes
    // nothing the frame shows: no new view, size or bounds.
    const bool changes = configure_changes(main, width, height);
    // The comparison above has to come first, as it needs the size the record held before this
    // configure.
    on_configure(main, app_data.egl.get(), width, height);
    if (!changes) return;
    a11y_window_resized(app_data, width, height);
    // The token is spent on the first configure that changes the size, and it is dropped even when
    // the activation global is missing.
    if (std::optional<std::string> token = std::exchange(app_data.activation_token, std::nullopt)) {
        wl_surface* surface = main.role.wl_surface();
        if (app_data.globals.xdg_activation && surface)
            xdg_activation_v1_activate(app_data.globals.xdg_activation.get(), token->c_str(), surface);
    }
    // The application is given physical pixels, while the accessibility call above gets logical
    // ones: 800 x 600 at scale 2 is reported to the application as 1600 x 1200.
    PhysicalSize size = physical_size(width, height, main.buffer_scale);
    app_data.app->on_surface_resized(size.width, size.height);
    LoopRequests requests(app_data);
    requests.rebuild_view();
    requests.rebuild_overlays();
}

// Each axis falls back by itself: 0 x 0 gives 800 x 600, and 1000 x 0 gives 1000 x 600.
std::pair<uint32_t, uint32_t> main_window_size(int32_t proposed_width, int32_t proposed_height) {
    return {proposed_width > 0 ? static_cast<uint32_t>(proposed_width) : kDefaultWindowWidth,
            proposed_height > 0 ? static_cast<uint32_t>(proposed_height) : kDefaultWindowHeight};
}

// A positive proposal is already logical and is used as it is. The overlay's requested size is in
// physical pixels and is divided by the scale: 301 at scale 2 is 150.5, which rounds to 151. A
// request of 0 becomes 1, so the window stays drawable.
std::pair<uint32_t, uint32_t> overlay_window_size(int32_t proposed_width, int32_t proposed_height,
                                                  const SurfaceState& overlay) {
    float scale = static_cast<float>(std::max(overlay.buffer_scale, 1));
    auto axis = [scale](int32_t proposed, uint32_t requested) {
        if (proposed > 0) return static_cast<uint32_t>(proposed);
        return std::max(
            saturating_cast<uint32_t>(std::round(static_cast<float>(requested) / scale)), 1u);
    };
    return {axis(proposed_width, overlay.placement.requested_width),
            axis(proposed_height, overlay.placement.requested_height)};
}

}  // namespace tovik
