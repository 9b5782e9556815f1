#pragma once
// The record of one surface the toolkit draws on (the main surface, an overlay, a per-output lock
// surface): its protocol role and sizes, its drawing target, its redraw flags, the state its last
// paint left, its input and editing state, and how an overlay was placed; and the set of every
// surface the toolkit draws on. The role objects and the drawing target are only named here, so
// input and editing code can take a surface without including Wayland, EGL or the back ends.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "draw/context_menu.hpp"
#include "event_loop/damage.hpp"
#include "event_loop/ids.hpp"
#include "event_loop/redraw.hpp"
#include "fwd.hpp"
#include "input/surface_input.hpp"
#include "layout/paint_state.hpp"
#include "platform/wayland/fwd.hpp"
#include "widget/record.hpp"

namespace tovik {

// The largest target a configure may ask for: 256 MiB of 4-byte pixels.
inline constexpr uint64_t max_target_bytes = 268'435'456;

struct PhysicalSize {
    uint32_t width = 0, height = 0;  // an axis that overflows 32 bits is 4294967295
    uint64_t bytes = 0;              // width × height × 4

    // Neither axis 0 and at most max_target_bytes.
    bool drawable() const { return width != 0 && height != 0 && bytes <= max_target_bytes; }
};

// Logical size times max(scale, 1).
PhysicalSize physical_size(uint32_t width, uint32_t height, int32_t scale);

// What a layer surface will be made with once an output is known.
struct PendingLayer {
    std::string_view namespace_;     // static text
    uint32_t width = 0, height = 0;  // 0 lets the compositor choose along anchored edges
    int32_t exclusive_zone = 0;
    uint8_t layer = 0;  // zwlr_layer_shell_v1.layer
    bool anchor_top = false, anchor_bottom = false, anchor_left = false, anchor_right = false;
    bool keyboard_exclusive = false;  // exclusive keyboard interactivity, else on demand
};

// The protocol role of a surface. The role objects are shared with the Wayland layer, which
// keeps their wl_surface.
struct SurfaceRole {
    struct Layer {
        std::shared_ptr<platform::LayerSurface> surface;
    };
    struct Window {
        std::shared_ptr<platform::XdgWindow> window;
    };
    struct Popup {
        std::shared_ptr<platform::XdgPopup> popup;
    };
    struct Lock {
        std::shared_ptr<platform::LockSurface> surface;
    };

    SurfaceRole(Layer role) : kind(std::move(role)) {}
    SurfaceRole(Window role) : kind(std::move(role)) {}
    SurfaceRole(PendingLayer role) : kind(std::move(role)) {}
    SurfaceRole(Popup role) : kind(std::move(role)) {}
    SurfaceRole(Lock role) : kind(std::move(role)) {}

    // The only change a role makes is from PendingLayer to Layer.
    std::variant<Layer, Window, PendingLayer, Popup, Lock> kind;

    // None while the layer surface is pending.
    ::wl_surface* wl_surface() const;
    // The wl_surface of a role that must have one by now (it is configured or drawn); stops the
    // program while the layer surface is pending.
    ::wl_surface* created_wl_surface() const;
    // The xdg window, when the role is one.
    platform::XdgWindow* window() const;
    // An xdg window that its border may resize: not maximized, fullscreen or tiled. False for
    // every other role.
    bool resizable_window() const;
};

// Where a surface's frames go. The EGL window surface is declared before the canvas, so that the
// canvas is released first, while its surface still exists. A software canvas draws straight
// into the pool's buffer of each frame; the paint step makes the pool for the frame's size, so
// that a configure and a scale change that come together make one. Its members are made and
// dropped by the configure and frame steps.
struct DrawTarget {
    DrawTarget();
    DrawTarget(DrawTarget&&) noexcept;
    DrawTarget& operator=(DrawTarget&&) noexcept;
    ~DrawTarget();

    std::unique_ptr<EglWindowSurface> egl_surface;  // a surface drawn with GLES
    std::unique_ptr<Canvas> canvas;                 // kept from frame to frame
    std::unique_ptr<platform::ShmPool> shm_pool;    // the buffers of a surface drawn in software
    FrameDamageHistory shm_frames{};                // what its software frames changed
    std::chrono::steady_clock::time_point shm_drawn{};  // when its last software frame was committed
};

// What a popup overlay asks for: one the compositor dismissed stays away until this changes.
struct PopupRequest {
    std::optional<WidgetId> anchor{};
    std::optional<Rect> anchor_rect{};
    Length width{}, height{};
    bool operator==(const PopupRequest&) const = default;
};

// What an overlay was last made or placed with.
struct OverlayPlacement {
    uint32_t requested_width = 0, requested_height = 0;  // physical pixels
    uint64_t created = 0;  // creation order: later overlays have larger numbers
    // A popup: the main surface's rectangle (physical pixels) it was last placed against.
    std::optional<Rect> popup_anchor{};
    std::optional<LayerEdges> layer_edges{};  // a layer overlay's anchor edges
    int32_t exclusive_zone = 0;               // a layer overlay's zone as last sent
    uint32_t reposition_token = 0;            // xdg_popup.reposition requests sent
    std::optional<PopupRequest> popup{};      // what a popup was made for
};

struct SurfaceState {
    SurfaceRole role;
    std::string title{};             // painted in the client-side title bar
    uint32_t width = 0, height = 0;  // logical size of the last accepted configure; 0: not drawable
    int32_t buffer_scale = 1;        // users take max(buffer_scale, 1)
    float title_bar_height = 0.0f;   // logical pixels; 0 when there is no client-side title bar
    float default_title_bar_height = 0.0f;
    DrawTarget target{};
    Rect close_box{};  // the title bar's close box in physical pixels; empty without a title bar
    RedrawFlags redraw{};
    PaintState paint{};
    SurfaceInput input{};
    OverlayPlacement placement{};
    // Open while the text edit it serves has the focus (see event_loop/seat_events/context_menu_control.hpp).
    std::optional<ContextMenuState> context_menu{};

    // The focus, hover and press a paint of the surface shows now.
    WidgetStates current_states() const { return {input.focus, input.hover, input.pressed}; }
};

// A new record: not configured, not dirty, a full repaint due, scale 1 and size 0 x 0, so
// nothing is painted before the first configure.
SurfaceState new_surface_state(SurfaceRole role, std::string title, float title_bar_height);

// A surface drawn over a parent surface as its wl_subsurface.
struct Subsurface {
    ~Subsurface();  // where the protocol objects' destructors are

    DrawTarget target{};
    platform::WlPtr<wl_surface> surface{};
    platform::WlPtr<wl_subsurface> subsurface{};
    SurfaceTarget parent = SurfaceTarget::main();
};

// One per-output surface of session-lock mode.
struct OutputSurface {
    wl_output* output = nullptr;  // owned by the output tracking
    SurfaceState state;
};

// Every surface the toolkit draws on.
struct Surfaces {
    explicit Surfaces(SurfaceState main_surface);
    ~Surfaces();

    // The record of `target`. An overlay id that is not registered is an internal error that
    // stops the program.
    const SurfaceState& surface(SurfaceTarget target) const;
    SurfaceState& surface_mut(SurfaceTarget target);
    // The record of `target`; null for an overlay that is not there (any more).
    SurfaceState* find(SurfaceTarget target);
    // Whether a pointer or finger holds a widget pressed on the main surface or an overlay.
    bool any_pressed() const;

    // Takes a record out of use while the compositor's events are dispatched. It is kept whole
    // until the turn ends (drop_retired): events already read may still name its wl_surface, and
    // libwayland never frees a proxy that is destroyed before such an event is dispatched.
    void retire(SurfaceState record);
    // Retires the lock records that `gone` picks; how many.
    size_t retire_locks_if(const std::function<bool(const OutputSurface&)>& gone);
    // The turn is over, and with it the events that named what was retired.
    void drop_retired() { retired.clear(); }

    SurfaceState main;
    std::unordered_map<OverlayId, SurfaceState> overlays;  // iteration order unspecified
    std::vector<OutputSurface> locks;                      // per-output lock surfaces
    std::unordered_map<uint32_t, Subsurface> subsurfaces;
    wl_output* main_output = nullptr;  // where the main layer surface was made, while it exists
    // The compositor closed the main layer surface on this output, which was still there: the
    // round trip tells whether the output goes with it (the surface moves) or stays (the run ends).
    wl_output* closed_on = nullptr;
    platform::WlPtr<wl_callback> closed_check;
    std::vector<SurfaceState> retired;  // found by no lookup
};

// Which surface `surface` is: the main surface first, then the overlays in map order. Pending
// roles never match, and per-output lock surfaces are not searched. None for a surface the
// toolkit does not know.
std::optional<SurfaceTarget> surface_for_wl_surface(const Surfaces& surfaces, const wl_surface* surface);

// Where the compositor put an overlay, in logical pixels of the main surface: a popup where its
// last configure placed it, a layer overlay worked out from its anchors with the main surface
// standing for the output; (0, 0) for the main surface, a window and an unknown overlay.
std::pair<float, float> overlay_origin(const Surfaces& surfaces, SurfaceTarget target);

// The per-output lock surface whose role holds `surface`, the first in list order; null when
// none does.
OutputSurface* output_surface_for_wl_surface(Surfaces& surfaces, const wl_surface* surface);

}  // namespace tovik
