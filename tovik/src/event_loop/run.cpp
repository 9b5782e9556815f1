#include "event_loop/run.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include "egl_context.hpp"
#include "event_loop/app_data.hpp"
#include "event_loop/exit_paths.hpp"
#include "event_loop/frame.hpp"
#include "event_loop/overlays_reconcile.hpp"
#include "event_loop/surfaces.hpp"
#include "event_loop/text_scale.hpp"
#include "platform/diag.hpp"
#include "platform/reactor.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/registry.hpp"
#include "platform/utf8.hpp"

namespace tovik {

RunError RunError::connect(std::string detail) { return {Kind::Connect, std::move(detail), {}}; }

RunError RunError::registry(std::string detail) { return {Kind::Registry, std::move(detail), {}}; }

RunError RunError::event_loop(std::string_view step, std::string_view error) {
    return {Kind::EventLoop, fmt::format("{}: {}", step, error), {}};
}

RunError RunError::protocol_unavailable(std::string interface, platform::BindError error) {
    return {Kind::ProtocolUnavailable, std::string(platform::to_string(error)), std::move(interface)};
}

RunError RunError::protocol(const platform::ProtocolError& error) {
    return {Kind::Protocol, error.to_string(), {}};
}

std::string RunError::to_string() const {
    switch (kind) {
    case Kind::Connect: return fmt::format("Wayland connection failed: {}", detail);
    case Kind::Registry: return fmt::format("Wayland registry init failed: {}", detail);
    case Kind::EventLoop: return fmt::format("event-loop setup failed: {}", detail);
    case Kind::ProtocolUnavailable:
        return fmt::format("Wayland protocol `{}` unavailable: {}", interface, detail);
    case Kind::Protocol: return fmt::format("Wayland protocol error: {}", detail);
    }
    return detail;
}

namespace {

using platform::LoopError;

// Everything of one run, declared so that it goes in the safe order: the monitor thread first,
// then the loop state while the connection and its globals still exist, then the loop with its
// sources (the Wayland source among them) before the connection closes.
struct Run {
    std::unique_ptr<platform::Connection> connection;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<SignalPipe> signals;
    std::unique_ptr<platform::Reactor> reactor;
    std::unique_ptr<AppData> app_data;
    TextScaleMonitor text_scale;
};

template <typename T>
using Started = std::expected<T, RunError>;

// A valid UTF-8, non-empty XDG_ACTIVATION_TOKEN, taken out of the environment. Read before any
// thread of the run starts: changing the environment while other threads run is unsafe.
std::optional<std::string> take_activation_token() {
    const char* value = std::getenv("XDG_ACTIVATION_TOKEN");
    if (!value || !*value || !platform::valid_utf8(value)) return std::nullopt;
    std::string token = value;
    unsetenv("XDG_ACTIVATION_TOKEN");
    return token;
}

bool debug_layout_wanted() {
    const char* value = std::getenv("TOVIK_DEBUG_LAYOUT");
    return value && platform::valid_utf8(value);
}

template <typename T>
void bind_optional(const platform::Registry& registry, platform::VersionRange range,
                   platform::WlPtr<T>& into) {
    if (auto bound = registry.bind<T>(range)) into = std::move(*bound);
}

template <typename T>
Started<platform::WlPtr<T>> bind_required(const platform::Registry& registry,
                                          platform::VersionRange range) {
    auto bound = registry.bind<T>(range);
    if (!bound)
        return std::unexpected(RunError::protocol_unavailable(
            platform::WlTraits<T>::interface().name, bound.error()));
    return std::move(*bound);
}

Started<void> bind_xdg_shell(AppData& app_data, const platform::Registry& registry) {
    auto wm_base = bind_required<xdg_wm_base>(registry, {1, 6});
    if (!wm_base) return std::unexpected(std::move(wm_base.error()));
    app_data.xdg_shell = std::make_unique<platform::XdgShell>(std::move(*wm_base));
    bind_optional(registry, {1, 1}, app_data.decoration_manager);
    return {};
}

template <typename T>
Started<void> add_source(platform::Reactor& reactor, std::string_view label,
                         std::function<void(std::optional<T>)> on_event) {
    auto channel = platform::waking_channel<T>();
    if (!channel) return std::unexpected(RunError::event_loop(label, channel.error().to_string()));
    auto token = platform::add_channel(reactor, std::move(channel->second), std::move(on_event));
    if (!token) return std::unexpected(RunError::event_loop(label, token.error().to_string()));
    return {};
}

// Start-up, from the connection to the loop state ready for its first turn.
Started<void> start(Run& run, std::unique_ptr<App> app) {
    std::optional<std::string> activation_token = take_activation_token();

    auto connection = platform::Connection::connect();
    if (!connection) return std::unexpected(RunError::connect(connection.error().message));
    run.connection = std::move(*connection);
    auto registry = platform::Registry::create(*run.connection);
    if (!registry) return std::unexpected(RunError::registry(registry.error().message));
    run.registry = std::move(*registry);
    const platform::Registry& globals = *run.registry;

    auto reactor = platform::Reactor::create();
    if (!reactor)
        return std::unexpected(RunError::event_loop("event loop creation", reactor.error().to_string()));
    run.reactor = std::move(*reactor);
    if (auto token = platform::add_wayland_source(*run.reactor, *run.connection); !token)
        return std::unexpected(
            RunError::event_loop("wayland source insert_source", token.error().to_string()));

    auto signals = SignalPipe::create();
    if (!signals) return std::unexpected(RunError::event_loop(signals.error().step, signals.error().reason));
    run.signals = std::move(*signals);

    run.app_data = std::make_unique<AppData>(new_surface_state(pending_main_layer(), "", 0.0f));
    AppData& data = *run.app_data;
    data.app = std::move(app);

    int signal_fd = run.signals->read_fd();
    if (auto token = run.reactor->add_fd(signal_fd, EPOLLIN,
                                         [signal_fd, &data](uint32_t) -> platform::LoopResult<> {
                                             signal_pipe_source(signal_fd, data.exit_requested);
                                             return {};
                                         });
        !token)
        return std::unexpected(
            RunError::event_loop("signal pipe insert_source", token.error().to_string()));

    auto compositor = bind_required<wl_compositor>(globals, {1, 6});
    if (!compositor) return std::unexpected(std::move(compositor.error()));
    data.compositor = std::move(*compositor);
    auto shm = bind_required<wl_shm>(globals, {1, 1});
    if (!shm) return std::unexpected(std::move(shm.error()));
    data.shm = std::make_unique<platform::Shm>(std::move(*shm));
    bind_optional(globals, {1, 1}, data.subcompositor);

    if (auto egl = EglContext::create(run.connection->display()))
        data.egl = std::move(*egl);
    else
        log_render_backend(egl.error().to_string());

    bind_optional(globals, {1, 4}, data.layer_shell);

    std::optional<WindowConfig> config = data.app->window_config();
    std::string app_id = data.app->app_id();
    if (config && config->app_id != app_id)
        warnf("tovik: window_config app_id {} differs from App::app_id {}; App::app_id wins",
              platform::debug_quoted(config->app_id), platform::debug_quoted(app_id));

    // Surfaces follow the scale of their outputs, so outputs are tracked before any is made.
    track_outputs(data, *run.registry);
    std::optional<SurfaceRole> role;
    if (config || !data.layer_shell) {
        if (!config) warn("tovik: wlr-layer-shell not available, falling back to xdg window");
        if (auto bound = bind_xdg_shell(data, globals); !bound) return bound;
        // Session registration of a configured window comes with session state.
        auto window = create_main_window(data, config ? config->title : "tovik", app_id);
        if (!window)
            return std::unexpected(RunError::event_loop("create_main_window", window.error().message));
        role = SurfaceRole::Window{std::move(*window)};
    } else {
        role = pending_main_layer();
        // Popup and window overlays need the xdg shell; a layer surface does not.
        if (auto wm_base = globals.bind<xdg_wm_base>({1, 6}))
            data.xdg_shell = std::make_unique<platform::XdgShell>(std::move(*wm_base));
    }

    bind_optional(globals, {1, 1}, data.text_input_manager);
    bind_optional(globals, {1, 3}, data.data_device_manager);

    // Clipboard texts wake the loop, so a paste always has the latest; drops wait for a wake-up.
    auto clipboard = platform::waking_channel<std::string>();
    if (!clipboard)
        return std::unexpected(RunError::event_loop("clipboard channel", clipboard.error().to_string()));
    data.clipboard_sender.emplace(std::move(clipboard->first));
    if (auto token = platform::add_channel<std::string>(*run.reactor, std::move(clipboard->second),
                                                        [&data](std::optional<std::string> text) {
                                                            if (text) data.clipboard_text = std::move(*text);
                                                        });
        !token)
        return std::unexpected(
            RunError::event_loop("clipboard insert_source", token.error().to_string()));
    auto [drop_sender, drop_receiver] = platform::channel<DropResult>();
    data.drop_sender.emplace(std::move(drop_sender));
    data.drop_receiver.emplace(std::move(drop_receiver));
    // The accessibility adapter and its action-request channel come with the bridge.

    bind_optional(globals, {1, 1}, data.xdg_activation);
    data.activation_token = std::move(activation_token);
    bind_optional(globals, {1, 1}, data.foreign_toplevel_list);
    data.debug_layout = debug_layout_wanted();

    float title_bar_height = config ? 36.0f : 0.0f;
    std::string title = config ? config->title : std::string();
    track_seats(data, *run.registry);
    bind_optional(globals, {1, 2}, data.cursor_shape_manager);
    data.main_surface = new_surface_state(std::move(*role), std::move(title), title_bar_height);

    // Nothing sends application messages yet; the channel's sending end goes with this scope.
    if (auto added = add_source<Msg>(*run.reactor, "channel insert_source",
                                     [&data](std::optional<Msg> message) {
                                         if (message) data.pending_messages.push_back(std::move(*message));
                                     });
        !added)
        return added;

    auto text_scale = platform::waking_channel<float>();
    if (!text_scale)
        return std::unexpected(
            RunError::event_loop("text-scale insert_source", text_scale.error().to_string()));
    if (auto token = platform::add_channel<float>(*run.reactor, std::move(text_scale->second),
                                                  [&data](std::optional<float> value) {
                                                      if (value) apply_text_scale(*value, data);
                                                  });
        !token)
        return std::unexpected(
            RunError::event_loop("text-scale insert_source", token.error().to_string()));
    run.text_scale = spawn_text_scale_thread(std::move(text_scale->first));
    // The session save timer comes with session state, which this toolkit never enables yet.
    return {};
}

// Rebuilds what is marked and paints every surface that may be painted; false when none may.
bool draw(AppData& data) {
    bool any = data.main_surface.redraw.ready() ||
               std::any_of(data.overlay_surfaces.begin(), data.overlay_surfaces.end(),
                           [](const auto& entry) { return entry.second.redraw.ready(); }) ||
               std::any_of(data.output_surfaces.begin(), data.output_surfaces.end(),
                           [](const OutputSurface& output) { return output.state.redraw.ready(); });
    if (!any) return false;
    // A press in progress rebuilds the view and the overlays at every drawn turn (comes with
    // input).
    if (data.view_dirty) {
        data.view_cache = data.app->view();
        data.view_dirty = false;
    }
    if (data.overlays_dirty) {
        std::vector<OverlaySpec> overlays = data.app->overlays();
        if (std::optional<OverlaySpec> tooltip = tooltip_overlay(data))
            overlays.push_back(std::move(*tooltip));
        data.overlays_cache = std::move(overlays);
        data.overlays_dirty = false;
    }
    draw_frame(data);
    return true;
}

// The toolkit's own steps after each dispatch.
void finish_turn(AppData& data) {
    // Press-and-hold deadlines fire here (come with input).
    promote_pending_tooltip(data);
    // Clipboard texts were taken by their source during the dispatch.
    if (data.drop_receiver) data.drop_receiver->drain();
    // No application takes messages yet: widget callbacks of this toolkit's applications make
    // none, so the queue is only emptied.
    data.pending_messages.clear();
    if (!data.pending_requests.empty()) {
        data.pending_requests.clear();
        data.view_dirty = true;
        data.overlays_dirty = true;
        data.main_surface.redraw.mark_full();
    }
    // From here on, a text edit shows its element's text from the view.
    data.main_surface.input.edits.edit_buffers.clear();
    for (auto& [id, overlay] : data.overlay_surfaces) overlay.input.edits.edit_buffers.clear();
    reconcile_overlays(data);
    // A drawn turn hands the accessibility tree to the bridge (comes with the bridge).
    draw(data);
    destroy_stale_subsurfaces(data);
    // The accessibility action requests (come with the bridge) and the focus request by key
    // (comes with the records) are carried out here.
}

std::expected<void, RunError> turn_until_exit(Run& run) {
    AppData& data = *run.app_data;
    std::optional<RunError> failure;
    while (!data.exit_requested) {
        // Press-and-hold and tooltip deadlines bound the wait (come with input); without them
        // the loop sleeps until a source is ready.
        if (auto dispatched = run.reactor->dispatch(std::nullopt); !dispatched) {
            std::optional<platform::ProtocolError> protocol = run.connection->protocol_error();
            std::optional<std::string> line = dispatch_failure_line(dispatched.error(), protocol);
            if (!line) fatal(fmt::format("dispatch: {}", dispatched.error()));
            warn(*line);
            if (protocol) failure = RunError::protocol(*protocol);
            data.exit_requested = true;
            continue;
        }
        finish_turn(data);
    }
    // With session state the state blob and the clean-exit mark are written here (come with
    // session state).
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

}  // namespace

std::expected<void, RunError> run(std::unique_ptr<App> app) {
    Run run;
    if (auto started = start(run, std::move(app)); !started) return started;
    return turn_until_exit(run);
}

}  // namespace tovik
