/*
 * Chooses how each ready surface's frame is painted and paces the frame after it. A paint step
 * takes its settings once, then visits the main surface, the locks and the overlays in that order.
 * Each gets a repaint plan and goes through shared memory, an EGL swap or the software path, and
 * the outcome decides whether it stays dirty. Frame callbacks wait in `app_data.frame_callbacks`;
 * the compositor's answer removes the entry and releases its surface for another frame.
 */
#include "event_loop/frame.hpp"

#include <algorithm>
#include <cmath>

#include "event_loop/damage.hpp"
#include "draw/decorations.hpp"
#include "event_loop/gles_frame.hpp"
#include "event_loop/shm_frame.hpp"
#include "event_loop/configure.hpp"
#include "gles_render/gles_canvas.hpp"
#include "i18n.hpp"
#include "layout/walk.hpp"
#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/num.hpp"
#include "system_fonts.hpp"
#include "theme/active.hpp"
#include "theme/assets.hpp"

namespace tovik {
namespace {

constexpr Color kTransparent{0.0f, 0.0f, 0.0f, 0.0f};

// An OpenGL ES canvas of width × height at the surface's scale: made with the theme's fonts when
// there is none, resized when its size differs.
void fit_gles_canvas(SurfaceState& surface, EglContext& egl, uint32_t width, uint32_t height) {
    // A buffer scale of 0 or less counts as 1.
    const float scale = static_cast<float>(std::max(surface.buffer_scale, 1));
    if (!surface.target.canvas) {
        surface.target.canvas = std::make_unique<Canvas>(Canvas::make_gles(egl.gl(), egl.es3(), width, height));
        surface.target.canvas->set_scale(scale);
        // Fonts are handed over only when the canvas is made; a resize does not set them again.
        if (auto fonts = active_theme_fonts()) surface.target.canvas->set_theme_fonts(std::move(fonts));
    } else if (surface.target.canvas->width() != width || surface.target.canvas->height() != height) {
        surface.target.canvas->resize(width, height);
        surface.target.canvas->set_scale(scale);
    }
    // Set outside both branches, because the text scale can change while the canvas size stays the
    // same.
    surface.target.canvas->set_text_scale(text_scale());
}

}  // namespace

FrameOutcome draw_surface(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                          Color background, const std::optional<std::vector<Rect>>& input_region,
                          const FrameHook& frame_hook) {
    if (surface.width == 0 || surface.height == 0) return FrameOutcome::Unchanged;
    const PhysicalSize size = physical_size(surface.width, surface.height, surface.buffer_scale);
    const std::optional<Repaint> repaint = plan_repaint(surface, size.width, size.height);
    // Returning before any frame hook runs means no callback is requested, so the surface is not
    // left waiting for an answer to a frame that was never committed.
    if (!repaint) return FrameOutcome::Unchanged;

    if (settings.egl != nullptr && surface.target.egl_surface) {
        if (settings.egl->in_memory() && !settings.egl->swaps_with_damage() && settings.shm != nullptr) {
            if (!settings.egl->make_current(*surface.target.egl_surface)) return FrameOutcome::Failed;
            // A partial plan exists only when the canvas already has this size, so only a full
            // repaint has to make or resize it.
            if (!repaint->partial) fit_gles_canvas(surface, *settings.egl, size.width, size.height);
            return draw_gles_through_shm(surface, settings, element, background, input_region, *repaint, size.width,
                                         size.height, frame_hook);
        }
        // Tested before the context is made current, since the partial path does that itself.
        if (repaint->partial)
            return draw_partial_gles(surface, settings, element, background, input_region, *repaint, frame_hook);
        // GL calls act on the current context, so this precedes fitting and painting the canvas.
        if (!settings.egl->make_current(*surface.target.egl_surface)) return FrameOutcome::Failed;
        fit_gles_canvas(surface, *settings.egl, size.width, size.height);
        paint_surface(surface, *repaint, element, background, settings.paint, false);
        return swap_gles_frame(surface, settings, input_region, {}, frame_hook);
    }

    // Reached without EGL, and also when EGL is there but this surface has no EGL window surface.
    return draw_software_frame(surface, settings, element, background, input_region, *repaint, size.width,
                               size.height, frame_hook);
}


namespace {

void on_frame_done(void* data, wl_callback* callback, uint32_t) {
    frame_callback_done(*static_cast<AppData*>(data), callback);
}

constexpr wl_callback_listener kFrameListener = {.done = on_frame_done};

}  // namespace

void request_frame_callback(AppData& app_data, SurfaceTarget target, wl_surface* surface) {
    platform::WlPtr<wl_callback> callback(wl_surface_frame(surface));
    if (!callback) return;
    // The listener keeps the address of `app_data`, which must therefore stay valid for as long as
    // a callback is outstanding.
    wl_callback_add_listener(callback.get(), &kFrameListener, &app_data);
    app_data.frame_callbacks.push_back({std::move(callback), target});
}

void frame_callback_done(AppData& app_data, wl_callback* callback) {
    auto& callbacks = app_data.frame_callbacks;
    auto it = std::find_if(callbacks.begin(), callbacks.end(), [&](const FrameCallback& entry) {
        return entry.callback.get() == callback;
    });
    if (it == callbacks.end()) return;
    // Copied out first, because erasing the entry destroys the target that `it` points to.
    SurfaceTarget target = it->target;
    callbacks.erase(it);
    if (std::optional<OverlayId> id = target.overlay_id()) {
        auto overlay = app_data.surfaces.overlays.find(*id);
        if (overlay != app_data.surfaces.overlays.end()) overlay->second.redraw.frame_released();
    } else {
        app_data.surfaces.main.redraw.frame_released();
    }
}

void draw_frame(AppData& app_data) {
    invariant(app_data.cache.view.has_value(), "view cache populated");
    invariant(app_data.cache.overlays.has_value(), "overlays cache populated");

    // A composing seat must hold a preedit, as it is dereferenced below without a check. The
    // settings only point at it, so it has to stay in place until the step ends. If the seat's
    // keyboard surface is not found, no surface matches and the preedit is not drawn.
    const SeatInput* composing = app_data.input.composing_seat();
    const FrameSettings settings{
        .compositor = app_data.globals.compositor.get(),
        .shm = app_data.globals.shm ? app_data.globals.shm->wl() : nullptr,
        .egl = app_data.egl.get(),
        .paint = {.theme = ThemeSnapshot::current(),
                  .debug_layout = app_data.debug_layout,
                  .language = current_language(),
                  .preedit = composing ? &*composing->text_input.preedit : nullptr,
                  .preedit_surface = composing ? app_data.surfaces.find(composing->keyboard.surface) : nullptr},
    };
    const Color background = settings.paint.theme.palette().bg_page;
    // A frame that failed keeps its surface dirty, so that the next turn draws it again.
    const auto drawn = [](SurfaceState& surface, FrameOutcome outcome) {
        // Unchanged clears the dirty state as well, so a surface with nothing new to show is not
        // planned again every turn.
        if (outcome != FrameOutcome::Failed) surface.redraw.drawn();
    };

    if (SurfaceState& main = app_data.surfaces.main; main.redraw.ready()) {
        drawn(main, draw_surface(main, settings, *app_data.cache.view, background, std::nullopt,
                                 [&](wl_surface* wl) { request_frame_callback(app_data, SurfaceTarget::main(), wl); }));
    }

    const Element background_only = Element::Spacer{.flex = 1};
    for (OutputSurface& output : app_data.surfaces.locks) {
        SurfaceState& lock = output.state;
        if (!lock.redraw.ready()) continue;
        // Lock surfaces ask for no frame callback, so they never wait for one.
        drawn(lock, draw_surface(lock, settings, background_only, background, std::nullopt, skip_frame_callback));
        lock.redraw.frame_released();
    }

    for (const OverlaySpec& overlay : *app_data.cache.overlays) {
        // The cached list and the surface map can differ: a spec without surface state is skipped.
        auto it = app_data.surfaces.overlays.find(overlay.id);
        if (it == app_data.surfaces.overlays.end() || !it->second.redraw.ready()) continue;
        const SurfaceTarget target = SurfaceTarget::overlay(overlay.id);
        drawn(it->second, draw_surface(it->second, settings, overlay.content, kTransparent, overlay.input_region,
                                       [&](wl_surface* wl) { request_frame_callback(app_data, target, wl); }));
    }
    // Runs after every step, even one in which no surface was ready.
    schedule_buffer_trim(app_data);
}

}  // namespace tovik
