#include "event_loop/seat_events/pointer_routing.hpp"

#include <utility>
#include <variant>

#include "event_loop/seat_events/context_menu_control.hpp"
#include "event_loop/seat_events/focus_moves.hpp"
#include "event_loop/seat_events/surface_press.hpp"
#include "event_loop/seat_events/tooltip_arming.hpp"
#include "input/pointer_rules.hpp"

namespace tovik {
namespace {

using Kind = platform::PointerEvent::Kind;

struct ReleasedAt {
    SurfaceContext at;
    Point position;
};

// Ends the press this pointer began, and only that: released where it began, a cancel anywhere
// else (the compositor let it go on another surface) or without a release (the pointer went).
void end_press(InputContext& input, std::optional<ReleasedAt> release) {
    std::optional<Press> press = std::exchange(input.seat->pointer.press, std::nullopt);
    if (!press) return;
    if (release && release->at.target == press->surface)
        release_surface(input, release->at, std::move(press->gesture), release->position);
    else if (const std::optional<SurfaceContext> at = input.find(press->surface))
        cancel_press(input, *at, press->gesture);
}

SurfaceFrame frame_of(SurfaceContext at) {
    const SurfaceState& surface = at.surface;
    return {.width = surface.width,
            .height = surface.height,
            .scale = surface.buffer_scale,
            .title_bar_height = surface.title_bar_height,
            .close_box = surface.close_box,
            .resizable = at.target.is_main() && surface.role.resizable_window()};
}

// The pointer's press, when it is on the surface.
GestureState* press_on(PointerInput& pointer, SurfaceContext at) {
    return pointer.press && pointer.press->surface == at.target ? &pointer.press->gesture : nullptr;
}

// Sends the cursor shape wanted over the surface (the hovered widget's, grabbing while the
// pointer holds a slider, `border` on the main window's resize border) when it is not the one
// sent last.
void update_cursor(InputContext& input, SurfaceContext at, std::optional<CursorShape> border) {
    const SurfaceState& surface = at.surface;
    const WidgetRecord* hovered =
        surface.input.hover ? record_by_index(surface.paint.records, *surface.input.hover) : nullptr;
    CursorShape wanted = hovered ? hovered->cursor : CursorShape::Default;
    if (const GestureState* press = press_on(input.seat->pointer, at); press && press->slider)
        wanted = CursorShape::Grabbing;
    if (border) wanted = *border;
    if (wanted == CursorShape::NotGiven) wanted = CursorShape::Default;

    CursorShape& sent = input.seat->pointer.sent_cursor;
    if (sent != CursorShape::NotGiven && sent == wanted) return;
    if (input.loop.show_cursor(*input.seat, wanted, surface.buffer_scale)) sent = wanted;
}

// The cursor for where the pointer is now, its resize border included.
void update_cursor_at_pointer(InputContext& input, SurfaceContext at) {
    const auto [x, y] = input.seat->pointer.position;
    update_cursor(input, at, resize_cursor(border_edge(frame_of(at), x, y)));
}

void motion(InputContext& input, SurfaceContext at, Point position) {
    input.seat->pointer.position = position;
    SurfaceState& surface = at.surface;
    const std::vector<WidgetRecord>& records = surface.paint.records;
    const WidgetRecord* hovered = record_at(records, position.first, position.second);
    const std::optional<WidgetIndex> hover = hovered ? std::optional(hovered->index) : std::nullopt;
    if (hover != surface.input.hover) {
        const WidgetRecord* previous = surface.input.hover ? record_by_index(records, *surface.input.hover) : nullptr;
        surface.input.hover = hover;
        if (hover_repaints(previous, hovered)) input.loop.repaint(surface, RepaintArea::Damage);
        arm_tooltip(input, at.target, hovered);
    }
    // Only the press this pointer began follows it: another device's stays put.
    if (GestureState* press = press_on(input.seat->pointer, at)) drag_surface(input, at, *press, position);
    update_cursor_at_pointer(input, at);
}

void left_press(InputContext& input, SurfaceContext at, Point position, uint32_t serial) {
    PointerInput& pointer = input.seat->pointer;
    input.state.last_input = {.serial = serial, .seat = input.seat->wl};
    clear_tooltips(input);
    pointer.position = position;
    if (context_menu_click(input, at, position.first, position.second)) return;

    const PressSpot spot = press_spot(frame_of(at), position.first, position.second);
    switch (spot.kind) {
    case PressSpot::Kind::CloseBox: input.loop.request_exit(); return;
    case PressSpot::Kind::Border: input.loop.resize_window(*input.seat, spot.edge, serial); return;
    case PressSpot::Kind::TitleBar:
        // Only the main window has a title bar of the toolkit's that moves it.
        if (at.target.is_main()) input.loop.move_window(*input.seat, serial);
        return;
    case PressSpot::Kind::Content: break;
    }
    // A press the compositor never released (it ended on another surface) goes first.
    end_press(input, std::nullopt);
    pointer.press = Press{.surface = at.target};
    press_surface(input, at, pointer.press->gesture, pointer.last_click, position, true);
    // Not on the border: the press reached the content.
    update_cursor(input, at, std::nullopt);
}

void right_press(InputContext& input, SurfaceContext at, Point position) {
    input.seat->pointer.position = position;
    SurfaceState& surface = at.surface;
    const WidgetRecord* hit = record_at(surface.paint.records, position.first, position.second);
    if (hit && std::holds_alternative<WidgetKind::TextEdit>(hit->kind)) {
        const WidgetIndex widget = hit->index;
        if (surface.input.focus != widget) focus_widget(input, at, widget);
        open_context_menu(input, at, widget, position.first, position.second);
    } else if (close_context_menu(input.loop, surface)) {
        input.loop.repaint(surface, RepaintArea::Full);
    }
}

void left_release(InputContext& input, SurfaceContext at, Point position) {
    input.seat->pointer.position = position;
    end_press(input, ReleasedAt{at, position});
    update_cursor_at_pointer(input, at);
}

void axis(InputContext& input, SurfaceContext at, const platform::PointerEvent& event, Point position) {
    const float factor = axis_factor(event.axis_source);
    const auto dx = static_cast<float>(event.horizontal) * factor, dy = static_cast<float>(event.vertical) * factor;
    SurfaceState& surface = at.surface;
    // A scroll under the pointer moves, and the paint draws its viewport again; one at its end
    // shows nothing new. Outside every scroll the view and the overlays are built again, and the
    // paint draws what they changed: nothing where nothing did.
    const ScrollRegion* region = innermost_region_at(surface.paint.scroll_regions, position.first, position.second);
    if (!region) {
        input.loop.rebuild_view();
        input.loop.rebuild_overlays();
        input.loop.repaint(surface, RepaintArea::Changed);
        return;
    }
    auto& offset = surface.paint.scroll_offsets.try_emplace(static_cast<WidgetIndex>(region->target)).first->second;
    if (scroll_offset_by(offset, *region, dx, dy)) input.loop.repaint(surface, RepaintArea::Damage);
}

// The pointer entered `event.surface`: a surface of the toolkit's, or none for a lock surface or
// one that went before the enter was read.
void enter(InputContext& input, const platform::PointerEvent& event) {
    PointerInput& pointer = input.seat->pointer;
    pointer.surface = output_surface_for_wl_surface(input.surfaces, event.surface)
                          ? std::optional<SurfaceTarget>()
                          : surface_for_wl_surface(input.surfaces, event.surface);
    const std::optional<SurfaceContext> at = pointer.surface ? input.find(*pointer.surface) : std::nullopt;
    if (!at) return;
    pointer.enter_serial = event.serial;
    pointer.sent_cursor = CursorShape::NotGiven;
    // The pointer may enter with no motion after it: the cursor, the hover and the resize
    // border follow where it entered, not where it last moved on some surface.
    motion(input, *at, physical_position(at->surface, event.x, event.y));
}

void pointer_event(InputContext& input, const platform::PointerEvent& event) {
    PointerInput& pointer = input.seat->pointer;
    switch (event.kind) {
    case Kind::Enter: enter(input, event); return;
    case Kind::Leave:
        // No tooltip may appear for a window the pointer has left; the hover stays.
        input.state.pending_tooltip.reset();
        pointer.surface.reset();
        return;
    default: break;
    }
    // Until the next enter, nothing reaches a surface the pointer is not known to be on: an event
    // in flight for an overlay that just went would land on whatever lies under it.
    const std::optional<SurfaceContext> at = pointer.surface ? input.find(*pointer.surface) : std::nullopt;
    if (!at) {
        pointer.surface.reset();
        return;
    }
    const Point position = physical_position(at->surface, event.x, event.y);
    switch (event.kind) {
    case Kind::Motion: motion(input, *at, position); break;
    case Kind::Press:
        if (event.button == kLeftButton) left_press(input, *at, position, event.serial);
        if (event.button == kRightButton) right_press(input, *at, position);
        break;
    case Kind::Release:
        if (event.button == kLeftButton) left_release(input, *at, position);
        break;
    case Kind::Axis: axis(input, *at, event, position); break;
    case Kind::Enter:
    case Kind::Leave: break;
    }
}

}  // namespace

void pointer_dispatch(InputContext& input, std::span<const platform::PointerEvent> events) {
    for (const platform::PointerEvent& event : events) pointer_event(input, event);
}

void pointer_gone(InputContext& input) {
    end_press(input, std::nullopt);
    PointerInput& pointer = input.seat->pointer;
    if (const std::optional<SurfaceContext> at = pointer.surface ? input.find(*pointer.surface) : std::nullopt) {
        // The hover it set goes with it.
        if (std::exchange(at->surface.input.hover, std::nullopt)) input.loop.repaint(at->surface, RepaintArea::Damage);
    }
    input.state.pending_tooltip.reset();
    pointer = PointerInput{};
}

}  // namespace tovik
