/*
 * Turns the requests of handlers into flags and a message queue in AppData, which the turn
 * collects later, or into direct calls to the compositor, the clipboard and the accessibility
 * bridge. An object holds just a pointer to AppData, so it can be made on the spot for a single
 * call. The take functions hand over what was asked and clear it in the same step.
 */
#include "event_loop/loop_requests.hpp"

#include <algorithm>
#include <utility>

#include "event_loop/app_data.hpp"
#include "event_loop/clipboard.hpp"
#include "event_loop/seat/seat_devices.hpp"
#include "platform/wayland/cursor_theme.hpp"
#include "platform/wayland/protocols/xdg_shell.hpp"

namespace tovik {

void LoopRequests::post(Msg message) { data_->pending_messages.push_back(std::move(message)); }

void LoopRequests::rebuild_view() noexcept { data_->cache.view_dirty = true; }

void LoopRequests::rebuild_overlays() noexcept { data_->cache.overlays_dirty = true; }

void LoopRequests::repaint(SurfaceState& surface, RepaintArea area) noexcept { surface.redraw.ask(area); }

void LoopRequests::repaint(SurfaceTarget target, RepaintArea area) {
    repaint(data_->surfaces.surface_mut(target), area);
}

void LoopRequests::draw_before_frame(SurfaceState& surface) noexcept {
    surface.redraw.ask(RepaintArea::Full);
    surface.redraw.frame_released();
}

void LoopRequests::request_exit() noexcept { data_->exit_requested = true; }

void LoopRequests::window_action(WindowControlKind action) {
    // Handled before the window lookup, so that Close also works when the main surface has no xdg
    // window.
    if (action == WindowControlKind::Close) {
        request_exit();
        return;
    }
    const platform::XdgWindow* window = data_->surfaces.main.role.window();
    if (!window) return;
    xdg_toplevel* toplevel = window->toplevel();
    switch (action) {
    case WindowControlKind::Minimize: xdg_toplevel_set_minimized(toplevel); break;
    case WindowControlKind::Maximize: xdg_toplevel_set_maximized(toplevel); break;
    case WindowControlKind::Restore: xdg_toplevel_unset_maximized(toplevel); break;
    // Not reached, as Close has returned above.
    case WindowControlKind::Close: break;
    }
}

void LoopRequests::move_window(const SeatInput& seat, uint32_t serial) {
    const platform::XdgWindow* window = data_->surfaces.main.role.window();
    // The compositor checks the serial against a recent press and may ignore the request if it
    // does not fit.
    if (window && seat.wl) xdg_toplevel_move(window->toplevel(), seat.wl, serial);
}

void LoopRequests::resize_window(const SeatInput& seat, ResizeEdge edge, uint32_t serial) {
    const platform::XdgWindow* window = data_->surfaces.main.role.window();
    if (window && seat.wl) xdg_toplevel_resize(window->toplevel(), seat.wl, serial, static_cast<uint32_t>(edge));
}

// The cursor theme names every shape the toolkit has, in the protocol's numbers.
static_assert(cursor_shape_wire(CursorShape::ZoomOut) == platform::kLastNamedCursorShape);

bool LoopRequests::show_cursor(const SeatInput& seat, CursorShape shape, int32_t scale) {
    const SeatDevices* devices = seat.devices.get();
    platform::CursorImages* images = data_->devices.cursor_images.get();
    // Setting a cursor takes the serial of the pointer's enter event, not that of the latest
    // input.
    const uint32_t serial = seat.pointer.enter_serial;
    const uint32_t wire = cursor_shape_wire(shape);
    // The shape device comes first because the compositor then picks the image and its size; the
    // theme image is the fallback and needs a scale of at least 1.
    if (devices && devices->cursor_shape)
        wp_cursor_shape_device_v1_set_shape(devices->cursor_shape.get(), serial, wire);
    else if (images && devices && devices->pointer)
        images->show(devices->pointer->wl(), serial, platform::cursor_names(wire), std::max(scale, 1));
    else
        return false;
    return true;
}

void LoopRequests::window_focus(bool focused) {
    if (data_->a11y) data_->a11y->bridge->set_window_focus(focused);
}

bool LoopRequests::screen_reader_keeps(const platform::A11yKeyEvent& key) {
    // Without a bridge the answer is false, so the key goes on to the widgets.
    return data_->a11y && data_->a11y->bridge->key_consumed(key);
}

platform::Reactor* LoopRequests::reactor() const noexcept { return data_->reactor; }

std::shared_ptr<const std::string> LoopRequests::clipboard_text() const noexcept { return data_->clipboard.text; }

void LoopRequests::copy(std::string text, uint32_t serial) { set_clipboard_text(*data_, std::move(text), serial); }

// Leaves an empty queue behind: a message posted while this batch is being handled waits for the
// next call.
std::vector<Msg> LoopRequests::take_messages() { return std::exchange(data_->pending_messages, {}); }

// Reading clears the flag, so one ask gives one rebuild, and an ask made during that rebuild is
// kept for the next.
bool LoopRequests::take_view_rebuild() noexcept { return std::exchange(data_->cache.view_dirty, false); }

bool LoopRequests::take_overlays_rebuild() noexcept { return std::exchange(data_->cache.overlays_dirty, false); }

}  // namespace tovik
