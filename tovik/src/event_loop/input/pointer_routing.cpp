/*
 * Routes pointer events to the surface they happened on. Each position is converted to physical
 * pixels once, then handed to the handler for its kind of event. A left press is offered in turn
 * to the context menu, the close box, and the window's border and title bar, and only then to the
 * widgets through press_surface. The hover, the slider state and the last position decide the
 * cursor, so update_cursor_shape runs after the handlers have changed them.
 */
#include "event_loop/input/pointer_routing.hpp"

#include <algorithm>
#include <variant>

#include "event_loop/input/context_menu.hpp"
#include "event_loop/input/focus.hpp"
#include "event_loop/input/gestures.hpp"
#include "event_loop/input/tooltip_arming.hpp"
#include "event_loop/loop_requests.hpp"
#include "input/pointer_rules.hpp"

namespace tovik {
namespace {

using Kind = platform::PointerEvent::Kind;

// The main surface's xdg window, when that is its role.
const platform::XdgWindow* main_window(const AppData& app_data, SurfaceTarget target) {
    // Overlays never have a toplevel to move or resize, so they give null, as does a main surface
    // in another role.
    if (!target.is_main()) return nullptr;
    const auto* window = std::get_if<SurfaceRole::Window>(&app_data.surfaces.main.role.kind);
    return window ? window->window.get() : nullptr;
}

// The resize border's edge under `position`: only on the main xdg window, and only while the
// window is free to be resized, not maximized, fullscreen or tiled.
ResizeEdge border_edge(const AppData& app_data, SurfaceTarget target, Point position) {
    const platform::XdgWindow* window = main_window(app_data, target);
    if (!window) return ResizeEdge::None;
    const std::vector<uint32_t>& states = window->proposal().states;
    // The range test relies on the four tiled states having consecutive values in the xdg-shell
    // protocol. A single matching state is enough to switch the resize border off.
    const bool constrained = std::ranges::any_of(states, [](uint32_t state) {
        return state == XDG_TOPLEVEL_STATE_MAXIMIZED || state == XDG_TOPLEVEL_STATE_FULLSCREEN ||
               (state >= XDG_TOPLEVEL_STATE_TILED_LEFT && state <= XDG_TOPLEVEL_STATE_TILED_BOTTOM);
    });
    if (constrained) return ResizeEdge::None;
    const SurfaceState& surface = app_data.surfaces.main;
    // The position is in physical pixels but the size is not scaled, so the scale is passed along
    // to relate the two.
    return resize_edge(position.first, position.second, surface.width, surface.height, surface.buffer_scale);
}

void motion(AppData& app_data, SurfaceTarget target, Point position) {
    // Stored first, since update_cursor_shape at the end reads it to find the resize border.
    app_data.input.pointer_position = position;
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    const std::vector<WidgetRecord>& records = surface.paint.records;
    const WidgetRecord* hovered = record_at(records, position.first, position.second);
    const std::optional<WidgetIndex> hover = hovered ? std::optional(hovered->index) : std::nullopt;
    // Moving within one widget skips all of this, so its tooltip is not armed again with each
    // motion.
    if (hover != surface.input.hover) {
        // The old index is looked up in the current records and may be gone from them, which
        // leaves `previous` null.
        const WidgetRecord* previous = surface.input.hover ? record_by_index(records, *surface.input.hover) : nullptr;
        surface.input.hover = hover;
        if (hover_repaints(previous, hovered)) LoopRequests(app_data).repaint(surface, RepaintArea::Damage);
        arm_tooltip(app_data, target, hovered);
    }
    // Runs for each motion, also when the hover did not change, because a drag goes on within one
    // widget.
    drag_surface(app_data, target, position);
    update_cursor_shape(app_data, target);
}

void left_press(AppData& app_data, SurfaceTarget target, Point position, uint32_t serial) {
    // Recorded before any early return, so a press taken by the menu or the title bar counts as
    // well.
    app_data.input.last_input_serial = serial;
    clear_tooltips(app_data);
    app_data.input.pointer_position = position;
    // The context menu is asked first; a press it takes reaches neither the window controls nor
    // the widgets.
    if (context_menu_click(app_data, target, position.first, position.second)) return;

    const SurfaceState& surface = app_data.surfaces.surface(target);
    const platform::XdgWindow* window = main_window(app_data, target);
    const platform::Seat* seat = app_data.devices.pointer_seat;
    const ResizeEdge edge = border_edge(app_data, target, position);
    // Height of the title bar in physical pixels: 32 at scale 2 gives 64, so a press at y 63.5 is
    // in the band and one at 64 is below it. A height of 0 means there is no band.
    const float band = static_cast<float>(std::max(surface.buffer_scale, 1)) * surface.title_bar_height;
    const bool in_band = band > 0.0f && position.second < band;
    // Tested before the resize border, so where the two overlap the close box wins.
    if (in_band && contains(surface.close_box, position.first, position.second)) {
        app_data.exit_requested = true;
        return;
    }
    if (window && seat && (in_band || edge != ResizeEdge::None)) {
        // Where the border and the title bar overlap, resizing wins over moving. The compositor
        // carries out either one, given the seat and the serial of this press.
        if (edge != ResizeEdge::None)
            xdg_toplevel_resize(window->toplevel(), seat->wl(), serial, static_cast<uint32_t>(edge));
        else
            xdg_toplevel_move(window->toplevel(), seat->wl(), serial);
    }
    // A press in the band or on the border stops here even when no request could be sent for want
    // of a seat, so widgets beneath do not get it.
    if (in_band || (window && edge != ResizeEdge::None)) return;

    press_surface(app_data, target, position, true);
    update_cursor_shape(app_data, target);
}

void right_press(AppData& app_data, SurfaceTarget target, Point position) {
    app_data.input.pointer_position = position;
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    const WidgetRecord* hit = record_at(surface.paint.records, position.first, position.second);
    if (hit && std::holds_alternative<WidgetKind::TextEdit>(hit->kind)) {
        const WidgetIndex widget = hit->index;
        // An edit that already has the focus is not focused again, which spares it the work of a
        // focus change before its menu opens.
        if (surface.input.focus != widget) focus_widget(app_data, target, widget);
        open_context_menu(app_data, target, widget, position.first, position.second);
    } else if (close_context_menu(app_data, target)) {
        // Away from a text edit a right press can only close a menu, and the surface is redrawn
        // only when close_context_menu reports true.
        LoopRequests(app_data).repaint(surface, RepaintArea::Full);
    }
}

void left_release(AppData& app_data, SurfaceTarget target, Point position) {
    app_data.input.pointer_position = position;
    // Goes to the widgets without the checks of left_press, so it also arrives when the press was
    // taken by the menu.
    release_surface(app_data, target, position);
    update_cursor_shape(app_data, target);
}

void axis(AppData& app_data, SurfaceTarget target, const platform::PointerEvent& event, Point position) {
    const float factor = axis_factor(event.axis_source);
    const auto dx = static_cast<float>(event.horizontal) * factor, dy = static_cast<float>(event.vertical) * factor;
    SurfaceState& surface = app_data.surfaces.surface_mut(target);
    LoopRequests requests(app_data);
    if (const ScrollRegion* region = innermost_region_at(surface.paint.scroll_regions, position.first, position.second)) {
        // The first scroll of a region creates its entry with a default offset; later ones add to
        // the entry already there. Offsets are keyed by the region's target widget.
        auto& offset = surface.paint.scroll_offsets.try_emplace(static_cast<WidgetIndex>(region->target)).first->second;
        scroll_offset_by(offset, region->axis, dx, dy);
    } else {
        // With no scroll region under the pointer no offset changes; the view and the overlays are
        // rebuilt instead.
        requests.rebuild_view();
        requests.rebuild_overlays();
    }
    requests.repaint(surface, RepaintArea::Full);
}

void pointer_event(AppData& app_data, const platform::PointerEvent& event) {
    // Events on output surfaces are dropped before pointer_target is set, so they do not move it.
    if (output_surface_for_wl_surface(app_data.surfaces, event.surface)) return;
    const SurfaceTarget target = surface_for_wl_surface(app_data.surfaces, event.surface).value_or(SurfaceTarget::main());
    app_data.pointer_target = target;
    // From here on the handlers work in physical pixels, the space the widget records are compared
    // in.
    const Point position = physical_position(app_data.surfaces.surface(target), event.x, event.y);
    switch (event.kind) {
    case Kind::Enter:
        app_data.input.pointer_enter_serial = event.serial;
        // Wayland leaves the cursor undefined when the pointer enters a surface, so the last shape
        // is forgotten and the next update sends one even if it is the same.
        app_data.input.sent_cursor_shape = CursorShape::NotGiven;
        // The pointer may enter with no motion after it: the cursor, the hover and the resize
        // border follow where it entered, not where it last moved on some surface.
        motion(app_data, target, position);
        break;
    case Kind::Leave:
        // No tooltip may appear for a window the pointer has left; the hover stays.
        app_data.input.pending_tooltip.reset();
        break;
    case Kind::Motion: motion(app_data, target, position); break;
    case Kind::Press:
        // Other buttons are ignored, and of the releases only the left one has an effect.
        if (event.button == kLeftButton) left_press(app_data, target, position, event.serial);
        if (event.button == kRightButton) right_press(app_data, target, position);
        break;
    case Kind::Release:
        if (event.button == kLeftButton) left_release(app_data, target, position);
        break;
    case Kind::Axis: axis(app_data, target, event, position); break;
    }
}

}  // namespace

void pointer_dispatch(AppData& app_data, std::span<const platform::PointerEvent> events) {
    for (const platform::PointerEvent& event : events) pointer_event(app_data, event);
}

void update_cursor_shape(AppData& app_data, SurfaceTarget target) {
    const SurfaceState& surface = app_data.surfaces.surface(target);
    const WidgetRecord* hovered =
        surface.input.hover ? record_by_index(surface.paint.records, *surface.input.hover) : nullptr;
    // The choices below run from weakest to strongest: the hovered widget's cursor, then the
    // grabbing hand while a slider is dragged, then the resize arrow on the border.
    CursorShape wanted = hovered ? hovered->cursor : CursorShape::Default;
    if (surface.input.gesture.slider) wanted = CursorShape::Grabbing;
    if (auto resize = resize_cursor(border_edge(app_data, target, app_data.input.pointer_position))) wanted = *resize;
    // A widget may leave its cursor open; NotGiven must not be sent, as in `sent` it stands for
    // nothing sent yet.
    if (wanted == CursorShape::NotGiven) wanted = CursorShape::Default;

    CursorShape& sent = app_data.input.sent_cursor_shape;
    if (sent != CursorShape::NotGiven && sent == wanted) return;
    const Devices& devices = app_data.devices;
    const uint32_t serial = app_data.input.pointer_enter_serial;
    // The compositor's cursor shape device is preferred, with cursor images as the fallback.
    if (devices.cursor_shape)
        wp_cursor_shape_device_v1_set_shape(devices.cursor_shape.get(), serial, cursor_shape_wire(wanted));
    else if (devices.cursor_images && devices.pointer)
        devices.cursor_images->show(devices.pointer->wl(), serial, cursor_names(wanted), std::max(surface.buffer_scale, 1));
    else
        return;
    // Reached only after a shape was sent. With no means of sending one the function has returned,
    // so a later call tries again.
    sent = wanted;
}

}  // namespace tovik
