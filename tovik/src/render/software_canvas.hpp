#pragma once
// The software canvas: drawing on the CPU into premultiplied RGBA8 pixels in memory, for every
// surface without an EGL window surface. A surface's canvas draws straight into the
// shared-memory buffer of each frame (draw_into); layers and tests draw into pixels of their own.
//
// Fills and strokes go through Anti-Grain Geometry (anti-aliased, nonzero rule, source-over of
// premultiplied colour, through the clip mask); text blends the glyph cache's coverage itself;
// pictures and layers, which always land on whole pixels, are composited row by row.
//
// No operation reports an error: drawing that cannot happen (nothing visible, a rectangle or
// path that is not finite, a picture whose bytes do not match its size) is skipped, with a
// warning for the picture only. A colour with a component that is not a number from 0 to 1
// draws opaque black.
//
// The methods live in four files: software_canvas.cpp (making, resizing, fills, strokes and
// lines), clip.cpp (the clip and clearing), text.cpp (draw_text) and image.cpp (pictures, layers,
// swapping red and blue, and copying the pixels out).

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fwd.hpp"
#include "render/canvas_base.hpp"
#include "render/clip.hpp"
#include "render/render.hpp"
#include "system_fonts.hpp"
#include "text_shaping.hpp"
#include "theme/schema/color.hpp"

namespace tovik {

// An outline of straight lines and cubic curves, in canvas pixels.
class Path {
public:
    enum class Verb : uint8_t { Move, Line, Cubic, Close };
    struct Point {
        float x, y;
    };

    // A closed rectangle, clockwise from the top-left corner.
    static Path rectangle(float left, float top, float right, float bottom);

    void move_to(float x, float y);
    void line_to(float x, float y);
    void cubic_to(float x1, float y1, float x2, float y2, float x, float y);
    void close();

    std::span<const Verb> verbs() const noexcept { return m_verbs; }
    // One point per Move and Line, three per Cubic (two control points, then the end).
    std::span<const Point> points() const noexcept { return m_points; }
    // Whether every point is finite and so are the width and height of their bounds.
    bool has_finite_bounds() const noexcept;

private:
    std::vector<Verb> m_verbs;
    std::vector<Point> m_points;
};

// The closed outline, clockwise from the top edge, of a rectangle with rounded corners: each
// radius held between 0 and half the shorter side, each corner a cubic arc. None when the
// bounds are not finite.
std::optional<Path> rounded_rect_path(float left, float top, float right, float bottom, CornerRadii radii);

namespace render {
struct Target;
struct Premultiplied {
    uint8_t red, green, blue, alpha;
};
}  // namespace render

class SoftwareCanvas : public CanvasBase {
public:
    // The widest canvas: one row of 4 × width bytes fits a signed 32-bit integer.
    static constexpr uint32_t MAX_WIDTH = 536'870'911;
    static constexpr bool valid_size(uint32_t width, uint32_t height) noexcept {
        return width != 0 && height != 0 && width <= MAX_WIDTH;
    }

    // Transparent pixels, scale and opacity 1, no clip, the process's primary font. Stops the
    // program with "pixmap" when the size is not valid_size.
    SoftwareCanvas(uint32_t width, uint32_t height);
    // Drawing into `pixels` from the start (see draw_into): a canvas that needs no memory of its
    // own, with the fields of the constructor above.
    static SoftwareCanvas drawing_into(std::span<uint8_t> pixels, uint32_t width, uint32_t height);
    // A layer for `parent`: its fonts, scale, opacity, UI factor and text scale, its viewport as
    // the override, an empty glyph cache and no clip.
    static SoftwareCanvas new_offscreen(const SoftwareCanvas& parent, uint32_t width, uint32_t height);

    // Whole frames of pixels: moved, never copied.
    SoftwareCanvas(SoftwareCanvas&&) noexcept = default;
    SoftwareCanvas& operator=(SoftwareCanvas&&) noexcept = default;
    SoftwareCanvas(const SoftwareCanvas&) = delete;
    SoftwareCanvas& operator=(const SoftwareCanvas&) = delete;

    // New transparent pixels of that size (the same stop as the constructor). The fields, fonts,
    // glyph cache and clip rectangles stay; the clip mask is rebuilt for the new size.
    void resize(uint32_t width, uint32_t height);
    // From now on the canvas draws into `pixels`, memory of width × height × 4 bytes that the
    // caller keeps alive while it draws (a shared-memory buffer, which then needs no copy), and
    // takes that size as resize does, but keeps the pixels as they are; its own pixels go. A
    // later resize gives it pixels of its own again. Stops the program with "pixmap" for a size
    // that is not valid_size or does not match the bytes.
    void draw_into(std::span<uint8_t> pixels, uint32_t width, uint32_t height);
    // Swaps red and blue once in every pixel of the union of the rectangles (whole pixels; an
    // empty list is the whole canvas): turns what was drawn there into a wl_shm ARGB8888 buffer's
    // byte order.
    void swap_red_blue(std::span<const Rect> rects) noexcept;

    // Clips to the union of the rectangles (see render::ClipMask); an empty list, or one whose
    // rectangles all miss the canvas, removes the clip.
    void set_clip_rects(std::span<const Rect> rects);
    // The rectangles as given while a clip is set, else empty.
    std::vector<Rect> clip_rects() const;
    void clear_clip() noexcept;

    // Makes the pixels of each rectangle transparent, ignoring the clip: from the start
    // truncated toward zero to the end rounded up, within the canvas.
    void clear_rects(std::span<const Rect> rects) noexcept;
    // Every pixel becomes the colour; with a clip, the colour is drawn over the pixels inside it.
    // The canvas opacity does not apply. Without a clip the pixels are written when they are
    // next used, and not at all when an opaque picture covering the canvas comes first.
    void clear(Color colour);

    // The colour's alpha is multiplied by the canvas opacity. All radii 0 or less: a plain
    // rectangle. Nothing for a rectangle that is not finite or has a negative size.
    void fill_rounded_rect(Rect rect, Color colour, CornerRadii radii);
    // Centred on the outline: half the line lies outside. Miter joins (limit 4), butt caps; a
    // line width that is not above 0, or not finite, draws nothing.
    void stroke_rounded_rect(Rect rect, Color colour, CornerRadii radii, float line_width);
    void draw_line(Color colour, float x0, float y0, float x1, float y1, float line_width);

    // One line of text from the pen at x on the baseline y (canvas pixels), at size × scale, in
    // `font` instead of the primary font when given. A line outside the canvas's vertical band,
    // or outside every clip rectangle, is rejected before it is shaped.
    void draw_text(std::string_view text, Color colour, float x, float y, float size,
                   const ShapingFont& font = nullptr);

    // Draws straight-alpha RGBA8 `bytes` of a width × height picture into `rect` rounded to
    // whole pixels, bilinear, with `opacity` × the canvas opacity. A picture whose bytes are not
    // width × height × 4 is refused with a warning.
    void draw_image_data(std::span<const uint8_t> bytes, uint32_t width, uint32_t height, Rect rect, float opacity);
    // The same for a picture that is drawn again in later frames: drawn whole at another size a
    // second time, it is scaled once more for that size and opacity and the copy kept with the
    // picture (ImageData's PictureCache), so that later draws only copy rows of it. A copy of more
    // than 256 KiB is only asked for, and made by start_kept_copies; until then draws sample the
    // picture. Rows of opaque pixels are copied, not blended.
    void draw_image_data(const ImageData& image, uint32_t width, uint32_t height, Rect rect, float opacity);
    // Makes the copies this canvas's draws asked for since the last call on a thread of its own,
    // here when no thread can be started; ready when they are kept. The frame step calls it once
    // its frame is committed, so that the fresh memory a copy as large as the frame touches does
    // not slow that frame. Copies a dropped canvas never started are asked for again by later
    // draws.
    std::future<void> start_kept_copies();
    // Draws a layer's pixels with their top-left corner at (x, y), through this canvas's clip;
    // neither canvas's opacity applies.
    void blit(const SoftwareCanvas& source, int32_t x, int32_t y);
    // Copies as many bytes as fit. Unswapped the bytes suit a wl_shm ABGR8888 buffer; swapped
    // (blue, green, red, alpha per whole pixel) an ARGB8888 one.
    void copy_to_buffer(std::span<uint8_t> destination, bool swap_red_blue) const noexcept;

    // Premultiplied red, green, blue, alpha per pixel, rows top to bottom, no padding.
    std::span<const uint8_t> pixels() const noexcept {
        settle_clear();
        return m_pixels;
    }
    const GlyphCache& glyph_cache() const noexcept { return m_glyph_cache; }

private:
    SoftwareCanvas(CanvasFields fields);
    SoftwareCanvas(CanvasFields fields, std::span<uint8_t> pixels);
    // What drawing may change: the whole canvas, or the clip's bounds.
    render::PixelBox drawable_box() const noexcept;
    // The pixels to draw on, with a deferred clear written first.
    render::Target target() noexcept;
    void settle_clear() const noexcept;
    void fill(const Path& path, Color paint);
    void stroke(const Path& path, Color paint, float line_width);
    // Draws a picture already premultiplied and scaled to its rectangle at (x, y).
    void draw_scaled(const ScaledPicture& picture, int64_t x, int64_t y);

    struct PendingCopy;

    std::vector<uint8_t> m_storage;
    std::span<uint8_t> m_pixels;  // m_storage, or the memory given to draw_into; writable from const members
    mutable std::optional<render::Premultiplied> m_pending_clear;
    render::ClipMask m_clip;
    GlyphCache m_glyph_cache;
    std::vector<std::shared_ptr<PendingCopy>> m_pending_copies;  // asked for, not started
};

}  // namespace tovik

namespace tovik::render {

// The colour a drawing operation paints: the straight colour with its alpha × opacity, or opaque
// black when any of the four is not a number from 0 to 1.
Color paint_color(Color colour, float opacity) noexcept;

// Whether `bytes` hold a whole width × height RGBA8 picture (neither side 0). When not, writes
// "[tovik] {canvas}::draw_image_data: refusing draw — {w}×{h} declared, {n} bytes provided,
// expected {w × h × 4}" to standard error. Both canvases check their pictures with it.
bool accept_picture(std::string_view canvas, size_t bytes, uint32_t width, uint32_t height);

// Expects a colour that paint_color accepts.
Premultiplied premultiply(Color colour) noexcept;

// What the rasterizer draws into: a canvas's pixels, its clip mask (null when unclipped) and the
// box that drawing can change (the whole canvas, or the clip's bounds).
struct Target {
    uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    const uint8_t* mask;
    PixelBox box;
};

// Anti-aliased, nonzero winding, source-over. Curves are flattened only where they can reach
// the canvas, so a huge outline costs no more than one that fits.
void fill_path(Target target, const Path& path, Premultiplied colour);
void stroke_path(Target target, const Path& path, Premultiplied colour, float line_width);

}  // namespace tovik::render
