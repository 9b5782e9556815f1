#include "draw/paint.hpp"

#include <cmath>

#include "gles_render/setup.hpp"

namespace tovik {
namespace {

bool any_nan(Rect r) noexcept {
    return std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.width) || std::isnan(r.height);
}

// The overlap of two rectangles; its width or height is 0 or less when they do not meet, and a
// rectangle with a NaN meets nothing.
Rect overlap(Rect a, Rect b) noexcept {
    if (any_nan(a) || any_nan(b)) return {};
    const float x0 = std::fmax(a.x, b.x), y0 = std::fmax(a.y, b.y);
    const float x1 = std::fmin(a.x + a.width, b.x + b.width), y1 = std::fmin(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool has_area(Rect r) noexcept { return r.width > 0.0f && r.height > 0.0f; }

}  // namespace

Color solid_color(const Paint& paint) noexcept {
    struct Visitor {
        Color operator()(const Paint::Solid& solid) const { return solid.color; }
        Color operator()(const Paint::Linear& linear) const { return first(linear.stops); }
        Color operator()(const Paint::Radial& radial) const { return first(radial.stops); }
        static Color first(const std::vector<ColorStop>& stops) { return stops.empty() ? Color{} : stops[0].color; }
    };
    return std::visit(Visitor{}, paint.kind);
}

void fill_rect_paint(Canvas& canvas, Rect rect, const Paint& paint, CornerRadii radii) {
    if (GlesCanvas* gles = canvas.gles()) {
        if (const auto* linear = std::get_if<Paint::Linear>(&paint.kind)) return gles->fill_linear_gradient(rect, *linear, radii);
        if (const auto* radial = std::get_if<Paint::Radial>(&paint.kind)) return gles->fill_radial_gradient(rect, *radial, radii);
    }
    canvas.fill_rounded_rect(rect, solid_color(paint), radii);
}

void fill_rounded_paint(Canvas& canvas, Rect rect, const Paint& paint, float radius) {
    fill_rect_paint(canvas, rect, paint, CornerRadii::all(radius));
}

void draw_outer_shadows(Canvas& canvas, const ResolvedSurface& surface, Rect rect, CornerRadii radii) {
    if (GlesCanvas* gles = canvas.gles())
        for (const Shadow& shadow : surface.resolved_shadows) gles->draw_outer_shadow(rect, shadow, radii);
}

void draw_inset_shadows(Canvas& canvas, const ResolvedSurface& surface, Rect rect, CornerRadii radii,
                        bool downward_only) {
    if (GlesCanvas* gles = canvas.gles())
        for (const Shadow& shadow : surface.style.inset_shadows)
            if (!downward_only || shadow.offset[1] >= 0.0f) gles->draw_inset_shadow(rect, shadow, radii);
}

void paint_surface(Canvas& canvas, const ResolvedSurface& surface, Rect rect, CornerRadii radii) {
    draw_outer_shadows(canvas, surface, rect, radii);
    fill_rect_paint(canvas, rect, surface.style.fill, radii);
    draw_inset_shadows(canvas, surface, rect, radii, false);
}

std::vector<Rect> intersect_rects(std::span<const Rect> clips, Rect rect) {
    if (clips.empty()) return {rect};
    std::vector<Rect> out;
    for (const Rect& clip : clips)
        if (const Rect r = overlap(clip, rect); has_area(r)) out.push_back(r);
    return out;
}

std::vector<Rect> narrowed_clip(const Canvas& canvas, Rect rect) {
    const Rect within =
        overlap(rect, {0.0f, 0.0f, static_cast<float>(canvas.width()), static_cast<float>(canvas.height())});
    if (!has_area(within)) return {};
    return intersect_rects(canvas.clip_rects(), within);
}

void restore_clip(Canvas& canvas, std::span<const Rect> clip) {
    if (clip.empty())
        canvas.clear_clip();
    else
        canvas.set_clip_rects(clip);
}

}  // namespace tovik
