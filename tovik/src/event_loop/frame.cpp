#include "event_loop/frame.hpp"

#include <algorithm>
#include <cmath>

#include "draw/damage.hpp"
#include "draw/decorations.hpp"
#include "draw/gles.hpp"
#include "draw/software.hpp"
#include "event_loop/configure.hpp"
#include "gles_render/setup.hpp"
#include "layout/walk.hpp"
#include "platform/diag.hpp"
#include "platform/num.hpp"
#include "theme/active.hpp"
#include "theme/assets.hpp"

namespace tovik {
namespace {

constexpr Color kTransparent{0.0f, 0.0f, 0.0f, 0.0f};
constexpr Color kDebugOutline{1.0f, 0.0f, 0.0f, 1.0f};
constexpr float kDebugOutlineWidth = 1.5f;

bool ready(const SurfaceState& surface) noexcept {
    return surface.configured && surface.dirty && !surface.frame_pending;
}

float effective_scale(const SurfaceState& surface) noexcept {
    return static_cast<float>(std::max(surface.buffer_scale, 1));
}

// The surface below its title bar.
Rect content_rect(const SurfaceState& surface, const Canvas& canvas) noexcept {
    const float t = surface.title_bar_height * effective_scale(surface);
    const auto w = static_cast<float>(canvas.width()), h = static_cast<float>(canvas.height());
    return {0.0f, t, w, std::fmax(h - t, 0.0f)};
}

// What a paint of either kind draws over its cleared canvas, up to the walk's end: the title bar,
// the element tree and, over both, the decorations. Returns the pass, still open.
PaintContext paint_content(SurfaceState& surface, Canvas& canvas, const Element& element, bool debug_layout) {
    const float scale = effective_scale(surface);
    surface.close_box = draw_title_bar(canvas, surface.title, canvas.width(),
                                       surface.title_bar_height * scale, scale);
    const WidgetStates now = current_states(surface);
    PaintContext context = begin_paint_pass(surface, now.focus, now.hover, now.press, debug_layout);
    draw_layout_tree(element, canvas, content_rect(surface, canvas), context, 0);
    if (debug_layout) {
        for (const WidgetRecord& record : context.records)
            canvas.stroke_rounded_rect(record.bounds, kDebugOutline, {}, kDebugOutlineWidth);
    }
    // The open context menu of a text edit is painted here (comes with the context menu).
    draw_fallback_banner(canvas, canvas.width(), scale);
    return context;
}

void finish_pass(SurfaceState& surface, PaintContext&& context) {
    // A GLES canvas draws into a framebuffer of its own: one copy puts the frame on the window.
    if (GlesCanvas* gles = surface.canvas->gles()) gles->present();
    end_paint_pass(surface, std::move(context));
    surface.full_repaint = false;
}

std::vector<Rect> paint_full(SurfaceState& surface, const Element& element, Color background, bool debug_layout,
                             bool buffer_damage_wanted) {
    Canvas& canvas = *surface.canvas;
    canvas.clear_clip();
    canvas.clear(background.alpha > 0.0f ? background : kTransparent);
    PaintContext context = paint_content(surface, canvas, element, debug_layout);
    std::vector<Rect> damage;
    if (buffer_damage_wanted) {
        damage = buffer_damage(surface, current_states(surface), context.records, context.a11y_items,
                               canvas.width(), canvas.height());
    }
    finish_pass(surface, std::move(context));
    return damage;
}

// One partial pass over `damage`. Returns the snapped extents of the widgets the pass changed
// although they lie outside the damage (a rebuilt view), or none when the layout is a new one.
std::optional<std::vector<Rect>> paint_partial(SurfaceState& surface, const Element& element, Color background,
                                               std::span<const Rect> damage) {
    Canvas& canvas = *surface.canvas;
    canvas.set_clip_rects(damage);
    // Transparent first, so that a translucent background is not laid over the old pixels again.
    // The clip is what the canvas repaints: the rectangles, or a GLES canvas's box around them.
    canvas.clear_rects(canvas.clip_rects());
    if (background.alpha > 0.0f) canvas.clear(background);
    PaintContext context = paint_content(surface, canvas, element, false);
    canvas.clear_clip();

    std::optional<std::vector<Rect>> changed = changed_extents(surface, context.records, context.a11y_items);
    if (changed) {
        for (Rect& r : *changed) r = snap_to_pixels(r, canvas.width(), canvas.height());
        std::erase_if(*changed, [](Rect r) { return !(r.width > 0.0f && r.height > 0.0f); });
    }
    finish_pass(surface, std::move(context));
    return changed;
}

// A canvas of width × height at the surface's scale: made with the theme's fonts when there is
// none, resized when its size differs.
template <typename Make>
void fit_canvas(SurfaceState& surface, uint32_t width, uint32_t height, Make&& make) {
    if (!surface.canvas) {
        surface.canvas.emplace(make());
        surface.canvas->set_scale(effective_scale(surface));
        if (auto fonts = active_theme_fonts()) surface.canvas->set_theme_fonts(std::move(fonts));
    } else if (surface.canvas->width() != width || surface.canvas->height() != height) {
        surface.canvas->resize(width, height);
        surface.canvas->set_scale(effective_scale(surface));
    }
}

int32_t rounded_logical(float v, float scale) noexcept { return saturating_cast<int32_t>(std::round(v / scale)); }

}  // namespace

std::optional<Repaint> plan_repaint(const SurfaceState& surface, uint32_t width, uint32_t height) {
    const bool partial_possible = surface.canvas && surface.canvas->width() == width &&
                                  surface.canvas->height() == height && !surface.full_repaint &&
                                  !surface.records.empty();
    if (!partial_possible) return Repaint{};
    std::vector<Rect> damage = partial_damage(surface, width, height);
    if (damage.empty()) return std::nullopt;
    if (!partial_repaint_fits(area(damage), width, height)) return Repaint{};
    return Repaint{.partial = true, .damage = std::move(damage)};
}

std::vector<Rect> paint_surface(SurfaceState& surface, const Repaint& repaint, const Element& element,
                                Color background, bool debug_layout, bool buffer_damage) {
    if (!repaint.partial) return paint_full(surface, element, background, debug_layout, buffer_damage);

    std::vector<Rect> damage = repaint.damage;
    const std::optional<std::vector<Rect>> changed = paint_partial(surface, element, background, damage);
    if (changed && changed->empty()) return damage;
    // The view was rebuilt and changed more than the damage held: repaint what changed as well,
    // or everything when that is too much or the layout is a new one.
    const uint32_t width = surface.canvas->width(), height = surface.canvas->height();
    if (changed) {
        damage.insert(damage.end(), changed->begin(), changed->end());
        if (partial_repaint_fits(area(damage), width, height)) {
            paint_partial(surface, element, background, *changed);
            return damage;
        }
    }
    paint_full(surface, element, background, false, false);
    return {};
}

FrameOutcome draw_surface(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                          Color background, const std::optional<std::vector<Rect>>& input_region,
                          const FrameHook& frame_hook) {
    if (surface.width == 0 || surface.height == 0) return FrameOutcome::Unchanged;
    const PhysicalSize size = physical_size(surface.width, surface.height, surface.buffer_scale);
    const std::optional<Repaint> repaint = plan_repaint(surface, size.width, size.height);
    if (!repaint) return FrameOutcome::Unchanged;

    if (settings.egl != nullptr && surface.egl_surface) {
        if (repaint->partial)
            return draw_partial_gles(surface, settings, element, background, input_region, *repaint, frame_hook);
        if (!settings.egl->make_current(*surface.egl_surface)) return FrameOutcome::Failed;
        fit_canvas(surface, size.width, size.height, [&] {
            return Canvas::make_gles(settings.egl->gl(), settings.egl->es3(), size.width, size.height);
        });
        paint_surface(surface, *repaint, element, background, settings.debug_layout, false);
        return swap_gles_frame(surface, settings, input_region, {}, frame_hook);
    }

    if (repaint->partial)
        return draw_partial_software(surface, settings, element, background, input_region, *repaint, frame_hook);
    std::optional<platform::ShmBuffer> buffer = take_shm_buffer(surface, size.width, size.height, settings.shm_format);
    if (!buffer) return FrameOutcome::Failed;
    fit_canvas(surface, size.width, size.height, [&] { return Canvas::make_software(size.width, size.height); });
    const std::vector<Rect> damage = paint_surface(surface, *repaint, element, background, settings.debug_layout, true);
    commit_shm_frame(surface, *buffer, damage, settings, input_region, frame_hook);
    return FrameOutcome::Committed;
}

void apply_input_region(wl_surface* surface, wl_compositor* compositor,
                        const std::optional<std::vector<Rect>>& rects, uint32_t scale) {
    if (!rects) {
        wl_surface_set_input_region(surface, nullptr);
        return;
    }
    const auto s = static_cast<float>(std::max(scale, 1u));
    platform::WlPtr<wl_region> region(wl_compositor_create_region(compositor));
    for (const Rect& r : *rects) {
        wl_region_add(region.get(), rounded_logical(r.x, s), rounded_logical(r.y, s), rounded_logical(r.width, s),
                      rounded_logical(r.height, s));
    }
    wl_surface_set_input_region(surface, region.get());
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
    wl_callback_add_listener(callback.get(), &kFrameListener, &app_data);
    app_data.frame_callbacks.push_back({std::move(callback), target});
}

void frame_callback_done(AppData& app_data, wl_callback* callback) {
    auto& callbacks = app_data.frame_callbacks;
    auto it = std::find_if(callbacks.begin(), callbacks.end(), [&](const FrameCallback& entry) {
        return entry.callback.get() == callback;
    });
    if (it == callbacks.end()) return;
    SurfaceTarget target = it->target;
    callbacks.erase(it);
    if (std::optional<OverlayId> id = target.overlay_id()) {
        auto overlay = app_data.overlay_surfaces.find(*id);
        if (overlay != app_data.overlay_surfaces.end()) overlay->second.frame_pending = false;
    } else {
        app_data.main_surface.frame_pending = false;
    }
}

void draw_frame(AppData& app_data) {
    if (!app_data.view_cache) fatal("view cache populated");
    if (!app_data.overlays_cache) fatal("overlays cache populated");

    const Color background = active_palette().bg_page;
    const bool abgr = app_data.shm && app_data.shm->supports(WL_SHM_FORMAT_ABGR8888);
    const FrameSettings settings{
        .compositor = app_data.compositor.get(),
        .egl = app_data.egl.get(),
        .debug_layout = app_data.debug_layout,
        .shm_format = abgr ? WL_SHM_FORMAT_ABGR8888 : WL_SHM_FORMAT_ARGB8888,
        .swap_red_blue = !abgr,
    };
    // A frame that failed keeps its surface dirty, so that the next turn draws it again.
    const auto drawn = [](SurfaceState& surface, FrameOutcome outcome) {
        if (outcome != FrameOutcome::Failed) surface.dirty = false;
    };

    if (SurfaceState& main = app_data.main_surface; ready(main)) {
        drawn(main, draw_surface(main, settings, *app_data.view_cache, background, std::nullopt,
                                 [&](wl_surface* wl) { request_frame_callback(app_data, SurfaceTarget::main(), wl); }));
    }

    const Element background_only = Element::Spacer{.flex = 1};
    for (OutputSurface& output : app_data.output_surfaces) {
        SurfaceState& lock = output.state;
        if (!ready(lock)) continue;
        // Lock surfaces ask for no frame callback, so they never wait for one.
        drawn(lock, draw_surface(lock, settings, background_only, background, std::nullopt, skip_frame_callback));
        lock.frame_pending = false;
    }

    for (const OverlaySpec& overlay : *app_data.overlays_cache) {
        auto it = app_data.overlay_surfaces.find(overlay.id);
        if (it == app_data.overlay_surfaces.end() || !ready(it->second)) continue;
        const SurfaceTarget target = SurfaceTarget::overlay(overlay.id);
        drawn(it->second, draw_surface(it->second, settings, overlay.content, kTransparent, overlay.input_region,
                                       [&](wl_surface* wl) { request_frame_callback(app_data, target, wl); }));
    }
}

}  // namespace tovik
