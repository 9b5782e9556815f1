#pragma once
// The fills and clips the painters share: theme paints and surface styles on either canvas, and
// drawing confined to a rectangle within the clip already in force.
//
// The software canvas draws no gradients and no shadows: a gradient fills with its first colour
// (transparent black without stops) and a surface style with its fill alone. The GLES canvas
// draws both.

#include <span>
#include <vector>

#include "canvas.hpp"
#include "theme/active.hpp"
#include "theme/schema/schema.hpp"

namespace tovik {

void fill_rect_paint(Canvas& canvas, Rect rect, const Paint& paint, CornerRadii radii);
void fill_rounded_paint(Canvas& canvas, Rect rect, const Paint& paint, float radius);

// The colour a canvas without gradients fills a paint with.
Color solid_color(const Paint& paint) noexcept;

// A surface style (a theme surface token) over `rect`: its outer shadows, its fill, its inset
// shadows.
void paint_surface_style(Canvas& canvas, const ResolvedSurface& style, Rect rect, CornerRadii radii);

// A surface style's shadows alone, in list order (GLES canvas only). `downward_only` keeps the
// inset shadows whose vertical offset is 0 or more: those of a filled part.
void draw_outer_shadows(Canvas& canvas, const ResolvedSurface& style, Rect rect, CornerRadii radii);
void draw_inset_shadows(Canvas& canvas, const ResolvedSurface& style, Rect rect, CornerRadii radii,
                        bool downward_only);

// The intersections of `rect` with each clip rectangle that have an area, in list order; `rect`
// itself for an empty list.
std::vector<Rect> intersect_rects(std::span<const Rect> clips, Rect rect);

// The clip that confines drawing to `rect`: `rect` cut to the canvas and to the clip in force.
// Empty when nothing inside `rect` can show. (Setting an empty clip list, or one that misses the
// canvas, would leave the canvas unclipped instead.)
std::vector<Rect> narrowed_clip(const Canvas& canvas, Rect rect);

// Puts back a clip that `Canvas::clip_rects` gave: the list, or no clip for an empty one.
void restore_clip(Canvas& canvas, std::span<const Rect> clip);

// Draws with the clip narrowed to `rect`, then puts the clip in force back; draws nothing when
// nothing inside `rect` can show.
template <typename Draw>
void draw_clipped(Canvas& canvas, Rect rect, Draw&& draw) {
    const std::vector<Rect> clip = narrowed_clip(canvas, rect);
    if (clip.empty()) return;
    const std::vector<Rect> previous = canvas.clip_rects();
    canvas.set_clip_rects(clip);
    draw();
    restore_clip(canvas, previous);
}

}  // namespace tovik
