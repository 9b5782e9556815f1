#pragma once
// The OpenGL ES canvas: drawing with the run's EGL context into a framebuffer of the canvas's own,
// whose colour texture holds premultiplied RGBA and is copied to the window after each frame. This
// file is the canvas record and its life: creation for a surface, offscreen layers, resizing and
// release, and the shader programs and two vertex layouts the drawing operations use.
//
// Every operation needs the context current (EglContext::make_current). Set-up leaves the
// canvas's framebuffer bound, the viewport covering the canvas and blending on with GL_ONE,
// GL_ONE_MINUS_SRC_ALPHA (premultiplied "over"), the resting state every operation starts from.
//
// Ownership: the vertex arrays and buffers are made once per EGL context, with its first canvas,
// and each program at its first use; all are shared by every canvas of the context (every
// surface, popup, tooltip and layer), and nothing deletes them. Every canvas owns its framebuffer
// with its texture, its glyph atlas, its cached textures and its snapshot, and deletes them when
// it is dropped.
//
// Conventions of the drawing operations: `u_mvp` is ortho_rect of the quad drawn
// (gles_render/helpers.hpp); inside the fragment shaders the local y axis grows upward (v = 0 is
// the quad's bottom edge); textures stored top row first are sampled at (u, 1 − v), textures a
// canvas rendered unflipped; every fragment shader writes premultiplied colour.
//
// The methods live in gles_canvas.cpp (making and releasing, the programs), framebuffer.cpp
// (offscreen layers and resizing), primitives.cpp (clips, shapes, gradients, shadows, blits and
// presenting), text.cpp (draw_text) and image.cpp (pictures and textures).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "egl_context.hpp"
#include "fwd.hpp"
#include "gles_render/framebuffer.hpp"
#include "gles_render/image.hpp"
#include "gles_render/text.hpp"
#include "render/canvas_base.hpp"
#include "render/render.hpp"
#include "text_shaping.hpp"
#include "theme/gradient_lut.hpp"
#include "theme/schema/schema.hpp"

namespace tovik::gles_render {

// The programs, each with the locations of its uniforms (GLSL types in the comments). Vertex
// shaders: QUAD places the unit quad with u_mvp; UV takes clip-space positions and texture
// coordinates (a_uv at location 1); FULLSCREEN spreads the unit quad over the whole target.

// QUAD: an anti-aliased rounded rectangle, filled (u_stroke 0 or less) or stroked u_stroke wide.
struct RectProgram {
    GLuint id;
    GLint u_mvp, u_color, u_size, u_radii, u_stroke, u_pad;  // mat4, vec4, vec2, vec4, float, float
};
// QUAD: a premultiplied texture times u_opacity.
struct TextureProgram {
    GLuint id;
    GLint u_mvp, u_opacity, u_sampler;  // mat4, float, sampler2D
};
// QUAD: one glyph from a sub-rectangle of the atlas (drawn by nothing).
struct GlyphProgram {
    GLuint id;
    GLint u_mvp, u_color, u_opacity, u_sampler, u_uv_offset, u_uv_scale;  // mat4, vec4, float, sampler2D, vec2, vec2
};
// UV: batched glyph quads, atlas coverage (red channel) times colour and opacity.
struct CoverageProgram {
    GLuint id;
    GLint u_color, u_opacity, u_sampler;  // vec4, float, sampler2D
};
// FULLSCREEN: a plain copy of a texture.
struct CopyProgram {
    GLuint id;
    GLint u_sampler;  // sampler2D
};
// QUAD: a texture times u_opacity, faded out over its bottom u_fade_bottom_px (none when 0 or less).
struct FadeProgram {
    GLuint id;
    GLint u_mvp, u_sampler, u_opacity, u_fade_bottom_px, u_height_px;  // mat4, sampler2D, float, float, float
};
// QUAD: a linear gradient from a lookup-table texture inside a rounded rectangle.
struct LinearGradientProgram {
    GLuint id;
    // mat4, sampler2D, vec2, vec2, float, vec4, float, float, float
    GLint u_mvp, u_lut, u_dir, u_size, u_line_length, u_radii, u_pad, u_lut_domain_min, u_lut_domain_span;
};
// QUAD: a radial gradient from a lookup-table texture inside a rounded rectangle.
struct RadialGradientProgram {
    GLuint id;
    // mat4, sampler2D, vec2, float, vec2, vec4, float, float, float
    GLint u_mvp, u_lut, u_center, u_radius_frac, u_size, u_radii, u_pad, u_lut_domain_min, u_lut_domain_span;
};
// QUAD: the outer shadow of a rounded rectangle.
struct ShadowProgram {
    GLuint id;
    GLint u_mvp, u_size, u_padding, u_radii, u_spread, u_sigma, u_color;  // mat4, vec2, vec2, vec4, float, float, vec4
};
// QUAD: an inset shadow, clipped to the shape.
struct InsetShadowProgram {
    GLuint id;
    // mat4, vec2, vec2, vec4, float, float, vec2, vec4
    GLint u_mvp, u_size, u_padding, u_radii, u_spread, u_sigma, u_offset, u_color;
};
// QUAD: an inset shadow combined with a snapshot of the canvas by the overlay formula.
struct InsetOverlayProgram {
    GLuint id;
    // mat4, vec2, vec2, vec4, float, float, vec2, vec4, sampler2D, vec2
    GLint u_mvp, u_size, u_padding, u_radii, u_spread, u_sigma, u_offset, u_color, u_snapshot, u_canvas_size;
};
// FULLSCREEN: a one-direction Gaussian blur (radius 20 or 4 texels along u_texel; drawn by nothing).
struct BlurProgram {
    GLuint id;
    GLint u_source, u_texel, u_canvas_size, u_sigma;  // sampler2D, vec2, vec2, float
};
// QUAD: a blur (radius 20 or 4) inside a rounded rectangle with a tint over it (drawn by nothing).
struct BlurMaskedProgram {
    GLuint id;
    // mat4, sampler2D, vec2, vec2, float, vec2, vec2, vec4, vec4
    GLint u_mvp, u_source, u_canvas_size, u_texel, u_sigma, u_size, u_padding, u_radii, u_tint;
};
// QUAD: a layer's pixels inside a bounding box times a mask's alpha (drawn by nothing).
struct LayerMaskProgram {
    GLuint id;
    GLint u_mvp, u_layer, u_mask, u_canvas, u_bbox;  // mat4, sampler2D, sampler2D, vec2, vec4
};

// The programs of one context. Each is compiled and linked, and its uniforms found, at its first
// use (a failure stops the program), then kept for the context's life: most frames draw with a
// few of them, and compiling all at start-up would cost the first frame the rest. Main thread
// only; `gl` is the context's entry-point table, which outlives every canvas that asks.
class Programs {
public:
    explicit Programs(const Gl& gl) noexcept : m_gl(&gl) {}

    const RectProgram& rect_program() const;
    const TextureProgram& texture_program() const;
    const GlyphProgram& glyph_program() const;
    const CoverageProgram& coverage_program() const;
    const CopyProgram& copy_program() const;
    const FadeProgram& fade_program() const;
    const LinearGradientProgram& linear_gradient_program() const;
    const RadialGradientProgram& radial_gradient_program() const;
    const ShadowProgram& shadow_program() const;
    const InsetShadowProgram& inset_shadow_program() const;
    const InsetOverlayProgram& inset_overlay_program() const;
    const BlurProgram& blur_program() const;
    const BlurMaskedProgram& blur_masked_program() const;
    const BlurProgram& blur_fast_program() const;
    const BlurMaskedProgram& blur_masked_fast_program() const;
    const LayerMaskProgram& layer_mask_program() const;

private:
    const Gl* m_gl;
    mutable std::optional<RectProgram> m_rect;
    mutable std::optional<TextureProgram> m_texture;
    mutable std::optional<GlyphProgram> m_glyph;
    mutable std::optional<CoverageProgram> m_coverage;
    mutable std::optional<CopyProgram> m_copy;
    mutable std::optional<FadeProgram> m_fade;
    mutable std::optional<LinearGradientProgram> m_linear_gradient;
    mutable std::optional<RadialGradientProgram> m_radial_gradient;
    mutable std::optional<ShadowProgram> m_shadow;
    mutable std::optional<InsetShadowProgram> m_inset_shadow;
    mutable std::optional<InsetOverlayProgram> m_inset_overlay;
    mutable std::optional<BlurProgram> m_blur;
    mutable std::optional<BlurMaskedProgram> m_blur_masked;
    mutable std::optional<BlurProgram> m_blur_fast;
    mutable std::optional<BlurMaskedProgram> m_blur_masked_fast;
    mutable std::optional<LayerMaskProgram> m_layer_mask;
};

// What every canvas of one EGL context shares. The unit quad: six vertices (0,0) (1,0) (0,1)
// (1,0) (1,1) (0,1) of two floats, attribute 0, drawn as triangles. Glyph batches: x, y, u, v as
// four floats per vertex, attribute 0 at offset 0 and attribute 1 at offset 8, filled per draw.
struct SharedObjects {
    Programs programs;
    GLuint quad_vao = 0, quad_vbo = 0;
    GLuint glyph_vao = 0, glyph_vbo = 0;
};

// The objects of the context whose entry points are `gl`: the vertex objects, made at the first
// call for it, and its programs, each made at its first use. Main thread only.
std::shared_ptr<const SharedObjects> shared_objects(const std::shared_ptr<const Gl>& gl);

}  // namespace tovik::gles_render

namespace tovik {

class GlesCanvas : public CanvasBase {
public:
    // A transparent canvas of width × height (each at least 1) on the context whose entry points
    // are `gl` (EglContext::gl and EglContext::es3): scale and opacity 1, no clip, the process's
    // primary font. Never returns an error: a build or driver fault, such as a size above the
    // driver's limit, stops the program.
    GlesCanvas(std::shared_ptr<const Gl> gl, bool es3, uint32_t width, uint32_t height);
    // A layer to draw back into `parent`: its context's shared objects, its fonts, scale, opacity,
    // UI factor and text scale, its viewport as the override, and a framebuffer, atlas and caches
    // of its own.
    // The new framebuffer is left bound; its contents are undefined until the caller clears it.
    static GlesCanvas new_offscreen(const GlesCanvas& parent, uint32_t width, uint32_t height);

    GlesCanvas(GlesCanvas&&) noexcept = default;
    GlesCanvas& operator=(GlesCanvas&&) = delete;
    GlesCanvas(const GlesCanvas&) = delete;
    GlesCanvas& operator=(const GlesCanvas&) = delete;
    ~GlesCanvas();

    // A new transparent colour texture of that size on the same framebuffer, which stays bound
    // with the viewport covering it; the snapshot goes. The clip, atlas and caches stay. The size
    // in force does nothing at all.
    void resize(uint32_t width, uint32_t height);

    // The scissor rectangle while a clip is set, else empty.
    std::vector<Rect> clip_rects() const;

    // Drawing (gles_render/primitives.cpp). Each operation binds the canvas's target itself and
    // leaves blending as it found it. Fills, strokes, lines and shadows multiply their alpha by
    // `opacity`; gradients do not. An invalid colour draws opaque black, as on the software canvas.

    // The canvas's framebuffer, its viewport and the scissor of the clip.
    void bind_target();
    // Clips to the bounding box of the rectangles; an empty list removes the clip, and a list
    // that misses the canvas clips everything away (unlike the software canvas).
    void set_clip_rects(std::span<const Rect> rects);
    void clear_clip();
    // Every pixel, or every pixel of the clip, becomes the colour (premultiplied; no opacity).
    void clear(Color colour);
    // Makes the whole pixels under each rectangle transparent, whatever the clip.
    void clear_rects(std::span<const Rect> rects);
    // Anti-aliased over a 2-pixel band centred on the edge. Shapes whose quad misses the clip
    // cost no OpenGL call.
    void fill_rounded_rect(Rect rect, Color colour, CornerRadii radii);
    // Centred on the outline; a width that is not above 0, or not finite, draws nothing.
    void stroke_rounded_rect(Rect rect, Color colour, CornerRadii radii, float line_width);
    // One quad with butt ends; nothing for a non-finite coordinate or width, a width not above
    // 0 or a line shorter than 0.1 pixel.
    void draw_line(Color colour, float x0, float y0, float x1, float y1, float line_width);
    // Draws a canvas of this context with its top-left corner at (x, y), times this canvas's
    // opacity, its lowest `fade_bottom_px` rows fading out towards the bottom edge.
    void blit(const GlesCanvas& source, int32_t x, int32_t y, float fade_bottom_px);
    // Copies the canvas unchanged to the current window surface's framebuffer and binds the
    // canvas's own again; removes the clip.
    void present();
    // Copies the whole pixels of each rectangle (none: the whole canvas), premultiplied RGBA
    // with the rows from the top, or BGRA with `swap_red_blue`, to the same place in `image`, an
    // image of the canvas's size whose rows are `stride` bytes apart. Leaves the canvas's
    // framebuffer bound.
    void read_pixels(std::span<const Rect> rects, std::span<uint8_t> image, size_t stride, bool swap_red_blue) const;

    // The texture of a gradient lookup table, uploaded at the first use of its bytes and kept
    // while the canvas lives.
    GLuint gradient_lut_texture(const theme::GradientLut& table);
    // Gradients inside a rounded rectangle. Linear: 0 degrees runs from the top edge to the
    // bottom one, 90 from left to right. Radial: the centre and radius are fractions of the
    // rectangle's sides, the centre's second coordinate measured from the bottom edge up.
    void fill_linear_gradient(Rect rect, const Paint::Linear& gradient, CornerRadii radii);
    void fill_radial_gradient(Rect rect, const Paint::Radial& gradient, CornerRadii radii);
    // The shadow the rounded rectangle casts, moved by the offset (right and down); always blended
    // normally, and not cut out under the rectangle.
    void draw_outer_shadow(Rect rect, const Shadow& shadow, CornerRadii radii);
    // A shadow inside the rounded rectangle, thickest along the edges the offset points to, as
    // an outer shadow with the same offset falls; blended by the shadow's mode.
    void draw_inset_shadow(Rect rect, const Shadow& shadow, CornerRadii radii);

    // One line of text from the pen at x on the baseline y (canvas pixels), at size × scale, in
    // `font` instead of the primary font when given: the same shaped run and glyph placement as
    // the software canvas, every glyph from the atlas, the whole line in one draw. A line outside
    // the canvas or the clip is skipped before it is shaped; the scissor cuts the rest.
    void draw_text(std::string_view text, Color colour, float x, float y, float size,
                   const ShapingFont& font = nullptr);

    // A straight-alpha RGBA8 picture of width × height stretched over `rect` rounded to whole
    // pixels, bilinear, at `opacity` × the canvas opacity. Bytes that are not width × height × 4
    // are refused with a warning. A picture in an ImageData is uploaded once and kept in the
    // cache (gles_render/image.hpp); borrowed bytes are uploaded for this draw only.
    void draw_image_data(const ImageData& image, uint32_t width, uint32_t height, Rect rect, float opacity);
    void draw_image_data(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, Rect rect, float opacity);
    // A premultiplied texture the caller owns, first row at the top of `rect` (rounded to whole
    // pixels), at `opacity` × the canvas opacity, with the texture's own filters.
    void draw_texture(GLuint texture, Rect rect, float opacity);
    // Runs drawing code of the application's (a custom painter), which may draw anywhere and
    // change any state: it starts with the scissor test off, and the canvas sets its target,
    // viewport, clip and blending again afterwards. Gives what `paint` gave.
    GLuint run_foreign_gl(const std::function<GLuint(const Gl&)>& paint);

    // The context's entry points, for the drawing operations and custom painters.
    const std::shared_ptr<const Gl>& gl() const noexcept { return m_gl; }
    bool es3() const noexcept { return m_es3; }
    const gles_render::SharedObjects& shared() const noexcept { return *m_shared; }
    const gles_render::Programs& programs() const noexcept { return m_shared->programs; }
    GLuint canvas_fbo() const noexcept { return m_target.framebuffer; }
    GLuint canvas_texture() const noexcept { return m_target.texture; }
    const GlyphAtlas& atlas() const noexcept { return m_atlas; }
    const gles_render::ImageTextures& image_textures() const noexcept { return m_image_textures; }
    bool has_snapshot() const noexcept { return m_snapshot.has_value(); }

private:
    GlesCanvas(std::shared_ptr<const Gl> gl, bool es3, CanvasFields fields,
               std::shared_ptr<const gles_render::SharedObjects> shared);
    // Uploads use `format`, GL_RED (stored as GL_R8) or GL_LUMINANCE.
    static GlyphAtlas create_atlas(const Gl& gl, GLenum format);
    // The overlay blend of an inset shadow: the canvas under it is copied into the snapshot,
    // which the shader blends with.
    void draw_overlay_inset_shadow(Rect rect, const Shadow& shadow, CornerRadii radii);

    std::shared_ptr<const Gl> m_gl;  // null once moved from: nothing to release
    std::shared_ptr<const gles_render::SharedObjects> m_shared;
    bool m_es3;
    std::optional<Rect> m_clip;
    gles_render::TextureTarget m_target;
    GlyphAtlas m_atlas;
    // Gradient lookup-table textures by the hash of their table.
    std::unordered_map<uint64_t, GLuint> m_lut_textures;
    // A canvas-sized copy of the canvas for the overlay blend of inset shadows, made by the first.
    std::optional<gles_render::TextureTarget> m_snapshot;
    gles_render::ImageTextures m_image_textures;
};

}  // namespace tovik
