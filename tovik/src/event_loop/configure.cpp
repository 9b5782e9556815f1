#include "event_loop/configure.hpp"

#include "event_loop/loop_requests.hpp"
#include "event_loop/tooltip.hpp"

#include <algorithm>

#include "egl_context.hpp"
#include "platform/diag.hpp"
#include "platform/wayland/surface.hpp"

namespace tovik {

namespace {

// Physical sizes fit: at most max_target_bytes of 4-byte pixels.
int32_t i32(uint32_t value) { return static_cast<int32_t>(value); }

// Whether a GLES canvas can be as large as the target. The context learns its limit when it is
// first made current, so the first surface makes it current here.
bool fits_gles(EglContext* egl, const EglWindowSurface& target, PhysicalSize size) {
    if (egl == nullptr) return true;
    if (!egl->max_size()) (void)egl->make_current(target);
    std::optional<uint32_t> limit = egl->max_size();
    if (!limit || (size.width <= *limit && size.height <= *limit)) return true;
    warnf("[tovik] {}×{} pixels exceed the largest GL texture ({}) — using SHM", size.width,
          size.height, *limit);
    return false;
}

// From now on the surface draws in software: a canvas it drew with GLES goes too, before the EGL
// surface it drew on. The paint step makes its pool.
void use_shm(SurfaceState& surface) {
    surface.target.canvas.reset();
    surface.target.egl_surface.reset();
}

// Fits an EGL target to `size`, or moves the surface to software when GL cannot take it.
void resize_egl_target(SurfaceState& surface, EglContext* egl, PhysicalSize size) {
    if (fits_gles(egl, *surface.target.egl_surface, size))
        surface.target.egl_surface->resize(i32(size.width), i32(size.height));
    else
        use_shm(surface);
}

}  // namespace

bool configure_changes(const SurfaceState& surface, uint32_t width, uint32_t height) {
    return !surface.redraw.configured || surface.width != width || surface.height != height;
}

void on_configure(SurfaceState& surface, EglContext* egl, uint32_t width, uint32_t height) {
    int32_t scale = std::max(surface.buffer_scale, 1);
    PhysicalSize size = physical_size(width, height, scale);
    if (!size.drawable()) {
        warnf("[tovik] on_configure: size {}×{} (physical {}×{}) out of range — ignoring", width,
              height, size.width, size.height);
        return;
    }
    wl_surface* wl = surface.role.created_wl_surface();
    if (!configure_changes(surface, width, height)) {
        // The frame on screen stays right: the commit only applies the ack.
        wl_surface_commit(wl);
        return;
    }

    if (surface.target.egl_surface) {
        resize_egl_target(surface, egl, size);
    } else if (!surface.redraw.configured && egl) {
        // The first accepted configure chooses the target. A software one is only a pool, which
        // the paint step makes for the size and scale it then finds.
        auto made = egl->create_window_surface(wl, i32(size.width), i32(size.height));
        if (!made)
            warnf("[tovik] eglCreateWindowSurface failed: {} — using SHM", made.error());
        else if (fits_gles(egl, *made, size))
            surface.target.egl_surface = std::make_unique<EglWindowSurface>(std::move(*made));
    }

    surface.width = width;
    surface.height = height;
    platform::set_buffer_scale(wl, scale);
    surface.redraw.configured = true;
    surface.redraw.ask(RepaintArea::Full);
}

std::optional<std::pair<uint32_t, uint32_t>> apply_buffer_scale(SurfaceState& surface, EglContext* egl, int32_t scale) {
    if (scale == surface.buffer_scale) return std::nullopt;
    if (!surface.redraw.configured) {
        surface.buffer_scale = scale;
        return std::nullopt;
    }
    PhysicalSize size = physical_size(surface.width, surface.height, scale);
    if (!size.drawable()) {
        warnf("[tovik] apply_buffer_scale: scale {} gives physical {}×{}, out of range — keeping "
              "scale {}",
              scale, size.width, size.height, surface.buffer_scale);
        return std::nullopt;
    }
    wl_surface* wl = surface.role.created_wl_surface();

    // An EGL target is resized in place; the paint step fits a software one.
    if (surface.target.egl_surface) resize_egl_target(surface, egl, size);
    surface.buffer_scale = scale;
    platform::set_buffer_scale(wl, scale);
    // The paint step sizes the canvas to its target: a software canvas to the frame's buffer.
    if (surface.target.canvas) surface.target.canvas->set_scale(static_cast<float>(scale));
    surface.redraw.ask(RepaintArea::Full);
    return std::pair{size.width, size.height};
}

void scale_factor_changed(AppData& app_data, wl_surface* surface, int32_t factor) {
    if (factor <= 0) return;
    if (factor != 1 && !platform::can_scale_buffers(surface)) return;
    if (std::optional<SurfaceTarget> target = surface_for_wl_surface(app_data.surfaces, surface)) {
        SurfaceState& record = app_data.surfaces.surface_mut(*target);
        auto resized = apply_buffer_scale(record, app_data.egl.get(), factor);
        if (!resized) return;
        // A tooltip was placed at the old scale. The tooltip's own surface taking its output's
        // scale only lays the tooltip out again: dropping it there would hide every tooltip on a
        // scaled output right after it appeared.
        if (target->overlay_id() != OverlayId::from_key(kTooltipKey)) {
            app_data.input.pending_tooltip.reset();
            app_data.input.shown_tooltip.reset();
        }
        LoopRequests requests(app_data);
        if (target->is_main()) {
            app_data.app->on_surface_resized(resized->first, resized->second);
            requests.rebuild_view();
        }
        requests.rebuild_overlays();
        return;
    }
    if (OutputSurface* output = output_surface_for_wl_surface(app_data.surfaces, surface))
        apply_buffer_scale(output->state, app_data.egl.get(), factor);
}

void watch_scale(AppData& app_data, platform::Surface& surface) {
    surface.on_scale_changed = [&app_data, wl = surface.wl()](int32_t factor) {
        scale_factor_changed(app_data, wl, factor);
    };
}

}  // namespace tovik
