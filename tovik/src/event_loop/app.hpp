#pragma once
// What the toolkit asks of an application. tovik::run owns the application value for the whole
// run and calls it on the loop thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "event_loop/ids.hpp"
#include "event_loop/message_sender.hpp"
#include "render/geometry.hpp"
#include "widget/element.hpp"
#include "widget/msg.hpp"

namespace tovik {

// An application's request for an ordinary window instead of a full-screen layer surface.
struct WindowConfig {
    std::string title;   // the window's title, also painted in the client-side title bar
    std::string app_id;  // should equal App::app_id, which wins when it does not
};

// Where an application keeps its session state (see event_loop/session.hpp).
struct SessionConfig {
    std::filesystem::path dir;              // the session directory; it must exist
    std::optional<std::string> session_id;  // written into session.json, null when none
    bool saving_disabled = false;           // then nothing is ever written
};

// Where an overlay without an anchor goes: an xdg window, or a layer-shell surface on a layer.
enum class OverlayLayer : uint8_t { Background, Bottom, Window, Top, Overlay };

// One overlay the application wants shown over its main surface.
struct OverlaySpec {
    OverlayId id{};                    // its identity across loop turns
    std::optional<WidgetId> anchor{};  // a popup under the main surface's widget with this key
    // A popup under this rectangle of the main surface (physical pixels) instead; it never takes
    // a grab. The toolkit's tooltip on a window uses it.
    std::optional<Rect> anchor_rect{};
    OverlayLayer layer = OverlayLayer::Window;
    Length width{}, height{};  // 0 lets the kind of overlay choose
    LayerEdges edges{};        // layer-shell anchor edges
    int32_t exclusive_zone = 0;  // physical pixels; 0 or less is passed on unchanged
    bool keyboard_exclusive = false;
    // None: the whole surface takes input; otherwise only these physical rectangles do.
    std::optional<std::vector<Rect>> input_region{};
    Element content{};
};

class App {
public:
    virtual ~App() = default;

    // The application's identifier, a reverse-domain name: the window's app id and the name of
    // the accessibility tree's root.
    virtual std::string app_id() const = 0;

    // Asked once at start-up: a configuration makes the main surface an ordinary window; none
    // (the default) makes it a full-screen layer surface where the compositor has the layer
    // shell, else a window titled "tovik".
    virtual std::optional<WindowConfig> window_config() const { return std::nullopt; }

    // Asked once at start-up: true asks the compositor to show the main window full screen from
    // its first frame on, as a window shown after gtk_window_fullscreen is; for the application's
    // own window and for the window that stands in for the layer surface alike. A layer surface
    // covers its output already. The compositor decides, and the user may leave full screen
    // where it lets them.
    virtual bool fullscreen() const { return false; }

    // The element tree of the main surface. Called whenever the view is rebuilt, any number of
    // times; it must not change the application.
    virtual Element view() const = 0;

    // The overlays the application wants, in painting order; the toolkit adds its tooltip.
    virtual std::vector<OverlaySpec> overlays() const { return {}; }

    // Called once on the loop thread when start-up is done, before the first turn: `sender`
    // posts messages from any thread (a worker that learns something), each of which wakes the
    // loop. The default drops it.
    virtual void on_start(MessageSender sender) { (void)sender; }

    // A message a widget callback returned (a slider moved, a text changed) or a sender posted,
    // delivered on the loop thread, oldest first, before the view is built again. The default
    // ignores it.
    virtual void on_message(Msg message) { (void)message; }

    // The main surface's size in physical pixels, after each configure and each change of its
    // buffer scale.
    virtual void on_surface_resized(uint32_t width, uint32_t height) = 0;

    // Asked once at start-up: a configuration turns session state on for the run.
    virtual std::optional<SessionConfig> session_config() const { return std::nullopt; }

    // The blob kept as the session's state, asked only when session state is on; none removes
    // the stored one. Asked every 30 seconds and at the orderly exit.
    virtual std::optional<std::vector<uint8_t>> save_state() const { return std::nullopt; }
};

}  // namespace tovik
