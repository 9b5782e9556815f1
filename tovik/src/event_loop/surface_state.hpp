#pragma once
// The record of one surface the toolkit draws on (the main surface, an overlay, a per-output lock
// surface): its protocol role, drawing target, sizes, redraw flags, the state its last paint left
// and its input and editing state. Fields of features that are not built yet are named in
// comments where they will go.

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

#include <fmt/format.h>

#include "event_loop/ids.hpp"
#include "egl_context.hpp"
#include "platform/wayland/layer.hpp"
#include "platform/wayland/shm.hpp"
#include "platform/wayland/xdg.hpp"
#include "render/render.hpp"
#include "widget/record.hpp"  // WidgetIndex, WidgetRecord, ScrollRegion, A11yItem

namespace tovik {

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
};

// A list item inside a scroll viewport, in content coordinates.
struct ListItemPosition {
    uint64_t index = 0;
    float top = 0.0f;
    float height = 0.0f;
};

struct SurfaceState {
    // Role, sizes and drawing target.
    SurfaceRole role;
    std::string title{};             // painted in the client-side title bar
    uint32_t width = 0, height = 0;  // logical size of the last accepted configure; 0: not drawable
    int32_t buffer_scale = 1;        // users take max(buffer_scale, 1)
    float title_bar_height = 0.0f;   // logical pixels; 0 when there is no client-side title bar
    float default_title_bar_height = 0.0f;
    // The target of a surface drawn with GLES. Declared before the canvas, so that the canvas is
    // released first, while its surface still exists.
    std::optional<EglWindowSurface> egl_surface{};
    std::optional<Canvas> canvas{};  // kept from frame to frame; made and resized by the paint pass
    std::optional<platform::ShmPool> shm_pool{};  // the buffers of a surface drawn in software
    Rect close_box{};  // the title bar's close box in physical pixels; empty without a title bar

    // Redraw flags: painted when configured and dirty and no frame callback is outstanding.
    bool configured = false;     // accepted a configure and has a drawing target; never cleared
    bool dirty = false;          // must be painted at the next opportunity
    bool full_repaint = true;    // the next paint repaints everything, not only the damage
    bool frame_pending = false;  // a committed frame's callback has not arrived

    // Widget records and paint state.
    // The lists of the last paint, replaced whole by the next one.
    std::vector<WidgetRecord> records{};
    std::vector<A11yItem> a11y_items{};
    std::vector<ScrollRegion> scroll_regions{};
    // The per-widget maps, lent to each paint pass.
    std::unordered_map<WidgetIndex, size_t> cursors{};            // caret byte index per text edit
    std::unordered_map<WidgetIndex, size_t> selection_anchors{};  // anchor byte index per text edit
    std::unordered_map<WidgetIndex, std::pair<float, float>> scroll_offsets{};  // (x, y) per scroll
    // The offscreen canvas of each scroll viewport painted in the last paint.
    std::unordered_map<WidgetIndex, Canvas> layer_cache{};
    std::unordered_map<WidgetIndex, std::vector<ListItemPosition>> list_item_positions{};
    std::optional<WidgetIndex> painted_focus{}, painted_hover{}, painted_press{};

    // Input and editing state.
    std::optional<WidgetIndex> focus{};
    std::optional<WidgetIndex> hover{};
    // gesture: the GestureState, whose pressed widget is the surface's press (comes with input).
    // context_menu: the open ContextMenuState (comes with the context menu).
    std::unordered_map<WidgetIndex, std::string> edit_buffers{};  // emptied at every loop turn
    std::optional<int32_t> primary_touch{};
    // The last physical position of every other finger on the surface, by touch id.
    std::unordered_map<int32_t, std::pair<float, float>> touch_points{};

    // Overlay placement state.
    uint32_t requested_width = 0, requested_height = 0;
    // popup_anchor: the Rect a popup was last placed against (comes with overlays).
    std::optional<LayerEdges> layer_edges{};
    int32_t exclusive_zone = 0;
    uint32_t reposition_token = 0;
};

// A new record: not configured, not dirty, a full repaint due, scale 1 and size 0 x 0, so
// nothing is painted before the first configure.
SurfaceState new_surface_state(SurfaceRole role, std::string title, float title_bar_height);

// One per-output surface of session-lock mode.
struct OutputSurface {
    wl_output* output = nullptr;  // owned by the output tracking
    SurfaceState state;
};

}  // namespace tovik
