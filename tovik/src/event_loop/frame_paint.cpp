#include "event_loop/frame_paint.hpp"

#include <algorithm>
#include <cmath>

#include "canvas.hpp"
#include "draw/decorations.hpp"
#include "event_loop/damage.hpp"
#include "layout/walk.hpp"
#include "platform/num.hpp"
#include "platform/wayland/proxy.hpp"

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
    PaintContext context = begin_paint_pass(surface.paint, theme, surface.current_states(), surface.input.edits,
                                            paint.preedit_surface == &surface ? paint.preedit : nullptr);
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
    end_paint_pass(surface.paint, std::move(context));
    settle_edit_buffers(surface.input.edits, surface.paint.records);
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
    // Transparent first, so that a translucent background is not laid over the old pixels again;
    // an opaque one replaces them itself. The clip is what the canvas repaints: the rectangles,
    // or a GLES canvas's box around them.
    if (background.alpha < 1.0f) canvas.clear_rects(canvas.clip_rects());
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

int32_t rounded_logical(float v, float scale) noexcept { return saturating_cast<int32_t>(std::round(v / scale)); }

}  // namespace

std::optional<Repaint> plan_repaint(const SurfaceState& surface, uint32_t width, uint32_t height) {
    // A full repaint is asked for until a pass ends: a surface with a canvas and none asked for
    // holds its last frame, widgets or none.
    const bool partial_possible = surface.target.canvas && surface.target.canvas->width() == width &&
                                  surface.target.canvas->height() == height && !surface.redraw.full_repaint;
    if (!partial_possible) return Repaint{};
    std::vector<Rect> damage =
        partial_damage(surface.paint, surface.current_states(), surface.redraw.focus_shown, width, height);
    if (surface.redraw.rebuilt) {
        const std::vector<Rect> rebuilt =
            rebuilt_damage(surface.paint, surface.current_states(), surface.input.edits, width, height);
        // A pass finds what the rebuild changed only while it repaints something: with nothing
        // to start from, the whole surface is repainted, unless the views built draw as before.
        if (rebuilt.empty() && surface.redraw.views != RedrawFlags::Views::Alike) return Repaint{};
        drop_covered(damage, rebuilt);
        damage.insert(damage.end(), rebuilt.begin(), rebuilt.end());
    }
    if (damage.empty()) return std::nullopt;
    if (!partial_repaint_fits(area(damage), width, height)) return Repaint{};
    return Repaint{.partial = true, .damage = std::move(damage)};
}

std::vector<Rect> paint_surface(SurfaceState& surface, const Repaint& repaint, const Element& element,
                                Color background, const FramePaint& paint, bool buffer_damage) {
    if (!repaint.partial) return paint_full(surface, element, background, paint, paint.debug_layout, buffer_damage);

    std::vector<Rect> damage = repaint.damage;
    std::optional<std::vector<Rect>> changed = paint_partial(surface, element, background, paint, damage);
    // What lies inside the damage was repainted from the rebuilt view already.
    if (changed) {
        drop_covered(*changed, damage);
        drop_inner(*changed);
    }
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

}  // namespace tovik
