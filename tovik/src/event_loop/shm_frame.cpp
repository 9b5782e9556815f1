/*
 * Draws a surface in software into a shared-memory buffer and hands the buffer to the compositor.
 * draw_software_frame takes a buffer from the pool, widens the planned repaint by what that buffer
 * missed, paints it and ends in commit_shm_frame. The surface's frame history links one frame to
 * the next: the commit records the damage and stamps the buffer with the number it gets back, and
 * a later draw reads that stamp to learn how old the buffer's pixels are. The commit also notes
 * the time, from which the trim timer decides whether a surface is idle.
 */
#include "event_loop/shm_frame.hpp"

#include <algorithm>
#include <cstring>

#include "event_loop/damage.hpp"
#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/num.hpp"
#include "platform/wayland/surface.hpp"
#include "render/software_canvas.hpp"
#include "system_fonts.hpp"
#include "theme/assets.hpp"

namespace tovik {
namespace {

// The surface's software canvas, drawing into `pixels` at its scale: made with the theme's fonts
// when there is none.
SoftwareCanvas& canvas_into(SurfaceState& surface, std::span<uint8_t> pixels, uint32_t width, uint32_t height) {
    // A buffer scale of 0 or less counts as 1, as it does in commit_shm_frame.
    const float scale = static_cast<float>(std::max(surface.buffer_scale, 1));
    if (!surface.target.canvas) {
        SoftwareCanvas made = SoftwareCanvas::drawing_into(pixels, width, height);
        surface.target.canvas = std::make_unique<Canvas>(std::move(made));
        if (auto fonts = active_theme_fonts()) surface.target.canvas->set_theme_fonts(std::move(fonts));
    }
    SoftwareCanvas* canvas = surface.target.canvas->software();
    if (canvas == nullptr) unreachable("shared-memory frame without a software canvas");
    // Needed for a kept canvas too: the pool may give a different buffer for each frame, and
    // without this the canvas would go on drawing into the earlier one.
    canvas->draw_into(pixels, width, height);
    surface.target.canvas->set_scale(scale);
    surface.target.canvas->set_text_scale(text_scale());
    return *canvas;
}

// Also false before the first software frame, when the surface has no pool yet.
bool has_extra_buffers(const SurfaceState& surface) {
    return surface.target.shm_pool && surface.target.shm_pool->has_spare();
}

template <typename Visit>
void for_each_surface(AppData& app_data, Visit&& visit) {
    visit(app_data.surfaces.main);
    for (auto& [id, overlay] : app_data.surfaces.overlays) visit(overlay);
    for (OutputSurface& lock : app_data.surfaces.locks) visit(lock.state);
}

}  // namespace

// At most one trim timer runs for the whole loop: buffer_trim_armed stays set while it is pending,
// so calling this after every paint step adds no second one.
void schedule_buffer_trim(AppData& app_data) {
    if (!app_data.reactor || app_data.buffer_trim_armed) return;
    bool extra = false;
    for_each_surface(app_data, [&](const SurfaceState& surface) { extra = extra || has_extra_buffers(surface); });
    if (!extra) return;
    app_data.buffer_trim_armed = true;
    app_data.reactor->add_timer(platform::Clock::now() + kBufferTrimIdle,
                                [&app_data](platform::TimePoint) -> std::optional<platform::TimePoint> {
                                    // The flag follows the answer. With a next time the timer goes
                                    // on and the flag stays set; with none the flag clears, so a
                                    // later paint step can arm a new timer.
                                    std::optional<platform::TimePoint> next =
                                        trim_idle_buffers(app_data, platform::Clock::now());
                                    app_data.buffer_trim_armed = next.has_value();
                                    return next;
                                });
}

std::optional<platform::TimePoint> trim_idle_buffers(AppData& app_data, platform::TimePoint now) {
    std::optional<platform::TimePoint> next;
    for_each_surface(app_data, [&](SurfaceState& surface) {
        if (!has_extra_buffers(surface)) return;
        // Suppose the timer runs at 1000 ms. A surface last drawn at 0 ms is idle and is trimmed
        // now; one drawn at 400 ms becomes idle at 1400 ms and is left alone until then.
        const platform::TimePoint idle_from = surface.target.shm_drawn + kBufferTrimIdle;
        if (now >= idle_from) surface.target.shm_pool->trim();
        // Asked again because the trim may have given everything back; only a pool that still has
        // something left keeps the timer going.
        if (!has_extra_buffers(surface)) return;
        // An idle surface whose buffers could not all go is tried a full period later, since its
        // idle_from has passed and would make the timer fire at once.
        const platform::TimePoint again = now >= idle_from ? now + kBufferTrimIdle : idle_from;
        // One timer serves all surfaces, so the earliest time wins.
        next = next ? std::min(*next, again) : again;
    });
    return next;
}

platform::ShmPool* fit_shm_pool(DrawTarget& target, wl_shm* shm, uint32_t width, uint32_t height) {
    if (target.shm_pool) return target.shm_pool.get();
    if (shm == nullptr) return nullptr;
    // Widened to 64 bits before multiplying: 65536 × 65536 pixels would wrap to 0 in 32 bits.
    const uint64_t bytes = uint64_t{width} * height * 4;
    auto pool = platform::ShmPool::create(shm, bytes);
    if (!pool) {
        warnf("[tovik] shm pool creation of {} bytes failed: {}", bytes, pool.error());
        return nullptr;
    }
    target.shm_pool = std::make_unique<platform::ShmPool>(std::move(*pool));
    return target.shm_pool.get();
}

FrameOutcome draw_software_frame(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                                 Color background, const std::optional<std::vector<Rect>>& input_region,
                                 Repaint repaint, uint32_t width, uint32_t height, const FrameHook& frame_hook) {
    invariant(!repaint.partial || surface.target.canvas, "partial path requires existing canvas");
    platform::ShmPool* pool = fit_shm_pool(surface.target, settings.shm, width, height);
    if (pool == nullptr) return FrameOutcome::Failed;
    const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    auto buffer = pool->buffer(w, h, w * 4, kShmFrameFormat);
    if (!buffer) return FrameOutcome::Failed;

    // The frame's own rectangles come first in the damage list and the buffer's missed ones are
    // appended after them. These two counts let the missed ones be cut out again after painting.
    const size_t own = repaint.damage.size();
    size_t carried = 0;
    if (repaint.partial && buffer->frame() == 0) {
        // A buffer made while the compositor holds the other starts as a copy of the last frame,
        // once, so that its frames too repaint and damage only what changed.
        const std::span<const uint8_t> last = surface.target.shm_pool->frame_pixels(surface.target.shm_frames.last());
        // A last frame of another byte size cannot be copied. The stamp then stays 0, and the
        // history check below decides between a partial and a full repaint.
        if (last.size() == buffer->pixels().size()) {
            std::memcpy(buffer->pixels().data(), last.data(), last.size());
            // With the stamp of the copied frame, the history lookup below counts from that frame
            // instead of from 0.
            buffer->set_frame(surface.target.shm_frames.last());
        }
    }
    if (repaint.partial) {
        // The buffer is brought up to date as well as the frame drawn on it.
        std::optional<std::vector<Rect>> missed = surface.target.shm_frames.since(buffer->frame());
        // Suppose the frame changed 2 rectangles and the buffer missed 3: own is 2, carried is 3,
        // and all 5 are painted.
        if (missed) {
            carried = missed->size();
            repaint.damage.insert(repaint.damage.end(), missed->begin(), missed->end());
        }
        // When the history cannot say what the buffer missed, or the joined area is too large to
        // be worth it, the plan is reset to a full repaint. The damage list goes with it, so
        // nothing is cut out later.
        if (!missed || !partial_repaint_fits(area(repaint.damage), width, height)) repaint = Repaint{};
    }
    SoftwareCanvas& canvas = canvas_into(surface, buffer->pixels(), width, height);
    std::vector<Rect> damage = paint_surface(surface, repaint, element, background, settings.paint, !repaint.partial);
    // In a partial frame only the repainted rectangles are swapped: the pixels around them were
    // swapped when they were drawn, and a second swap would undo that. It must come before the
    // missed rectangles are cut from the list, because those were repainted too.
    canvas.swap_red_blue(repaint.partial ? std::span<const Rect>(damage) : std::span<const Rect>{});
    // The compositor and the history are told what this frame changed, not what the buffer caught
    // up on (a partial repaint keeps the rectangles it was given first, in order).
    if (repaint.partial && !damage.empty())
        damage.erase(damage.begin() + static_cast<ptrdiff_t>(own), damage.begin() + static_cast<ptrdiff_t>(own + carried));
    // One widget often stands for several changed states: each rectangle is sent once.
    drop_repeats(damage);
    commit_shm_frame(surface, settings, *buffer, w, h, damage, input_region, frame_hook);
    // Not waited for: the frames after it use the copies once they are made.
    canvas.start_kept_copies();
    return FrameOutcome::Committed;
}

void commit_shm_frame(SurfaceState& surface, const FrameSettings& settings, platform::ShmBuffer& buffer, int32_t w,
                      int32_t h, std::span<const Rect> damage, const std::optional<std::vector<Rect>>& input_region,
                      const FrameHook& frame_hook) {
    // The stamp must be the number of this very frame. An older one would make the buffer repaint
    // too much next time, a newer one would leave stale pixels on screen.
    buffer.set_frame(surface.target.shm_frames.record(damage));
    surface.target.shm_drawn = platform::Clock::now();

    wl_surface* wl = surface.role.created_wl_surface();
    buffer.attach(wl);
    const int32_t scale = std::max(surface.buffer_scale, 1);
    // Sizes fit: a target holds at most max_target_bytes.
    if (damage.empty()) platform::damage_buffer(wl, 0, 0, w, h, scale);
    for (const Rect& r : damage) {
        platform::damage_buffer(wl, saturating_cast<int32_t>(r.x), saturating_cast<int32_t>(r.y),
                                saturating_cast<int32_t>(r.width), saturating_cast<int32_t>(r.height), scale);
    }
    apply_input_region(wl, settings.compositor, input_region, static_cast<uint32_t>(scale));
    // Runs before the commit, so that surface state the hook sets is applied together with this
    // frame's buffer and damage.
    if (frame_hook) frame_hook(wl);
    wl_surface_commit(wl);
    surface.redraw.frame_committed();
}

}  // namespace tovik
