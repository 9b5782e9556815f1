#pragma once
// The loop state of one run: everything the toolkit knows while it runs, grouped by concern,
// owned by tovik::run. Only the run's start-up, the turn and the lifecycle of surfaces and
// seats take it whole; the input glue is lent the surfaces, the input state with its seats and
// the loop's request interface (event_loop/seat_events/input_context.hpp). No other thread touches it; values
// made elsewhere arrive through channels.

#include <any>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "a11y/adapter.hpp"
#include "event_loop/app.hpp"
#include "event_loop/seat_events/input_state.hpp"
#include "event_loop/session.hpp"
#include "event_loop/surface_state.hpp"
#include "platform/channel.hpp"
#include "platform/pipe_transfer.hpp"
#include "platform/reactor.hpp"
#include "platform/wayland/cursor_theme.hpp"
#include "platform/wayland/data_device.hpp"
#include "platform/wayland/keyboard.hpp"
#include "platform/wayland/output.hpp"
#include "platform/wayland/protocols/cursor_shape.hpp"
#include "platform/wayland/protocols/foreign_toplevel.hpp"
#include "platform/wayland/protocols/layer_shell.hpp"
#include "platform/wayland/protocols/session_lock.hpp"
#include "platform/wayland/protocols/text_input.hpp"
#include "platform/wayland/protocols/xdg_activation.hpp"
#include "platform/wayland/protocols/xdg_decoration.hpp"
#include "platform/wayland/proxy.hpp"
#include "platform/wayland/seat.hpp"
#include "platform/wayland/shm.hpp"
#include "platform/wayland/xdg.hpp"

namespace tovik {

// What a finished drop read delivers.
struct DropResult {
    std::string mime_type;  // the accepted type
    std::string text;
    std::pair<double, double> position{};  // where the drag was when dropped; (0, 0) if unknown
};

struct FrameCallback {
    platform::WlPtr<wl_callback> callback;
    SurfaceTarget target;
};

// The protocol objects bound at start-up. Declared before the surfaces in AppData, so that every
// surface is destroyed while the globals its role objects were made from still exist; in here the
// seats go before the data device.
struct Globals {
    wl_display* display = nullptr;  // the connection's, for the round trips a handler waits for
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
    platform::WlPtr<xdg_session_manager_v1> session_manager;
};

// What the reconciliation of overlays remembers from turn to turn about overlays it could not
// make or that the compositor took away.
struct OverlayHistory {
    std::unordered_map<OverlayId, std::string> warned;  // the last warning printed for each
    std::unordered_map<OverlayId, PopupRequest> dismissed;
    uint64_t created = 0;  // overlays made so far
};

// The last view and overlay list (the application's, then the tooltip), rebuilt before a draw
// when their flag is set.
struct ViewCache {
    std::optional<Element> view;
    std::optional<std::vector<OverlaySpec>> overlays;
    bool view_dirty = true;
    bool overlays_dirty = true;
};

// What the seats' pointers share: the theme's images, made with the first pointer when the
// compositor has no cursor-shape manager and kept for the run, so that a theme is read and a
// warning given once. Each seat's own devices are in its SeatInput
// (event_loop/seat/seat_devices.hpp).
struct Devices {
    std::unique_ptr<platform::CursorImages> cursor_images;
};

// A drag of another client over one of our surfaces.
struct DragState {
    std::optional<std::pair<double, double>> position{};  // surface-local, from the last enter or motion
    std::optional<std::string> accepted_type{};            // none when no text type is offered
};

// A dropped offer whose data is being read; finished and destroyed once the read ends.
struct DropRead {
    std::unique_ptr<platform::DataOffer> offer;
    std::string mime_type;
    std::pair<double, double> position{};
    platform::PipeReader reader;
};

struct Clipboard {
    // Shared with the writes answering requests for it: a new text replaces the pointer, so a
    // request is answered with the text of the moment it came, at no copy.
    platform::SharedText text = std::make_shared<const std::string>();
    // The source holding our selection; none when another client owns it or ours was cancelled.
    std::unique_ptr<platform::DataSource> source;
    platform::PipeWriters writes;
    // Reads another client's selection; a newer selection or a copy of ours cancels it.
    platform::PipeReader selection_read;
    DragState drag;
    std::optional<DropRead> drop;
    // Drop results wait here until the loop drains and discards them.
    std::optional<platform::Sender<DropResult>> drop_sender;
    std::optional<platform::Receiver<DropResult>> drop_receiver;
};

// A source of the run's loop, removed when this goes.
class LoopSource {
public:
    LoopSource(platform::Reactor& reactor, platform::SourceToken token) : m_reactor(&reactor), m_token(token) {}
    LoopSource(const LoopSource&) = delete;
    LoopSource& operator=(const LoopSource&) = delete;
    ~LoopSource() { m_reactor->remove(m_token); }

private:
    platform::Reactor* m_reactor;
    platform::SourceToken m_token;
};

// Declared in the order it must go, last first: the application's message channel closes before
// anything else, and the application goes last of all, after every painter, picture and view of
// it that the rest keeps.
struct AppData {
    explicit AppData(SurfaceState main) : surfaces(std::move(main)) {}
    AppData(const AppData&) = delete;
    AppData& operator=(const AppData&) = delete;

    std::unique_ptr<App> app;
    Globals globals;
    // The run's EGL context, shared by every surface; none when the run draws in software.
    // Declared before the surfaces, so that their canvases and EGL surfaces go while it can still
    // be current.
    std::shared_ptr<EglContext> egl;
    Surfaces surfaces;
    std::unique_ptr<SessionState> session;  // none unless the application asked for it
    ViewCache cache;
    OverlayHistory overlay_history;
    Devices devices;
    InputState input;
    Clipboard clipboard;
    // The run's loop, where handlers arm their timers (key repeat); none when no loop runs.
    platform::Reactor* reactor = nullptr;

    bool debug_layout = false;  // TOVIK_DEBUG_LAYOUT
    std::optional<std::string> activation_token;  // spent on the main surface's first resize
    // Window requests sent with the main window's next configure, each lowered once sent; a
    // full screen asked for at start-up goes with the window's first commit instead.
    bool pending_fullscreen = false;
    bool pending_clear_max_size = false;

    // Messages for the application, and toolkit requests, both drained once per turn.
    std::vector<Msg> pending_messages;
    std::vector<std::any> pending_requests;
    // Frame callbacks the compositor has not answered yet, with the surface that asked.
    std::vector<FrameCallback> frame_callbacks;
    bool buffer_trim_armed = false;  // the timer that gives back extra shared-memory buffers runs
    bool exit_requested = false;
    // The accessibility bridge with the requests it forwards; none in tests that build no run.
    std::optional<A11yAdapter> a11y;
    // Closed first, so that a post from the application's own threads fails while the
    // application is destroyed (a worker that posts until a post fails, joined by the
    // application's destructor, ends); none in tests that build no run.
    std::optional<LoopSource> message_channel;
};

}  // namespace tovik
