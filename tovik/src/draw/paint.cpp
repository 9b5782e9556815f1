/*
 * Turns theme paints and surface styles into calls the current back end can carry out, and works
 * out the clips that confine a painter to a rectangle. Gradients and shadows go straight to the
 * OpenGL ES canvas when there is one; otherwise fills fall back to one flat colour and shadows are
 * skipped. `narrowed_clip` gives the clip to set before confined drawing, and `restore_clip` puts
 * back the list read before it was set.
 */
#include "draw/paint.hpp"

#include <cmath>

#include "gles_render/gles_canvas.hpp"

namespace tovik {

Color solid_color(const Paint& paint) noexcept {
    struct Visitor {
        Color operator()(const Paint::Solid& solid) const { return solid.color; }
        Color operator()(const Paint::Linear& linear) const { return first(linear.stops); }
        Color operator()(const Paint::Radial& radial) const { return first(radial.stops); }
        // The first stop in list order; the check keeps an empty list from being indexed.
        static Color first(const std::vector<ColorStop>& stops) { return stops.empty() ? Color{} : stops[0].color; }
    };
    return std::visit(Visitor{}, paint.kind);
}

void fill_rect_paint(Canvas& canvas, Rect rect, const Paint& paint, CornerRadii radii) {
    if (GlesCanvas* gles = canvas.gles()) {
        // A solid paint matches neither gradient and goes on to the common fill below.
        if (const auto* linear = std::get_if<Paint::Linear>(&paint.kind)) return gles->fill_linear_gradient(rect, *linear, radii);
        if (const auto* radial = std::get_if<Paint::Radial>(&paint.kind)) return gles->fill_radial_gradient(rect, *radial, radii);
    }
    canvas.fill_rounded_rect(rect, solid_color(paint), radii);
}

void fill_rounded_paint(Canvas& canvas, Rect rect, const Paint& paint, float radius) {
    fill_rect_paint(canvas, rect, paint, CornerRadii::all(radius));
}

void draw_outer_shadows(Canvas& canvas, const ResolvedSurface& style, Rect rect, CornerRadii radii) {
    // Outer shadows come from the resolved list, while the inset ones are read from the style
    // itself.
    if (GlesCanvas* gles = canvas.gles())
        for (const Shadow& shadow : style.resolved_shadows) gles->draw_outer_shadow(rect, shadow, radii);
}

void draw_inset_shadows(Canvas& canvas, const ResolvedSurface& style, Rect rect, CornerRadii radii,
                        bool downward_only) {
    if (GlesCanvas* gles = canvas.gles())
        for (const Shadow& shadow : style.style.inset_shadows)
            if (!downward_only || shadow.offset[1] >= 0.0f) gles->draw_inset_shadow(rect, shadow, radii);
}

void paint_surface_style(Canvas& canvas, const ResolvedSurface& style, Rect rect, CornerRadii radii) {
    // The order is the layering: the fill covers the part of the outer shadows that lies under it,
    // and inset shadows must come after the fill or it would hide them.
    draw_outer_shadows(canvas, style, rect, radii);
    fill_rect_paint(canvas, rect, style.style.fill, radii);
    draw_inset_shadows(canvas, style, rect, radii, false);
}

std::vector<Rect> intersect_rects(std::span<const Rect> clips, Rect rect) {
    // An empty input means no clip, whereas an empty result means nothing is visible, so callers
    // must not pass a result back in as `clips`.
    if (clips.empty()) return {rect};
    std::vector<Rect> out;
    // With clips {0, 0, 50, 50} and {200, 0, 10, 10}, the rectangle {25, 25, 100, 100} gives just
    // {25, 25, 25, 25}. Clips that overlap can give results that overlap.
    for (const Rect& clip : clips)
        if (const Rect r = intersection(clip, rect); has_area(r)) out.push_back(r);
    return out;
}

std::vector<Rect> narrowed_clip(const Canvas& canvas, Rect rect) {
    const Rect within =
        intersection(rect, {0.0f, 0.0f, static_cast<float>(canvas.width()), static_cast<float>(canvas.height())});
    // Must come before the clip in force is looked at: with no clip, `intersect_rects` would
    // return this rectangle without area as if it could show.
    if (!has_area(within)) return {};
    return intersect_rects(canvas.clip_rects(), within);
}

void restore_clip(Canvas& canvas, std::span<const Rect> clip) {
    // Here an empty list says that no clip was in force, the opposite of an empty list from
    // `narrowed_clip`.
    if (clip.empty())
        canvas.clear_clip();
    else
        canvas.set_clip_rects(clip);
}

}  // namespace tovik
