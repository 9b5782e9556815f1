/*
 * Delivers frames painted on a GLES canvas, either by an EGL swap or by copying pixels into a
 * shared-memory buffer. Both routes paint through `paint_surface`, whose returned rectangles
 * become the damage told to the compositor, an empty list standing for the whole surface. The swap
 * route flips those rectangles to a bottom-left origin; the shared-memory route also uses them to
 * limit what is read back. The context must be current on the surface before either route paints.
 */
#include "event_loop/gles_frame.hpp"

#include <algorithm>
#include <cmath>

#include "event_loop/damage.hpp"
#include "event_loop/shm_frame.hpp"
#include "gles_render/gles_canvas.hpp"
#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/num.hpp"

namespace tovik {

std::vector<DamageRect> window_damage(std::span<const Rect> damage, uint32_t height) {
    const auto h = static_cast<float>(height);
    std::vector<DamageRect> out;
    out.reserve(damage.size());
    for (const Rect& r : damage) {
        // The y axis is flipped: in a window 100 high, a rectangle at y 10 with height 20 gets y
        // 100 - (10 + 20) = 70. One at y 95 with height 10 would get -5 and is clamped to 0.
        const float top = std::floor(r.y), extent = std::ceil(r.height);
        out.push_back({
            .x = saturating_cast<int32_t>(std::floor(r.x)),
            .y = saturating_cast<int32_t>(std::fmax(h - (top + extent), 0.0f)),
            .width = saturating_cast<int32_t>(std::fmax(std::ceil(r.width), 0.0f)),
            .height = saturating_cast<int32_t>(std::fmax(extent, 0.0f)),
        });
    }
    return out;
}

FrameOutcome swap_gles_frame(SurfaceState& surface, const FrameSettings& settings,
                             const std::optional<std::vector<Rect>>& input_region, std::span<const Rect> damage,
                             const FrameHook& frame_hook) {
    // The canvas draws into a framebuffer of its own: one whole-surface copy puts the frame on the
    // window, once all its passes are drawn.
    surface.target.canvas->gles()->present();
    wl_surface* wl = surface.role.created_wl_surface();
    // The swap commits the surface, and the input region and a frame request take effect with a
    // commit, so both must come before it.
    apply_input_region(wl, settings.compositor, input_region, static_cast<uint32_t>(std::max(surface.buffer_scale, 1)));
    if (frame_hook) frame_hook(wl);
    const uint32_t width = surface.target.canvas->width(), height = surface.target.canvas->height();
    const Rect whole{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    // The whole 800 × 600 canvas comes out as 0, 0, 800, 600, the flip leaving y at 0.
    const std::vector<DamageRect> rects = window_damage(damage.empty() ? std::span(&whole, 1) : damage, height);
    if (!settings.egl->swap_buffers_with_damage(*surface.target.egl_surface, rects)) return FrameOutcome::Failed;
    surface.redraw.frame_committed();
    return FrameOutcome::Committed;
}

FrameOutcome draw_partial_gles(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                               Color background, const std::optional<std::vector<Rect>>& input_region,
                               const Repaint& repaint, const FrameHook& frame_hook) {
    if (!surface.target.egl_surface) return FrameOutcome::Failed;
    if (!settings.egl->make_current(*surface.target.egl_surface)) return FrameOutcome::Failed;
    invariant(surface.target.canvas != nullptr, "partial path requires existing canvas");
    // The result is empty when the partial repaint grew to a full one, which the swap then takes
    // as whole-surface damage.
    const std::vector<Rect> damage = paint_surface(surface, repaint, element, background, settings.paint, false);
    return swap_gles_frame(surface, settings, input_region, damage, frame_hook);
}

FrameOutcome draw_gles_through_shm(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                                   Color background, const std::optional<std::vector<Rect>>& input_region,
                                   const Repaint& repaint, uint32_t width, uint32_t height,
                                   const FrameHook& frame_hook) {
    invariant(surface.target.canvas != nullptr, "a GLES frame through shared memory needs its canvas");
    platform::ShmPool* pool = fit_shm_pool(surface.target, settings.shm, width, height);
    // Pool and buffer are obtained before painting, because a finished paint pass replaces the
    // surface's records; failing here leaves the planned repaint still to be done.
    if (pool == nullptr) return FrameOutcome::Failed;
    const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    // Four bytes a pixel: a row 800 wide has a stride of 3200, and the read-back below must use
    // the same stride.
    auto buffer = pool->buffer(w, h, w * 4, kShmFrameFormat);
    if (!buffer) return FrameOutcome::Failed;

    std::vector<Rect> damage = paint_surface(surface, repaint, element, background, settings.paint, !repaint.partial);
    // The framebuffer holds the whole frame: the buffer takes what this frame changed and what
    // changed since the frame it holds, or everything when that is not known.
    std::vector<Rect> stale;
    if (!damage.empty()) {
        // `stale` stays empty, which reads back everything, unless both this frame's damage and
        // the changes since the buffer's frame are known.
        if (std::optional<std::vector<Rect>> missed = surface.target.shm_frames.since(buffer->frame())) {
            stale = damage;
            stale.insert(stale.end(), missed->begin(), missed->end());
            drop_inner(stale);
        }
    }
    // Read back in kShmFrameFormat's order, red and blue swapped.
    surface.target.canvas->gles()->read_pixels(stale, buffer->pixels(), static_cast<size_t>(w) * 4, true);
    drop_repeats(damage);
    commit_shm_frame(surface, settings, *buffer, w, h, damage, input_region, frame_hook);
    return FrameOutcome::Committed;
}

}  // namespace tovik
