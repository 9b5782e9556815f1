/*
 * Brings the live overlay surfaces in line with what the application and the hover tooltip want. A
 * pass destroys what is no longer wanted, clears what the seats kept for it, then walks the wanted
 * list: an unknown id is made as a popup, window or layer surface, a known one is updated. Wanted
 * sizes are kept in physical pixels and divided by the main surface's scale on their way to
 * Wayland. A popup or window that cannot be made leaves no record, so the next pass tries again.
 * Popup events find their overlay by its wl_surface.
 */
#include "event_loop/overlays_reconcile.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "event_loop/configure.hpp"
#include "event_loop/loop_requests.hpp"
#include "event_loop/overlay_close.hpp"
#include "event_loop/surfaces.hpp"
#include "event_loop/tooltip.hpp"
#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/num.hpp"
#include "platform/utf8.hpp"
#include "render/render.hpp"

namespace tovik {
namespace {

using platform::XdgPopup;

constexpr std::string_view kOverlayNamespace = "tovik-overlay";
// Logical pixels, used by create_window for an axis whose wanted size comes to 0.
constexpr uint32_t kWindowDefaultWidth = 480;
constexpr uint32_t kWindowDefaultHeight = 320;

// What one reconciliation reads of the main surface and the globals, once.
struct Gathered {
    // The first output in the list, or null while there is none; create_layer then leaves its
    // surface pending.
    wl_output* output = nullptr;
    // The first seat, used for a popup grab when the last input names no seat.
    platform::Seat* seat = nullptr;
    xdg_surface* parent = nullptr;  // of the main surface when it is an xdg window
    int32_t scale = 1;
    float s = 1.0f;
    ViewportSize viewport{};  // the main surface's physical size
};

Gathered gather(const AppData& app_data) {
    const SurfaceState& main = app_data.surfaces.main;
    Gathered g;
    if (app_data.globals.outputs && !app_data.globals.outputs->list().empty())
        g.output = app_data.globals.outputs->list().front()->wl();
    g.seat = app_data.globals.seats ? app_data.globals.seats->first() : nullptr;
    if (const auto* window = std::get_if<SurfaceRole::Window>(&main.role.kind)) g.parent = window->window->xdg();
    // At least 1, because the sizes below are divided by it.
    g.scale = std::max(main.buffer_scale, 1);
    g.s = static_cast<float>(g.scale);
    // The main surface's size is in logical pixels: 800 × 600 at scale 2 gives a viewport of 1600
    // × 1200.
    g.viewport = {static_cast<float>(main.width) * g.s, static_cast<float>(main.height) * g.s};
    return g;
}

// The wanted size in physical pixels: at least 0, rounded half away from zero.
uint32_t resolved_size(const Length& length, ViewportSize viewport) {
    // std::fmax returns its other argument when one is NaN, so a length without a defined value
    // becomes 0, as a negative one does.
    return saturating_cast<uint32_t>(std::round(std::fmax(resolve_length(length, viewport, default_ui_factor), 0.0f)));
}

// Can return 0 for a size that is not 0: 1 physical pixel at scale 3 is 0.33 and rounds to 0.
// Callers for which 0 is not allowed raise it themselves. An odd size rounds up at scale 2: 301
// gives 150.5, then 151.
uint32_t logical(uint32_t physical, float s) {
    return saturating_cast<uint32_t>(std::round(static_cast<float>(physical) / s));
}

// Only a positive zone is a length: 48 at scale 2 becomes 24. Zero and negative values are modes
// of the layer shell and pass unchanged; dividing -1 by 3 would round it to 0 and change its
// meaning.
int32_t logical_zone(int32_t zone, float s) {
    return zone > 0 ? saturating_cast<int32_t>(std::round(static_cast<float>(zone) / s)) : zone;
}

// The anchor rectangle in logical pixels of the main surface, at least 1 × 1.
struct LogicalRect {
    int32_t x = 0, y = 0, width = 1, height = 1;
    bool operator==(const LogicalRect&) const = default;
};
// The minimum of 1 matters beyond the anchor itself, since a popup without a wanted width takes
// this width, and a positioner refuses a size of 0.
LogicalRect logical_rect(Rect r, float s) {
    const auto near = [s](float v) { return saturating_cast<int32_t>(std::round(v / s)); };
    return {near(r.x), near(r.y), std::max(near(r.width), 1), std::max(near(r.height), 1)};
}

// Prints `line` unless it is what was printed last for this overlay.
void warn_once(AppData& app_data, OverlayId id, std::string line) {
    // One line is remembered per overlay, so a failure repeated on each pass prints once, while a
    // different message prints again. remove_stale drops the entry, and an overlay that is
    // withdrawn and wanted again warns anew.
    std::string& last = app_data.overlay_history.warned[id];
    if (last == line) return;
    warn(line);
    last = std::move(line);
}

// What makes two requests for a popup the same. It is compared with the request stored at
// dismissal, so a change of content alone does not bring a dismissed popup back.
PopupRequest popup_request(const OverlaySpec& spec) {
    return {.anchor = spec.anchor, .anchor_rect = spec.anchor_rect, .width = spec.width, .height = spec.height};
}

// An anchor widget or an anchor rectangle makes the overlay a popup, whatever its layer says.
bool is_popup(const OverlaySpec& spec) { return spec.anchor || spec.anchor_rect; }

// The rectangle a popup is placed against; none when its anchor widget is not on the main
// surface's last paint.
std::optional<Rect> anchor_of(const AppData& app_data, const OverlaySpec& spec) {
    // A given rectangle wins over an anchor widget. Past this line spec.anchor must be set, which
    // holds because callers pass popups only.
    if (spec.anchor_rect) return spec.anchor_rect;
    for (const WidgetRecord& record : app_data.surfaces.main.paint.records) {
        // Bounds are in physical pixels here; logical_rect converts them. With a repeated key the
        // first record counts.
        if (record.key && *record.key == *spec.anchor) return record.bounds;
    }
    return std::nullopt;
}

// The popup's size in logical pixels: the wanted width, else the anchor's; at least 1 high.
void position(xdg_positioner* positioner, uint32_t w, uint32_t h, const LogicalRect& anchor, float s) {
    // With w = 0 and an anchor 120 wide the popup is 120 wide; h = 0 gives a height of 1, as the
    // anchor's height is not used.
    const uint32_t width = w != 0 ? std::max(logical(w, s), 1u) : static_cast<uint32_t>(anchor.width);
    const uint32_t height = std::max(logical(h, s), 1u);
    xdg_positioner_set_size(positioner, saturating_cast<int32_t>(static_cast<double>(width)),
                            saturating_cast<int32_t>(static_cast<double>(height)));
    xdg_positioner_set_anchor_rect(positioner, anchor.x, anchor.y, anchor.width, anchor.height);
    // Anchor and gravity at the bottom hang the popup centred below the rectangle. If it would not
    // fit there, the compositor may slide it sideways or flip it above.
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_BOTTOM);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM);
    xdg_positioner_set_constraint_adjustment(
        positioner, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y);
}

// Numbers the overlays in the order they are made, the first getting 1 more than the counter held.
// remove_stale sorts by this number.
void insert_overlay(AppData& app_data, OverlayId id, SurfaceState record) {
    record.placement.created = ++app_data.overlay_history.created;
    app_data.surfaces.overlays.insert_or_assign(id, std::move(record));
}

// Builds the popup step by step and returns at the first thing that is not there, before a record
// is stored. The overlay thus stays unknown and the next pass tries again, with warn_once keeping
// a lasting failure from filling the log.
void create_popup(AppData& app_data, const OverlaySpec& spec, uint32_t w, uint32_t h, const Gathered& g) {
    const platform::XdgShell* shell = app_data.globals.xdg_shell.get();
    if (!shell) {
        warn_once(app_data, spec.id,
                  fmt::format("tovik: ignoring popup overlay {} — main surface is not an xdg-shell window", spec.id));
        return;
    }
    if (!g.parent) {
        warn_once(app_data, spec.id, fmt::format("tovik: ignoring popup overlay {} — no xdg parent surface", spec.id));
        return;
    }
    const std::optional<Rect> anchor = anchor_of(app_data, spec);
    if (!anchor) {
        // Reading spec.anchor is valid here: anchor_of finds nothing only when it searched for a
        // widget key.
        warn_once(app_data, spec.id,
                  fmt::format("tovik: popup overlay {} could not find anchor widget id {}", spec.id, *spec.anchor));
        return;
    }
    auto positioner = shell->create_positioner();
    if (!positioner) {
        warn_once(app_data, spec.id,
                  fmt::format("tovik: XdgPositioner::new failed for popup {}: {}", spec.id, positioner.error()));
        return;
    }
    position(positioner->get(), w, h, logical_rect(*anchor, g.s), g.s);
    auto surface = platform::Surface::create(app_data.globals.compositor.get(), app_data.globals.outputs.get());
    if (!surface) {
        warn_once(app_data, spec.id,
                  fmt::format("tovik: Surface::new failed for popup overlay {}: {}", spec.id, surface.error()));
        return;
    }
    auto popup = XdgPopup::create(std::move(*surface), *shell, g.parent, positioner->get());
    if (!popup) {
        warn_once(app_data, spec.id,
                  fmt::format("tovik: Popup::from_surface failed for overlay {}: {}", spec.id, popup.error()));
        return;
    }
    (*popup)->on_event = [&app_data, weak = std::weak_ptr<XdgPopup>(*popup)](const XdgPopup::Event& event) {
        // The popup owns this handler, so a shared pointer held in it would keep the popup alive
        // for good. The lock keeps it alive for the length of the call, in which Done may close
        // its overlay.
        std::shared_ptr<XdgPopup> self = weak.lock();
        if (!self) return;
        if (const auto* configure = std::get_if<XdgPopup::Configure>(&event))
            popup_configure_dispatch(app_data, *self, *configure);
        else
            popup_dispatch(app_data, *self, std::get<XdgPopup::Done>(event));
    };
    watch_scale(app_data, (*popup)->surface());
    // A grab needs the serial of the press that asked for the popup, still held, with its seat; a
    // tooltip never grabs.
    const LastInput& press = app_data.input.last_input;
    wl_seat* grab_seat = press.seat ? press.seat : g.seat ? g.seat->wl() : nullptr;
    // Has to come before the popup is mapped, as a later grab is a protocol error. A popup placed
    // by anchor_rect alone takes no grab.
    if (grab_seat && spec.anchor && app_data.surfaces.any_pressed())
        xdg_popup_grab((*popup)->popup(), grab_seat, press.serial);
    // The first commit carries no buffer; it asks the compositor for the configure event, which
    // popup_configure_dispatch answers.
    wl_surface_commit((*popup)->surface().wl());

    // Moves the popup into the record, so the calls on it have to come before this line.
    SurfaceState record = new_surface_state(SurfaceRole::Popup{std::move(*popup)}, "", 0.0f);
    record.placement.requested_width = w;
    record.placement.requested_height = h;
    // Kept in physical pixels, for update_popup to tell whether the anchor has moved.
    record.placement.popup_anchor = anchor;
    record.placement.popup = popup_request(spec);
    insert_overlay(app_data, spec.id, std::move(record));
}

// Makes a separate top-level window of fixed size. A size that changes in a later spec does not
// reach it, because update_layer returns for a role that is not a layer surface.
void create_window(AppData& app_data, const OverlaySpec& spec, uint32_t w, uint32_t h, const Gathered& g) {
    if (!app_data.globals.xdg_shell) {
        warn_once(app_data, spec.id,
                  fmt::format("tovik: ignoring window overlay {} — xdg_wm_base not available", spec.id));
        return;
    }
    uint32_t width = logical(w, g.s), height = logical(h, g.s);
    // Each axis falls back by itself: 600 × 0 physical at scale 2 becomes 300 × 320 logical.
    if (width == 0) width = kWindowDefaultWidth;
    if (height == 0) height = kWindowDefaultHeight;
    auto window = platform::XdgWindow::create(app_data.globals.compositor.get(), app_data.globals.outputs.get(),
                                              *app_data.globals.xdg_shell, app_data.globals.decoration_manager.get());
    if (!window) {
        warn_once(app_data, spec.id, fmt::format("tovik: window overlay {}: {}", spec.id, window.error()));
        return;
    }
    // The decoration object may be null, in which case no mode is asked for.
    if (zxdg_toplevel_decoration_v1* decoration = (*window)->decoration())
        zxdg_toplevel_decoration_v1_set_mode(decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    xdg_toplevel* toplevel = (*window)->toplevel();
    const std::string app_id = app_data.app->app_id();
    xdg_toplevel_set_title(toplevel, app_id.c_str());
    xdg_toplevel_set_app_id(toplevel, app_id.c_str());
    // Minimum and maximum alike: the user cannot resize it.
    const auto i32 = [](uint32_t v) { return saturating_cast<int32_t>(static_cast<double>(v)); };
    xdg_toplevel_set_min_size(toplevel, i32(width), i32(height));
    xdg_toplevel_set_max_size(toplevel, i32(width), i32(height));
    watch_window(app_data, *window);
    // As with a popup, the first commit has no buffer and brings the first configure. Title,
    // application id and size limits are set before it so that they are part of that initial
    // state.
    wl_surface_commit((*window)->surface().wl());

    SurfaceState record = new_surface_state(SurfaceRole::Window{std::move(*window)}, "", 0.0f);
    record.buffer_scale = g.scale;
    record.placement.requested_width = w;
    record.placement.requested_height = h;
    insert_overlay(app_data, spec.id, std::move(record));
}

uint8_t wlr_layer(OverlayLayer layer) {
    switch (layer) {
    case OverlayLayer::Background: return ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND;
    case OverlayLayer::Bottom: return ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM;
    case OverlayLayer::Top: return ZWLR_LAYER_SHELL_V1_LAYER_TOP;
    // create sends Window overlays to create_window, so this case just shares the answer of
    // Overlay.
    case OverlayLayer::Window:
    case OverlayLayer::Overlay: break;
    }
    return ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
}

// A layer surface may be 0 wide only when anchored left and right (and 0 high only when anchored
// top and bottom): the compositor then stretches it. Otherwise 0 is a protocol error, so it gets 1.
std::pair<uint32_t, uint32_t> layer_size(AppData& app_data, OverlayId id, uint32_t width, uint32_t height,
                                         const LayerEdges& edges) {
    const bool narrow = width == 0 && !(edges.left && edges.right);
    const bool flat = height == 0 && !(edges.top && edges.bottom);
    if (narrow || flat) {
        warn_once(app_data, id,
                  fmt::format("tovik: layer-shell overlay {} has size 0 on an axis it is not anchored across; "
                              "using 1 there",
                              id));
    }
    // An overlay of 0 × 40 anchored left and right stays 0 × 40 and is stretched; anchored left
    // only, it becomes 1 × 40.
    return {narrow ? 1u : width, flat ? 1u : height};
}

void create_layer(AppData& app_data, const OverlaySpec& spec, uint32_t w, uint32_t h, const Gathered& g) {
    if (!app_data.globals.layer_shell) {
        warn_once(app_data, spec.id,
                  fmt::format("tovik: ignoring layer-shell overlay {} — wlr-layer-shell not available", spec.id));
        return;
    }
    const auto [width, height] = layer_size(app_data, spec.id, logical(w, g.s), logical(h, g.s), spec.edges);
    const int32_t zone = logical_zone(spec.exclusive_zone, g.s);
    SurfaceRole role = PendingLayer{.namespace_ = kOverlayNamespace,
                                    .width = width,
                                    .height = height,
                                    .exclusive_zone = zone,
                                    .layer = wlr_layer(spec.layer),
                                    .anchor_top = spec.edges.top,
                                    .anchor_bottom = spec.edges.bottom,
                                    .anchor_left = spec.edges.left,
                                    .anchor_right = spec.edges.right,
                                    .keyboard_exclusive = spec.keyboard_exclusive};
    // Without an output the role waits for the first one (new_output makes it then).
    if (g.output) create_layer_surface(app_data, role, g.output);

    SurfaceState record = new_surface_state(std::move(role), "", 0.0f);
    record.buffer_scale = g.scale;
    // The requested sizes are stored in physical pixels but the zone in logical ones, the units in
    // which update_layer compares them.
    record.placement.requested_width = w;
    record.placement.requested_height = h;
    record.placement.exclusive_zone = zone;
    record.placement.layer_edges = spec.edges;
    insert_overlay(app_data, spec.id, std::move(record));
}

// Sends the compositor what differs from the last request, size and exclusive zone separately, and
// nothing when both are the same.
void update_layer(AppData& app_data, OverlayId id, SurfaceState& overlay, const OverlaySpec& spec, uint32_t w,
                  uint32_t h, const Gathered& g) {
    const auto* layer = std::get_if<SurfaceRole::Layer>(&overlay.role.kind);
    if (!layer) return;  // still pending: made with the size it has, updated after that
    OverlayPlacement& placement = overlay.placement;
    const int32_t zone = logical_zone(spec.exclusive_zone, g.s);
    const bool resized = w != placement.requested_width || h != placement.requested_height;
    const bool rezoned = zone != placement.exclusive_zone;
    if (!resized && !rezoned) return;
    zwlr_layer_surface_v1* wl = layer->surface->wl();
    if (resized) {
        // Uses the edges the surface was made with: its anchors are not sent again, and they
        // decide whether a size of 0 is allowed.
        const auto [width, height] =
            layer_size(app_data, id, logical(w, g.s), logical(h, g.s), placement.layer_edges.value_or(LayerEdges{}));
        zwlr_layer_surface_v1_set_size(wl, width, height);
        placement.requested_width = w;
        placement.requested_height = h;
    }
    if (rezoned) {
        zwlr_layer_surface_v1_set_exclusive_zone(wl, zone);
        placement.exclusive_zone = zone;
    }
    // Size and zone are pending state, which takes effect with this commit.
    wl_surface_commit(layer->surface->surface().wl());
}

// Moves a popup whose anchor moved. Below xdg_wm_base 3 a popup cannot be moved: false asks the
// caller to make it anew.
bool update_popup(AppData& app_data, SurfaceState& overlay, const OverlaySpec& spec, uint32_t w, uint32_t h,
                  const Gathered& g) {
    const auto* role = std::get_if<SurfaceRole::Popup>(&overlay.role.kind);
    if (!role || !app_data.globals.xdg_shell || !is_popup(spec)) return true;
    // No records means there is no paint to look the anchor up in, so the popup stays where it is.
    if (!spec.anchor_rect && app_data.surfaces.main.paint.records.empty()) return true;
    const std::optional<Rect> anchor = anchor_of(app_data, spec);
    // An anchor widget that has gone from the paint does not close the popup either; it closes
    // when its spec is no longer wanted or the compositor dismisses it.
    if (!anchor) return true;
    const LogicalRect placed = logical_rect(*anchor, g.s);
    // Compared after rounding to logical pixels, so a shift too small to show sends nothing: at
    // scale 2, x going from 100 to 100.8 is 50 both times.
    if (overlay.placement.popup_anchor && logical_rect(*overlay.placement.popup_anchor, g.s) == placed) return true;
    if (platform::proxy_version(role->popup->popup()) < XDG_POPUP_REPOSITION_SINCE_VERSION) return false;
    auto positioner = app_data.globals.xdg_shell->create_positioner();
    if (!positioner) return true;
    position(positioner->get(), w, h, placed, g.s);
    // A new token for each move lets the compositor's answers be told apart.
    xdg_popup_reposition(role->popup->popup(), positioner->get(), ++overlay.placement.reposition_token);
    // Noted only once the request is out. When no positioner could be made the old anchor remains,
    // and the next pass tries the move again.
    overlay.placement.popup_anchor = anchor;
    return true;
}

// Destroys the overlays not wanted any more, the most recently made first.
void remove_stale(AppData& app_data, const std::unordered_set<OverlayId>& wanted) {
    // Collected first, because erasing from the map inside the loop would invalidate its iterator.
    std::vector<std::pair<uint64_t, OverlayId>> stale;
    for (const auto& [id, overlay] : app_data.surfaces.overlays) {
        if (!wanted.contains(id)) stale.emplace_back(overlay.placement.created, id);
    }
    // xdg-shell wants nested popups destroyed from the topmost down. Overlays created as 3, 5 and
    // 4 go in the order 5, 4, 3.
    std::ranges::sort(stale, std::greater<>(), &std::pair<uint64_t, OverlayId>::first);
    for (const auto& [created, id] : stale) app_data.surfaces.overlays.erase(id);
    std::erase_if(app_data.overlay_history.warned, [&](const auto& entry) { return !wanted.contains(entry.first); });
    // A dismissed popup that is left out of the wanted list for one pass is forgotten here, and
    // may open again with the very same request.
    std::erase_if(app_data.overlay_history.dismissed, [&](const auto& entry) { return !wanted.contains(entry.first); });
}

// Picks the kind of surface for an id that has none yet. The popup test comes first, so an
// anchored overlay becomes a popup even if its layer is Window.
void create(AppData& app_data, const OverlaySpec& spec, uint32_t w, uint32_t h, const Gathered& g) {
    if (is_popup(spec)) {
        auto& dismissed = app_data.overlay_history.dismissed;
        if (auto it = dismissed.find(spec.id); it != dismissed.end()) {
            // The user or compositor closed this popup, and asking for the same thing again must
            // not reopen it. A request that differs clears the note and goes on.
            if (it->second == popup_request(spec)) return;
            dismissed.erase(it);
        }
        create_popup(app_data, spec, w, h, g);
    } else if (spec.layer == OverlayLayer::Window) {
        create_window(app_data, spec, w, h, g);
    } else {
        create_layer(app_data, spec, w, h, g);
    }
}

// The surface the tooltip's widget is on; null when that overlay is gone.
const SurfaceState* tooltip_target(const AppData& app_data, SurfaceTarget target) {
    const std::optional<OverlayId> id = target.overlay_id();
    if (!id) return &app_data.surfaces.main;
    auto it = app_data.surfaces.overlays.find(*id);
    return it == app_data.surfaces.overlays.end() ? nullptr : &it->second;
}

// Counts decoded characters rather than bytes, for the estimate of the tooltip's size: "né" is 3
// bytes in UTF-8 but counts as 2.
size_t characters(std::string_view text) {
    size_t n = 0;
    platform::for_each_char(text, [&n](char32_t, std::string_view) { ++n; });
    return n;
}

}  // namespace

// Moves a tooltip from pending to shown once its deadline is reached, the exact moment included.
// The text is moved out, so the pending entry is reset right after.
void promote_pending_tooltip(AppData& app_data) {
    std::optional<PendingTooltip>& pending = app_data.input.pending_tooltip;
    if (!pending || platform::Clock::now() < pending->deadline) return;
    app_data.input.shown_tooltip = ShownTooltip{std::move(pending->text), pending->target, pending->bounds};
    pending.reset();
    LoopRequests requests(app_data);
    requests.rebuild_overlays();
    requests.repaint(app_data.surfaces.main, RepaintArea::Full);
}

// One pass over the overlays. The order matters: stale ones go first, then the references to them,
// and the main surface is read before new ones are made against it.
void reconcile_overlays(AppData& app_data) {
    std::vector<OverlaySpec> wanted = app_data.app->overlays();
    // The tooltip is treated like an application overlay. Once it is hidden it is missing from the
    // list, and remove_stale destroys its surface.
    if (std::optional<OverlaySpec> tooltip = tooltip_overlay(app_data)) wanted.push_back(std::move(*tooltip));
    std::unordered_set<OverlayId> ids;
    for (const OverlaySpec& spec : wanted) ids.insert(spec.id);

    remove_stale(app_data, ids);
    // Seats and frame callbacks may still name the overlays just erased.
    retarget_gone_overlays(app_data);

    const Gathered g = gather(app_data);
    for (const OverlaySpec& spec : wanted) {
        const uint32_t w = resolved_size(spec.width, g.viewport), h = resolved_size(spec.height, g.viewport);
        // Looked up anew for each spec, since creating an overlay changes the map. If an id is
        // listed twice, the second spec finds the surface made for the first and updates it.
        auto it = app_data.surfaces.overlays.find(spec.id);
        if (it == app_data.surfaces.overlays.end()) {
            create(app_data, spec, w, h, g);
            continue;
        }
        // The role the surface has decides, not the new spec: an overlay that stops or starts
        // being a popup under the same id keeps its surface.
        if (std::holds_alternative<SurfaceRole::Popup>(it->second.role.kind)) {
            if (update_popup(app_data, it->second, spec, w, h, g)) continue;
            app_data.surfaces.overlays.erase(it);
            // Must run between erasing and making anew: once the new popup holds the same id, the
            // old one no longer counts as gone, and a press or key repeat meant for it would carry
            // over.
            retarget_gone_overlays(app_data);
            create_popup(app_data, spec, w, h, g);
        } else {
            update_layer(app_data, spec.id, it->second, spec, w, h, g);
        }
    }
}

// Describes the shown tooltip as an overlay in one of two forms. For a widget of a main xdg window
// it is a popup of the tooltip's size, anchored to the widget; otherwise it is a layer surface
// over the whole output with the tooltip drawn at its place inside.
std::optional<OverlaySpec> tooltip_overlay(const AppData& app_data) {
    const std::optional<ShownTooltip>& shown = app_data.input.shown_tooltip;
    if (!shown) return std::nullopt;
    const OverlayId id = OverlayId::from_key(kTooltipKey);
    const SurfaceState& main = app_data.surfaces.main;
    auto own = app_data.surfaces.overlays.find(id);
    // The tooltip's own surface may have another scale than the main one, so its scale is used
    // once it exists; before that the main surface's has to do.
    const int32_t own_scale = own != app_data.surfaces.overlays.end() ? own->second.buffer_scale : main.buffer_scale;
    const float u = static_cast<float>(std::max(own_scale, 1));
    const SurfaceState* target = tooltip_target(app_data, shown->target);
    // The overlay with the hovered widget is gone, so there is nothing to place the tooltip
    // against.
    if (!target) return std::nullopt;
    const Palette palette = active_palette();

    // A window does not know where it is on the output: the tooltip hangs from the widget instead.
    if (shown->target.is_main() && std::holds_alternative<SurfaceRole::Window>(main.role.kind)) {
        const auto [tw, th] = tooltip_size(u, text_scale(), characters(shown->text));
        // The surface is just as large as the tooltip, so the content starts at 0, 0; the
        // compositor does the placing.
        return OverlaySpec{.id = id,
                           .anchor_rect = shown->bounds,
                           .width = Length{.value = tw},
                           .height = Length{.value = th},
                           .input_region = std::vector<Rect>{},
                           .content = tooltip_content(shown->text, 0.0f, 0.0f, u, palette)};
    }

    const auto [ox, oy] = overlay_origin(app_data.surfaces, shown->target);
    const Rect frame = tooltip_frame({.u = u,
                                      .text_scale = text_scale(),
                                      .characters = characters(shown->text),
                                      .bounds = shown->bounds,
                                      .target_scale = static_cast<float>(std::max(target->buffer_scale, 1)),
                                      .origin_x = ox,
                                      .origin_y = oy,
                                      .main_width = static_cast<float>(main.width),
                                      .main_height = static_cast<float>(main.height)});
    // Size 0 with four anchored edges makes the compositor stretch the surface, and layer_size
    // lets it through. The zone of -1 passes logical_zone unscaled and lets the surface extend
    // under panels that reserve space.
    return OverlaySpec{.id = id,
                       .layer = OverlayLayer::Overlay,
                       .width = Length{.value = 0.0f},
                       .height = Length{.value = 0.0f},
                       .edges = {.top = true, .bottom = true, .left = true, .right = true},
                       .exclusive_zone = -1,
                       .keyboard_exclusive = false,
                       .input_region = std::vector<Rect>{},
                       .content = tooltip_content(shown->text, frame.x, frame.y, u, palette)};
}

void popup_dispatch(AppData& app_data, const XdgPopup& popup, const XdgPopup::Done&) {
    // Finds nothing when the overlay has been removed already; the event is then dropped.
    const std::optional<SurfaceTarget> target = surface_for_wl_surface(app_data.surfaces, popup.surface().wl());
    if (std::optional<OverlayId> id = target ? target->overlay_id() : std::nullopt) close_overlay(app_data, *id);
}

void popup_configure_dispatch(AppData& app_data, const XdgPopup& popup, const XdgPopup::Configure& event) {
    // Acknowledged before the lookup, so the compositor gets its answer even when no overlay is
    // found for the popup.
    popup.ack_configure(event.serial);
    const std::optional<SurfaceTarget> target = surface_for_wl_surface(app_data.surfaces, popup.surface().wl());
    if (!target || target->is_main()) return;
    const XdgPopup::Placement& placement = popup.placement();
    // A placement of 0 or less counts as 1, which also keeps the cast to unsigned from turning a
    // negative size into a huge one.
    const auto at_least_one = [](int32_t v) { return static_cast<uint32_t>(std::max(v, 1)); };
    on_configure(app_data.surfaces.surface_mut(*target), app_data.egl.get(), at_least_one(placement.width),
                 at_least_one(placement.height));
}

}  // namespace tovik
