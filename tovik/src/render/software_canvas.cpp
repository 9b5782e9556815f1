/*
 * Fills and strokes outlines into premultiplied pixels with Anti-Grain Geometry, and gives a
 * canvas its pixels or points it at memory of the caller's. A drawing method turns its shape into
 * a path and its colour into premultiplied bytes; target() writes a deferred clear and hands over
 * the pixels, the clip mask and the box that may change. Curves become line segments that go
 * straight to the rasterizer for a fill, or through a stored path and a stroker for a stroke. The
 * rasterizer and stored path are shared within a thread, so each drawing first empties them.
 */
#include "render/software_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <agg_alpha_mask_u8.h>
#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_amask_adaptor.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>

#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/num.hpp"

namespace tovik {
namespace {

using PixFmt = agg::pixfmt_rgba32_pre;
using Mask = agg::amask_no_clip_gray8;

using MaskAdaptor = agg::pixfmt_amask_adaptor<PixFmt, Mask>;

// AGG's mask adaptor blends a solid run (one cover along a whole span, as along a straight
// edge) at full cover, whatever cover the rasterizer gave it, so that a clipped edge would be
// darker than the same edge unclipped. This one hands the run's cover on to the mask.
class MaskedPixFmt : public MaskAdaptor {
public:
    using MaskAdaptor::MaskAdaptor;

    // Spells the run out as one cover per pixel, which the adaptor then combines with the mask: 3
    // pixels at cover 128 become 128, 128, 128.
    void blend_hline(int x, int y, unsigned len, const color_type& c, agg::cover_type cover) {
        m_covers.assign(len, cover);
        blend_solid_hspan(x, y, len, c, m_covers.data());
    }
    void blend_vline(int x, int y, unsigned len, const color_type& c, agg::cover_type cover) {
        m_covers.assign(len, cover);
        blend_solid_vspan(x, y, len, c, m_covers.data());
    }

private:
    std::vector<agg::cover_type> m_covers;
};

// Clipping in double precision before the conversion to fixed point, so that coordinates far
// outside the canvas never overflow it.
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

// The rasterizer keeps its cell blocks between calls; canvases are drawn on one thread.
struct Raster {
    Rasterizer rasterizer;
    agg::scanline_p8 scanline;  // solid runs inside a fill come as one span
};

// start() and paint() reach the same instance through this, so a second drawing begun between them
// would wipe out the first one's cells.
Raster& raster() {
    thread_local Raster instance;
    return instance;
}

// Calls `draw` with a renderer over the target's pixels, through its mask when it has one.
template <typename Draw>
void with_renderer(render::Target target, Draw&& draw) {
    agg::rendering_buffer buffer(target.pixels, target.width, target.height, static_cast<int>(target.width * 4));
    PixFmt pixels(buffer);
    if (target.mask != nullptr) {
        agg::rendering_buffer mask_buffer(const_cast<uint8_t*>(target.mask), target.width, target.height,
                                          static_cast<int>(target.width));
        // This mask type checks no bounds, so the mask needs one byte for each pixel of the
        // target; the renderer base keeps spans inside the target's width and height.
        Mask mask(mask_buffer);
        MaskedPixFmt masked(pixels, mask);
        // The adaptor's blend methods are not virtual, so the renderer must be typed on
        // MaskedPixFmt itself for the two replacements to be called.
        agg::renderer_base<MaskedPixFmt> renderer(masked);
        draw(renderer);
    } else {
        agg::renderer_base<PixFmt> renderer(pixels);
        draw(renderer);
    }
}

struct Box {
    double left, top, right, bottom;
};

// Flattens cubics into lines. A curve piece whose control points all lie outside `reach` (the
// canvas widened by what a stroke can add) becomes its chord: the two differ only there. The
// depth limit bounds the work for curves that no canvas could show anyway.
template <typename Sink>
class Flattener {
public:
    Flattener(Sink& sink, Box reach) : m_sink(sink), m_reach(reach) {}

    void run(const Path& path) {
        const std::span<const Path::Point> points = path.points();
        size_t at = 0;
        // Where the next cubic starts. Close does not move it back to the start of the contour, so
        // a path that continues after Close has to begin again with a Move.
        Path::Point last{0.0f, 0.0f};
        for (const Path::Verb verb : path.verbs()) {
            switch (verb) {
            case Path::Verb::Move:
                last = points[at++];
                m_sink.move_to(last.x, last.y);
                break;
            case Path::Verb::Line:
                last = points[at++];
                m_sink.line_to(last.x, last.y);
                break;
            case Path::Verb::Cubic:
                cubic(last.x, last.y, points[at].x, points[at].y, points[at + 1].x, points[at + 1].y, points[at + 2].x,
                      points[at + 2].y, MAX_DEPTH);
                last = points[at + 2];
                at += 3;
                break;
            case Path::Verb::Close: m_sink.close(); break;
            }
        }
    }

private:
    static constexpr int MAX_DEPTH = 16;
    // Within a tenth of a pixel of the true curve.
    static constexpr double TOLERANCE = 0.1;

    void cubic(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3, int depth) {
        // A cubic stays within the hull of its four points, so when they all lie beyond one side
        // of the reach, the curve and its chord do too.
        const bool outside = std::max({x0, x1, x2, x3}) < m_reach.left || std::min({x0, x1, x2, x3}) > m_reach.right ||
                             std::max({y0, y1, y2, y3}) < m_reach.top || std::min({y0, y1, y2, y3}) > m_reach.bottom;
        // How far the control points stray from the chord (a bound on the curve's distance).
        const double ux = 3.0 * x1 - 2.0 * x0 - x3, uy = 3.0 * y1 - 2.0 * y0 - y3;
        const double vx = 3.0 * x2 - x0 - 2.0 * x3, vy = 3.0 * y2 - y0 - 2.0 * y3;
        // Compares squares, which saves a root. For points (0,0), (1,d), (2,d), (3,0) the left
        // side is 9d², so d = 0.13 gives 0.152, under the limit of 0.16, and the curve strays
        // 0.75d, about 0.098 pixels.
        const bool flat = std::max(ux * ux, vx * vx) + std::max(uy * uy, vy * vy) <= 16.0 * TOLERANCE * TOLERANCE;
        // Only the end point is sent, as the sink already stands at the start. Sixteen halvings
        // allow at most 65,536 segments for one curve.
        if (depth == 0 || outside || flat) {
            m_sink.line_to(x3, y3);
            return;
        }
        // Halves the curve by repeated midpoints: x values 0, 0, 8, 8 give 0, 4, 8, then 2, 6,
        // then 4. Both halves share that last point, and the first is sent first, so the outline
        // stays connected and in order.
        const double x01 = (x0 + x1) / 2, y01 = (y0 + y1) / 2, x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
        const double x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
        const double xa = (x01 + x12) / 2, ya = (y01 + y12) / 2, xb = (x12 + x23) / 2, yb = (y12 + y23) / 2;
        const double xm = (xa + xb) / 2, ym = (ya + yb) / 2;
        cubic(x0, y0, x01, y01, xa, ya, xm, ym, depth - 1);
        cubic(xm, ym, xb, yb, x23, y23, x3, y3, depth - 1);
    }

    Sink& m_sink;
    Box m_reach;
};

struct RasterizerSink {
    Rasterizer& rasterizer;
    void move_to(double x, double y) { rasterizer.move_to_d(x, y); }
    void line_to(double x, double y) { rasterizer.line_to_d(x, y); }
    void close() { rasterizer.close_polygon(); }
};

// Stores the flattened outline, because the stroker reads its vertices from a path.
struct PathStorageSink {
    agg::path_storage& path;
    void move_to(double x, double y) { path.move_to(x, y); }
    void line_to(double x, double y) { path.line_to(x, y); }
    void close() { path.close_polygon(); }
};

Rasterizer& start(render::Target target) {
    Rasterizer& rasterizer = raster().rasterizer;
    // The whole setup comes before any outline is added: the reset drops the last drawing's cells,
    // and the clip box acts on edges as they arrive.
    rasterizer.reset();
    rasterizer.filling_rule(agg::fill_non_zero);
    rasterizer.clip_box(target.box.x0, target.box.y0, target.box.x1, target.box.y1);
    return rasterizer;
}

void paint(render::Target target, Rasterizer& rasterizer, render::Premultiplied colour) {
    Raster& r = raster();
    const agg::rgba8 solid(colour.red, colour.green, colour.blue, colour.alpha);
    with_renderer(target,
                  [&](auto& renderer) { agg::render_scanlines_aa_solid(rasterizer, r.scanline, renderer, solid); });
}

// The part of the plane whose outline can change pixels the target lets through.
Box reach(render::Target target, double margin) {
    const render::PixelBox& box = target.box;
    return {box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};
}

bool nothing_to_change(render::Target target) noexcept {
    return target.box.x0 >= target.box.x1 || target.box.y0 >= target.box.y1;
}

// NaN fails both comparisons and so counts as outside.
bool unit_interval(float value) noexcept { return value >= 0.0f && value <= 1.0f; }

// The rectangle test shared by fills and strokes: finite edges, no negative size, and a width
// and height that a float can hold.
bool valid_rect(Rect rect) noexcept {
    const float left = rect.x, top = rect.y, right = rect.x + rect.width, bottom = rect.y + rect.height;
    // The far edges are sums and can overflow although both terms are finite, as 3e38 + 3e38 does.
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) return false;
    if (right < left || bottom < top) return false;
    constexpr double largest = std::numeric_limits<float>::max();
    return double{right} - double{left} < largest && double{bottom} - double{top} < largest;
}

bool square(CornerRadii radii) noexcept {
    return radii.top_left <= 0.0f && radii.top_right <= 0.0f && radii.bottom_right <= 0.0f && radii.bottom_left <= 0.0f;
}

// The outline a rounded-rectangle operation draws; none when there is nothing to draw.
std::optional<Path> outline(Rect rect, CornerRadii radii) {
    const float right = rect.x + rect.width, bottom = rect.y + rect.height;
    if (square(radii)) return Path::rectangle(rect.x, rect.y, right, bottom);
    return rounded_rect_path(rect.x, rect.y, right, bottom, radii);
}

}  // namespace

Path Path::rectangle(float left, float top, float right, float bottom) {
    Path path;
    path.move_to(left, top);
    path.line_to(right, top);
    path.line_to(right, bottom);
    path.line_to(left, bottom);
    path.close();
    return path;
}

void Path::move_to(float x, float y) {
    m_verbs.push_back(Verb::Move);
    m_points.push_back({x, y});
}

void Path::line_to(float x, float y) {
    m_verbs.push_back(Verb::Line);
    m_points.push_back({x, y});
}

void Path::cubic_to(float x1, float y1, float x2, float y2, float x, float y) {
    m_verbs.push_back(Verb::Cubic);
    m_points.insert(m_points.end(), {{x1, y1}, {x2, y2}, {x, y}});
}

void Path::close() { m_verbs.push_back(Verb::Close); }

bool Path::has_finite_bounds() const noexcept {
    if (m_points.empty()) return false;
    float left = m_points[0].x, right = left, top = m_points[0].y, bottom = top;
    for (const Point& point : m_points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) return false;
        left = std::min(left, point.x);
        right = std::max(right, point.x);
        top = std::min(top, point.y);
        bottom = std::max(bottom, point.y);
    }
    // Finite points are not enough: x values of -3e38 and 3e38 are 6e38 apart, more than a float
    // holds, and the path is refused.
    return std::isfinite(right - left) && std::isfinite(bottom - top);
}

std::optional<Path> rounded_rect_path(float left, float top, float right, float bottom, CornerRadii radii) {
    constexpr float k = 0.5523f;  // cubic Bézier arcs of a quarter circle
    // Half the shorter side keeps two corners from overlapping on one edge: in a 100 × 20
    // rectangle a radius of 30 becomes 10. A reversed rectangle gets 0, not a negative limit.
    const float most = std::fmax(0.0f, 0.5f * std::fmin(right - left, bottom - top));
    auto clamp = [most](float radius) { return std::fmax(0.0f, std::fmin(radius, most)); };
    const float tl = clamp(radii.top_left), tr = clamp(radii.top_right);
    const float br = clamp(radii.bottom_right), bl = clamp(radii.bottom_left);

    Path path;
    path.move_to(left + tl, top);
    path.line_to(right - tr, top);
    // With right 100, top 0 and radius 10, the arc runs from (90, 0) to (100, 10) with control
    // points (95.523, 0) and (100, 4.477).
    if (tr > 0.0f) path.cubic_to(right - tr + k * tr, top, right, top + tr - k * tr, right, top + tr);
    path.line_to(right, bottom - br);
    if (br > 0.0f) path.cubic_to(right, bottom - br + k * br, right - br + k * br, bottom, right - br, bottom);
    path.line_to(left + bl, bottom);
    if (bl > 0.0f) path.cubic_to(left + bl - k * bl, bottom, left, bottom - bl + k * bl, left, bottom - bl);
    path.line_to(left, top + tl);
    if (tl > 0.0f) path.cubic_to(left, top + tl - k * tl, left + tl - k * tl, top, left + tl, top);
    path.close();
    if (!path.has_finite_bounds()) return std::nullopt;
    return path;
}

SoftwareCanvas::SoftwareCanvas(CanvasFields fields) : CanvasBase(std::move(fields)) {
    invariant(valid_size(m_fields.width, m_fields.height), "pixmap");
    // Widened to size_t before multiplying, since 40000 × 30000 × 4 bytes no longer fits 32 bits.
    m_storage.assign(size_t{m_fields.width} * m_fields.height * 4, 0);
    // The view is taken after the assignment, which may move the storage. Moving the canvas hands
    // over the same heap block, so the view stays valid.
    m_pixels = m_storage;
}

SoftwareCanvas::SoftwareCanvas(CanvasFields fields, std::span<uint8_t> pixels) : CanvasBase(std::move(fields)) {
    draw_into(pixels, m_fields.width, m_fields.height);
}

SoftwareCanvas::SoftwareCanvas(uint32_t width, uint32_t height) : SoftwareCanvas(CanvasFields::make(width, height)) {}

SoftwareCanvas SoftwareCanvas::drawing_into(std::span<uint8_t> pixels, uint32_t width, uint32_t height) {
    return SoftwareCanvas(CanvasFields::make(width, height), pixels);
}

SoftwareCanvas SoftwareCanvas::new_offscreen(const SoftwareCanvas& parent, uint32_t width, uint32_t height) {
    return SoftwareCanvas(parent.m_fields.offscreen(width, height));
}

void SoftwareCanvas::resize(uint32_t width, uint32_t height) {
    invariant(valid_size(width, height), "pixmap");
    m_storage.assign(size_t{width} * height * 4, 0);
    m_pixels = m_storage;
    // The new pixels are already transparent; a clear still waiting from before would colour them
    // at the next use.
    m_pending_clear.reset();
    m_fields.width = width;
    m_fields.height = height;
    m_clip.resize(width, height);
}

void SoftwareCanvas::draw_into(std::span<uint8_t> pixels, uint32_t width, uint32_t height) {
    invariant(valid_size(width, height) && pixels.size() == size_t{width} * height * 4, "pixmap");
    m_storage = {};
    m_pixels = pixels;
    // A waiting clear was meant for the previous pixels and must not overwrite what the new memory
    // holds.
    m_pending_clear.reset();
    if (width != m_fields.width || height != m_fields.height) {
        m_fields.width = width;
        m_fields.height = height;
        m_clip.resize(width, height);
    }
}

render::PixelBox SoftwareCanvas::drawable_box() const noexcept {
    return m_clip.active() ? m_clip.bounds() : render::PixelBox{0, 0, width(), height()};
}

render::Target SoftwareCanvas::target() noexcept {
    // Must come before the drawing, or the deferred clear would later cover the shape.
    settle_clear();
    return {m_pixels.data(), width(), height(), m_clip.mask(), drawable_box()};
}

void SoftwareCanvas::fill(const Path& path, Color paint) {
    render::fill_path(target(), path, render::premultiply(paint));
}

void SoftwareCanvas::stroke(const Path& path, Color paint, float line_width) {
    render::stroke_path(target(), path, render::premultiply(paint), line_width);
}

void SoftwareCanvas::fill_rounded_rect(Rect rect, Color colour, CornerRadii radii) {
    const float w = static_cast<float>(width()), h = static_cast<float>(height());
    // Rejects rectangles wholly off the canvas before a path is built. NaN makes these comparisons
    // false and is caught by valid_rect instead.
    if (rect.x > w || rect.x + rect.width < 0.0f || rect.y > h || rect.y + rect.height < 0.0f) return;
    if (!valid_rect(rect)) return;
    if (const std::optional<Path> path = outline(rect, radii))
        fill(*path, render::paint_color(colour, m_fields.opacity));
}

void SoftwareCanvas::stroke_rounded_rect(Rect rect, Color colour, CornerRadii radii, float line_width) {
    // There is no test against the canvas here, because the line reaches outside the rectangle:
    // one that ends at x = -1 with a 4 px line still touches x = 1.
    if (!valid_rect(rect)) return;
    if (const std::optional<Path> path = outline(rect, radii))
        stroke(*path, render::paint_color(colour, m_fields.opacity), line_width);
}

void SoftwareCanvas::draw_line(Color colour, float x0, float y0, float x1, float y1, float line_width) {
    Path path;
    path.move_to(x0, y0);
    // Left open, so the stroker caps both ends: from (10, 5) to (20, 5) at width 2 it covers x 10
    // to 20 and y 4 to 6.
    path.line_to(x1, y1);
    if (!path.has_finite_bounds()) return;
    stroke(path, render::paint_color(colour, m_fields.opacity), line_width);
}

}  // namespace tovik

namespace tovik::render {

Color paint_color(Color colour, float opacity) noexcept {
    const Color paint{colour.red, colour.green, colour.blue, colour.alpha * opacity};
    // The alpha tested is the product, so an alpha of 2 at opacity 0.5 passes as 1.
    if (unit_interval(paint.red) && unit_interval(paint.green) && unit_interval(paint.blue) &&
        unit_interval(paint.alpha))
        return paint;
    return Color{0.0f, 0.0f, 0.0f, 1.0f};
}

Premultiplied premultiply(Color colour) noexcept {
    auto byte = [](float value) { return saturating_cast<uint8_t>(value * 255.0f + 0.5f); };
    const float a = colour.alpha;
    // Pure red at alpha 0.5 gives 128 for both red and alpha. Colour and alpha round the same way,
    // so no colour byte exceeds the alpha, as premultiplied blending expects.
    return {byte(colour.red * a), byte(colour.green * a), byte(colour.blue * a), byte(a)};
}

void fill_path(Target target, const Path& path, Premultiplied colour) {
    if (colour.alpha == 0 || nothing_to_change(target) || !path.has_finite_bounds()) return;
    Rasterizer& rasterizer = start(target);
    RasterizerSink sink{rasterizer};
    Flattener(sink, reach(target, 1.0)).run(path);
    paint(target, rasterizer, colour);
}

void stroke_path(Target target, const Path& path, Premultiplied colour, float line_width) {
    // A line of no width, or of no finite width, covers nothing.
    if (colour.alpha == 0 || nothing_to_change(target) || !(line_width > 0.0f) || !std::isfinite(line_width) ||
        !path.has_finite_bounds())
        return;
    thread_local agg::path_storage flat;
    // Without this the outlines of earlier strokes on this thread would be drawn again.
    flat.remove_all();
    PathStorageSink sink{flat};
    // A miter (limit 4) reaches at most twice the line width beyond the outline.
    Flattener(sink, reach(target, 2.0 * line_width + 1.0)).run(path);
    // Reads `flat` only when add_path pulls vertices through it, so `flat` must stay unchanged
    // until then.
    agg::conv_stroke<agg::path_storage> stroke(flat);
    stroke.width(line_width);
    stroke.line_cap(agg::butt_cap);
    stroke.line_join(agg::miter_join_revert);  // a bevel beyond the limit
    // Counted in half line widths: a 3 px line has miter tips at most 6 px from the corner, within
    // the margin of 7 used above.
    stroke.miter_limit(4.0);
    Rasterizer& rasterizer = start(target);
    rasterizer.add_path(stroke);
    paint(target, rasterizer, colour);
}

}  // namespace tovik::render
