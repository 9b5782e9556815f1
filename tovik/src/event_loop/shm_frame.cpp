#include "event_loop/shm_frame.hpp"

#include <algorithm>

#include "platform/diag.hpp"
#include "platform/num.hpp"
#include "platform/wayland/surface.hpp"
#include "render/software_canvas.hpp"

namespace tovik {

std::optional<platform::ShmBuffer> take_shm_buffer(SurfaceState& surface, uint32_t width, uint32_t height,
                                                   uint32_t format) {
    if (!surface.target.shm_pool) return std::nullopt;
    const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    auto buffer = surface.target.shm_pool->buffer(w, h, w * 4, format);
    if (!buffer) return std::nullopt;
    return *buffer;
}

void commit_shm_frame(SurfaceState& surface, const platform::ShmBuffer& buffer, std::span<const Rect> damage,
                      const FrameSettings& settings, const std::optional<std::vector<Rect>>& input_region,
                      const FrameHook& frame_hook) {
    const SoftwareCanvas* canvas = surface.target.canvas ? surface.target.canvas->software() : nullptr;
    if (canvas == nullptr) fatal("internal error: entered unreachable code: shared-memory frame without a software canvas");
    canvas->copy_to_buffer(buffer.pixels(), settings.swap_red_blue);

    wl_surface* wl = surface.role.created_wl_surface();
    buffer.attach(wl);
    const int32_t scale = std::max(surface.buffer_scale, 1);
    if (damage.empty()) {
        // Canvas sizes fit: a target holds at most max_target_bytes.
        platform::damage_buffer(wl, 0, 0, static_cast<int32_t>(canvas->width()), static_cast<int32_t>(canvas->height()),
                                scale);
    }
    for (const Rect& r : damage) {
        platform::damage_buffer(wl, saturating_cast<int32_t>(r.x), saturating_cast<int32_t>(r.y),
                                saturating_cast<int32_t>(r.width), saturating_cast<int32_t>(r.height), scale);
    }
    apply_input_region(wl, settings.compositor, input_region, static_cast<uint32_t>(scale));
    if (frame_hook) frame_hook(wl);
    wl_surface_commit(wl);
    surface.redraw.frame_pending = true;
}

FrameOutcome draw_partial_software(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                                   Color background, const std::optional<std::vector<Rect>>& input_region,
                                   const Repaint& repaint, const FrameHook& frame_hook) {
    if (!surface.target.canvas) fatal("partial path requires existing canvas");
    std::optional<platform::ShmBuffer> buffer =
        take_shm_buffer(surface, surface.target.canvas->width(), surface.target.canvas->height(), settings.shm_format);
    if (!buffer) return FrameOutcome::Failed;
    const std::vector<Rect> damage = paint_surface(surface, repaint, element, background, settings.paint, false);
    commit_shm_frame(surface, *buffer, damage, settings, input_region, frame_hook);
    return FrameOutcome::Committed;
}

}  // namespace tovik
