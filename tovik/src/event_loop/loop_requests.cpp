#include "event_loop/loop_requests.hpp"

#include <utility>

#include "event_loop/app_data.hpp"
#include "event_loop/clipboard.hpp"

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

std::shared_ptr<const std::string> LoopRequests::clipboard_text() const noexcept { return data_->clipboard.text; }

void LoopRequests::copy(std::string text, uint32_t serial) { set_clipboard_text(*data_, std::move(text), serial); }

std::vector<Msg> LoopRequests::take_messages() { return std::exchange(data_->pending_messages, {}); }

bool LoopRequests::take_view_rebuild() noexcept { return std::exchange(data_->cache.view_dirty, false); }

bool LoopRequests::take_overlays_rebuild() noexcept { return std::exchange(data_->cache.overlays_dirty, false); }

}  // namespace tovik
