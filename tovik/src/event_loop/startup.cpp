#include "event_loop/startup.hpp"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/epoll.h>

#include "egl_context.hpp"
#include "event_loop/loop_requests.hpp"
#include "event_loop/surfaces.hpp"
#include "platform/diag.hpp"
#include "platform/utf8.hpp"

namespace tovik {
namespace {

template <typename T>
using Started = std::expected<T, RunError>;

// Makes the RunError of a failed event-loop step from the step's label and its error.
auto loop_step(std::string_view label) {
    return [label](const auto& error) { return RunError::event_loop(label, error.to_string()); };
}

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
void bind_optional(const platform::Registry& registry, platform::VersionRange range, platform::WlPtr<T>& into) {
    if (auto bound = registry.bind<T>(range)) into = std::move(*bound);
}

template <typename T>
Started<platform::WlPtr<T>> bind_required(const platform::Registry& registry, platform::VersionRange range) {
    return TOVIK_TRY_OR(registry.bind<T>(range), [](platform::BindError error) {
        return RunError::protocol_unavailable(platform::WlTraits<T>::interface().name, error);
    });
}

// A channel whose messages `on_message` takes on the loop thread; gives its sending end, and its
// source in `token` when asked.
template <typename T>
Started<platform::Sender<T>> add_source(platform::Reactor& reactor, std::string_view channel_label,
                                        std::string_view insert_label, std::function<void(std::optional<T>)> on_message,
                                        std::optional<platform::SourceToken>* token = nullptr) {
    auto [sender, receiver] = TOVIK_TRY_OR(platform::waking_channel<T>(), loop_step(channel_label));
    const platform::SourceToken added = TOVIK_TRY_OR(
        platform::add_channel(reactor, std::move(receiver), std::move(on_message)), loop_step(insert_label));
    if (token) *token = added;
    return std::move(sender);
}

// The main surface's role: an xdg window when the application asks for one or the compositor has
// no layer shell, otherwise a layer surface made once the first output is known.
Started<SurfaceRole> main_surface_role(AppData& data, const platform::Registry& globals,
                                       const std::optional<WindowConfig>& config, const std::string& app_id) {
    if (!config && data.globals.layer_shell) {
        // Popup and window overlays need the xdg shell; a layer surface does not.
        if (auto wm_base = globals.bind<xdg_wm_base>({1, 6}))
            data.globals.xdg_shell = std::make_unique<platform::XdgShell>(std::move(*wm_base));
        return pending_main_layer();
    }
    if (!config) warn("tovik: wlr-layer-shell not available, falling back to xdg window");
    data.pending_fullscreen = data.app->fullscreen();
    data.globals.xdg_shell = std::make_unique<platform::XdgShell>(TOVIK_TRY(bind_required<xdg_wm_base>(globals, {1, 6})));
    bind_optional(globals, {1, 1}, data.globals.decoration_manager);
    // Only a window the application asked for belongs to its session.
    auto window = TOVIK_TRY_OR(create_main_window(data, config ? config->title : "tovik", app_id, config.has_value()),
                               [](const platform::WaylandError& error) {
                                   return RunError::event_loop("create_main_window", error.message);
                               });
    return SurfaceRole::Window{std::move(window)};
}

}  // namespace

std::expected<void, RunError> start(Run& run, std::unique_ptr<App> app) {
    std::optional<std::string> activation_token = take_activation_token();

    run.connection = TOVIK_TRY_OR(platform::Connection::connect(),
                                  [](const platform::WaylandError& error) { return RunError::connect(error.message); });
    TOVIK_TRY_OR(run.connection->pump_socket(), loop_step("socket pump"));
    run.registry = TOVIK_TRY_OR(platform::Registry::create(*run.connection),
                                [](const platform::WaylandError& error) { return RunError::registry(error.message); });
    const platform::Registry& globals = *run.registry;

    run.reactor = TOVIK_TRY_OR(platform::Reactor::create(), loop_step("event loop creation"));
    TOVIK_TRY_OR(platform::add_wayland_source(*run.reactor, *run.connection), loop_step("wayland source insert_source"));
    run.signals = TOVIK_TRY_OR(SignalPipe::create(), [](const SignalPipe::Failure& failure) {
        return RunError::event_loop(failure.step, failure.reason);
    });

    run.app_data = std::make_unique<AppData>(new_surface_state(pending_main_layer(), "", 0.0f));
    AppData& data = *run.app_data;
    data.app = std::move(app);
    data.reactor = run.reactor.get();
    data.globals.display = run.connection->display();

    const int signal_fd = run.signals->read_fd();
    TOVIK_TRY_OR(run.reactor->add_fd(signal_fd, EPOLLIN,
                                     [signal_fd, &data](uint32_t) -> platform::LoopResult<> {
                                         signal_pipe_source(signal_fd, data.exit_requested);
                                         return {};
                                     }),
                 loop_step("signal pipe insert_source"));

    data.globals.compositor = TOVIK_TRY(bind_required<wl_compositor>(globals, {1, 6}));
    data.globals.shm = std::make_unique<platform::Shm>(TOVIK_TRY(bind_required<wl_shm>(globals, {1, 1})));
    bind_optional(globals, {1, 1}, data.globals.subcompositor);

    if (auto egl = EglContext::create(run.connection->display()))
        data.egl = std::move(*egl);
    else
        log_render_backend(egl.error().to_string());

    bind_optional(globals, {1, 4}, data.globals.layer_shell);

    const std::optional<WindowConfig> config = data.app->window_config();
    const std::string app_id = data.app->app_id();
    if (config && config->app_id != app_id)
        warnf("tovik: window_config app_id {} differs from App::app_id {}; App::app_id wins",
              platform::debug_quoted(config->app_id), platform::debug_quoted(app_id));

    if (const std::optional<SessionConfig> session = data.app->session_config()) {
        bind_optional(globals, {1, 1}, data.globals.session_manager);
        data.session = create_session_state(*session, data.globals.session_manager.get());
    }

    // Surfaces follow the scale of their outputs, so outputs are tracked before any is made.
    track_outputs(data, *run.registry);
    SurfaceRole role = TOVIK_TRY(main_surface_role(data, globals, config, app_id));

    bind_optional(globals, {1, 1}, data.globals.text_input_manager);
    bind_optional(globals, {1, 3}, data.globals.data_device_manager);

    data.a11y.emplace(create_a11y_adapter(run.reactor->waker()));

    // Clipboard reads end on the loop itself and take effect at once; drop results wait for a
    // wake-up.
    auto [drop_sender, drop_receiver] = platform::channel<DropResult>();
    data.clipboard.drop_sender.emplace(std::move(drop_sender));
    data.clipboard.drop_receiver.emplace(std::move(drop_receiver));

    bind_optional(globals, {1, 1}, data.globals.xdg_activation);
    data.activation_token = std::move(activation_token);
    bind_optional(globals, {1, 1}, data.globals.foreign_toplevel_list);
    if (data.globals.foreign_toplevel_list) platform::drop_foreign_toplevels(data.globals.foreign_toplevel_list.get());
    data.debug_layout = debug_layout_wanted();

    const float title_bar_height = config ? 36.0f : 0.0f;
    track_seats(data, *run.registry);
    bind_optional(globals, {1, 2}, data.globals.cursor_shape_manager);
    data.surfaces.main = new_surface_state(std::move(role), config ? config->title : std::string(), title_bar_height);

    // The sending end is the application's, for its own threads.
    std::optional<platform::SourceToken> channel;
    platform::Sender<Msg> messages = TOVIK_TRY(add_source<Msg>(
        *run.reactor, "channel insert_source", "channel insert_source",
        [&data](std::optional<Msg> message) {
            if (message) LoopRequests(data).post(std::move(*message));
        },
        &channel));
    data.message_channel.emplace(*run.reactor, *channel);

    platform::Sender<float> text_scale = TOVIK_TRY(add_source<float>(
        *run.reactor, "text-scale insert_source", "text-scale insert_source", [&data](std::optional<float> value) {
            if (value) apply_text_scale(*value, data);
        }));
    run.text_scale = spawn_text_scale_thread(std::move(text_scale));
    if (data.session) insert_save_timer(*run.reactor, *data.session, *data.app);
    data.app->on_start(MessageSender(std::move(messages)));
    return {};
}

}  // namespace tovik
