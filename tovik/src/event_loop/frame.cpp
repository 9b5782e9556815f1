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
constexpr Color kDebugOutline{1.0f, 0.0f, 0.0f, 1.0f};
constexpr float kDebugOutlineWidth = 1.5f;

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
PaintContext paint_content(SurfaceState& surface, Canvas& canvas, const Element& element, const FramePaint& paint,
                           bool debug_layout) {
    const ThemeSnapshot& theme = paint.theme;
    const float scale = effective_scale(surface);
    surface.close_box = draw_title_bar(canvas, surface.title, canvas.width(),
                                       surface.title_bar_height * scale, scale);
    PaintContext context = begin_paint_pass(surface.paint, theme, surface.current_states(), surface.input.edits);
    draw_layout_tree(element, canvas, content_rect(surface, canvas), context, 0);
    if (debug_layout) {
        for (const WidgetRecord& record : context.records)
            canvas.stroke_rounded_rect(record.bounds, kDebugOutline, {}, kDebugOutlineWidth);
    }
    // Over the tree, under the banner; a menu whose edit lost the focus is closed.
    if (const std::optional<ContextMenuState>& menu = surface.context_menu; menu && surface.input.focus == menu->widget)
        draw_context_menu(canvas, *menu, theme.palette(), *paint.language);
    draw_fallback_banner(canvas, theme, canvas.width(), scale);
    return context;
}

void finish_pass(SurfaceState& surface, PaintContext&& context) {
    // A GLES canvas draws into a framebuffer of its own: one copy puts the frame on the window.
    if (GlesCanvas* gles = surface.target.canvas->gles()) gles->present();
    end_paint_pass(surface.paint, std::move(context));
    surface.redraw.pass_finished();
}

std::vector<Rect> paint_full(SurfaceState& surface, const Element& element, Color background,
                             const FramePaint& paint, bool debug_layout, bool buffer_damage_wanted) {
    Canvas& canvas = *surface.target.canvas;
    canvas.clear_clip();
    canvas.clear(background.alpha > 0.0f ? background : kTransparent);
    PaintContext context = paint_content(surface, canvas, element, paint, debug_layout);
    std::vector<Rect> damage;
    if (buffer_damage_wanted) {
        damage = buffer_damage(surface.paint, surface.redraw.full_repaint, surface.current_states(), context.records,
                               context.a11y_items, context.looks, canvas.width(), canvas.height());
    }
    finish_pass(surface, std::move(context));
    return damage;
}

// One partial pass over `damage`. Returns the snapped extents of the widgets the pass changed
// although they lie outside the damage (a rebuilt view), or none when the layout is a new one.
std::optional<std::vector<Rect>> paint_partial(SurfaceState& surface, const Element& element, Color background,
                                               const FramePaint& paint, std::span<const Rect> damage) {
    Canvas& canvas = *surface.target.canvas;
    canvas.set_clip_rects(damage);
    // Transparent first, so that a translucent background is not laid over the old pixels again.
    // The clip is what the canvas repaints: the rectangles, or a GLES canvas's box around them.
    canvas.clear_rects(canvas.clip_rects());
    if (background.alpha > 0.0f) canvas.clear(background);
    PaintContext context = paint_content(surface, canvas, element, paint, false);
    canvas.clear_clip();

    std::optional<std::vector<Rect>> changed = changed_extents(surface.paint, context.records, context.a11y_items, context.looks);
    if (changed) {
        for (Rect& r : *changed) r = snap_to_pixels(r, canvas.width(), canvas.height());
        std::erase_if(*changed, [](Rect r) { return !has_area(r); });
    }
    finish_pass(surface, std::move(context));
    return changed;
}

// An OpenGL ES canvas of width × height at the surface's scale: made with the theme's fonts when
// there is none, resized when its size differs.
void fit_gles_canvas(SurfaceState& surface, EglContext& egl, uint32_t width, uint32_t height) {
    if (!surface.target.canvas) {
        surface.target.canvas.emplace(Canvas::make_gles(egl.gl(), egl.es3(), width, height));
        surface.target.canvas->set_scale(effective_scale(surface));
        if (auto fonts = active_theme_fonts()) surface.target.canvas->set_theme_fonts(std::move(fonts));
    } else if (surface.target.canvas->width() != width || surface.target.canvas->height() != height) {
        surface.target.canvas->resize(width, height);
        surface.target.canvas->set_scale(effective_scale(surface));
    }
    surface.target.canvas->set_text_scale(text_scale());
}

int32_t rounded_logical(float v, float scale) noexcept { return saturating_cast<int32_t>(std::round(v / scale)); }

}  // namespace

std::optional<Repaint> plan_repaint(const SurfaceState& surface, uint32_t width, uint32_t height) {
    const bool partial_possible = surface.target.canvas && surface.target.canvas->width() == width &&
                                  surface.target.canvas->height() == height && !surface.redraw.full_repaint &&
                                  !surface.paint.records.empty();
    if (!partial_possible) return Repaint{};
    std::vector<Rect> damage = partial_damage(surface.paint, surface.current_states(), width, height);
    if (damage.empty()) return std::nullopt;
    if (!partial_repaint_fits(area(damage), width, height)) return Repaint{};
    return Repaint{.partial = true, .damage = std::move(damage)};
}

std::vector<Rect> paint_surface(SurfaceState& surface, const Repaint& repaint, const Element& element,
                                Color background, const FramePaint& paint, bool buffer_damage) {
    if (!repaint.partial) return paint_full(surface, element, background, paint, paint.debug_layout, buffer_damage);

    std::vector<Rect> damage = repaint.damage;
    const std::optional<std::vector<Rect>> changed = paint_partial(surface, element, background, paint, damage);
    if (changed && changed->empty()) return damage;
    // The view was rebuilt and changed more than the damage held: repaint what changed as well,
    // or everything when that is too much or the layout is a new one.
    const uint32_t width = surface.target.canvas->width(), height = surface.target.canvas->height();
    if (changed) {
        damage.insert(damage.end(), changed->begin(), changed->end());
        if (partial_repaint_fits(area(damage), width, height)) {
            paint_partial(surface, element, background, paint, *changed);
            return damage;
        }
    }
    paint_full(surface, element, background, paint, false, false);
    return {};
}

FrameOutcome draw_surface(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                          Color background, const std::optional<std::vector<Rect>>& input_region,
                          const FrameHook& frame_hook) {
    if (surface.width == 0 || surface.height == 0) return FrameOutcome::Unchanged;
    const PhysicalSize size = physical_size(surface.width, surface.height, surface.buffer_scale);
    const std::optional<Repaint> repaint = plan_repaint(surface, size.width, size.height);
    if (!repaint) return FrameOutcome::Unchanged;

    if (settings.egl != nullptr && surface.target.egl_surface) {
        if (repaint->partial)
            return draw_partial_gles(surface, settings, element, background, input_region, *repaint, frame_hook);
        if (!settings.egl->make_current(*surface.target.egl_surface)) return FrameOutcome::Failed;
        fit_gles_canvas(surface, *settings.egl, size.width, size.height);
        paint_surface(surface, *repaint, element, background, settings.paint, false);
        return swap_gles_frame(surface, settings, input_region, {}, frame_hook);
    }

    return draw_software_frame(surface, settings, element, background, input_region, *repaint, size.width,
                               size.height, frame_hook);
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
        auto overlay = app_data.surfaces.overlays.find(*id);
        if (overlay != app_data.surfaces.overlays.end()) overlay->second.redraw.frame_released();
    } else {
        app_data.surfaces.main.redraw.frame_released();
    }
}

void draw_frame(AppData& app_data) {
    invariant(app_data.cache.view.has_value(), "view cache populated");
    invariant(app_data.cache.overlays.has_value(), "overlays cache populated");

    const bool abgr = app_data.globals.shm && app_data.globals.shm->supports(WL_SHM_FORMAT_ABGR8888);
    const FrameSettings settings{
        .compositor = app_data.globals.compositor.get(),
        .egl = app_data.egl.get(),
        .shm_format = abgr ? WL_SHM_FORMAT_ABGR8888 : WL_SHM_FORMAT_ARGB8888,
        .swap_red_blue = !abgr,
        .paint = {.theme = ThemeSnapshot::current(),
                  .debug_layout = app_data.debug_layout,
                  .language = current_language()},
    };
    const Color background = settings.paint.theme.palette().bg_page;
    // A frame that failed keeps its surface dirty, so that the next turn draws it again.
    const auto drawn = [](SurfaceState& surface, FrameOutcome outcome) {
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
        auto it = app_data.surfaces.overlays.find(overlay.id);
        if (it == app_data.surfaces.overlays.end() || !it->second.redraw.ready()) continue;
        const SurfaceTarget target = SurfaceTarget::overlay(overlay.id);
        drawn(it->second, draw_surface(it->second, settings, overlay.content, kTransparent, overlay.input_region,
                                       [&](wl_surface* wl) { request_frame_callback(app_data, target, wl); }));
    }
    schedule_buffer_trim(app_data);
}

}  // namespace tovik
