/*
 * Holds the canvas's shaders, the GL objects that canvases of one context share, and the set-up
 * and teardown of a canvas. Shader sources are joined from pieces, and each accessor of Programs
 * links its program and looks up its uniforms at the first call, so a draw may trigger a link and
 * needs the context current. shared_objects hands canvases with the same entry-point table the
 * same programs and vertex buffers, while each canvas owns its target, atlas and image textures.
 * Shapes are written with premultiplied colour, which the blend function set in the constructor
 * expects.
 */
#include "gles_render/gles_canvas.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "gles_render/helpers.hpp"
#include "platform/diag.hpp"

namespace tovik::gles_render {

namespace {

// GLSL ES 1.00 without a version line, so that one text serves OpenGL ES 2 and 3 alike.

constexpr std::string_view QUAD_VERT_SRC = R"(
attribute vec2 a_pos;
uniform mat4 u_mvp;
varying vec2 v_uv;
void main() {
    v_uv = a_pos;
    gl_Position = u_mvp * vec4(a_pos, 0.0, 1.0);
}
)";

// Positions pass through without a matrix, so the vertices have to be in clip coordinates already,
// each with its own texture coordinate.
constexpr std::string_view UV_VERT_SRC = R"(
attribute vec2 a_pos;
attribute vec2 a_uv;
varying vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = vec4(a_pos, 0.0, 1.0);
}
)";

// Stretches the unit quad over the whole viewport: (0, 0) goes to (-1, -1) and (1, 1) stays (1,
// 1). v_uv keeps the 0 to 1 range with y up, as in a texture that GL rendered.
constexpr std::string_view FULLSCREEN_VERT_SRC = R"(
attribute vec2 a_pos;
varying vec2 v_uv;
void main() {
    v_uv = a_pos;
    gl_Position = vec4(2.0 * a_pos - 1.0, 0.0, 1.0);
}
)";

// Full precision where the driver has it: the half floats mediump allows step by half a pixel
// or more across a large surface, and Mesa's llvmpipe, which has none of its own, converts
// results to half and back (a fill cost five times as much).
constexpr std::string_view PRECISION = R"(#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
)";

// The rounded-rectangle geometry the shaders share. c is a point's offset from the centre, y up;
// radii are top-left, top-right, bottom-right, bottom-left.
constexpr std::string_view ROUNDED_BOX = R"(
float corner_radius(vec2 c, vec4 radii) {
    if (c.y > 0.0) return c.x < 0.0 ? radii.x : radii.y;
    return c.x < 0.0 ? radii.w : radii.z;
}
// Negative inside a box of half size h with corners of radius r, 0 on its edge.
float rounded_box(vec2 c, vec2 h, float r) {
    vec2 q = abs(c) - (h - r);
    return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}
// A 2-pixel anti-aliasing band centred on the edge of a rounded rectangle of `size`.
float fill_coverage(vec2 c, vec2 size, vec4 radii) {
    float r = clamp(corner_radius(c, radii), 0.0, min(size.x, size.y) * 0.5);
    return 1.0 - smoothstep(-1.0, 1.0, rounded_box(c, size * 0.5, r));
}
)";

// The quad reaches u_pad beyond the rectangle on each side, leaving room for the soft edge and the
// outer half of a stroke: with a width of 100 and a pad of 2, c.x runs from -52 to 52. A stroke is
// centred on the edge. At width 4, s is 2, so coverage is full up to 1 pixel from the edge and
// gone at 3. A u_stroke of 0 or less means a fill.
constexpr std::string_view RECT_FRAG_SRC = R"(
uniform vec4 u_color;
uniform vec2 u_size;
uniform vec4 u_radii;
uniform float u_stroke;
uniform float u_pad;
varying vec2 v_uv;
void main() {
    vec2 c = v_uv * (u_size + 2.0 * u_pad) - u_pad - u_size * 0.5;
    float coverage;
    if (u_stroke <= 0.0) {
        coverage = fill_coverage(c, u_size, u_radii);
    } else {
        float r = clamp(corner_radius(c, u_radii), 0.0, min(u_size.x, u_size.y) * 0.5);
        float s = u_stroke * 0.5;
        coverage = 1.0 - smoothstep(s - 1.0, s + 1.0, abs(rounded_box(c, u_size * 0.5, r)));
    }
    float a = u_color.a * coverage;
    gl_FragColor = vec4(u_color.rgb * a, a);
}
)";

// The y flip puts the texture's first row at the top of the quad. Opacity scales all four
// channels, which is right only for premultiplied texels.
constexpr std::string_view TEXTURE_FRAG_SRC = R"(
uniform sampler2D u_sampler;
uniform float u_opacity;
varying vec2 v_uv;
void main() {
    gl_FragColor = texture2D(u_sampler, vec2(v_uv.x, 1.0 - v_uv.y)) * u_opacity;
}
)";

// The flip comes before the scale and offset, so it turns the glyph over within its own part of
// the atlas. With offset 0.25 and scale 0.125, lookups stay between 0.25 and 0.375. Coverage is
// read from red, which holds the value for both GL_RED and GL_LUMINANCE textures.
constexpr std::string_view GLYPH_FRAG_SRC = R"(
uniform sampler2D u_sampler;
uniform vec4 u_color;
uniform float u_opacity;
uniform vec2 u_uv_offset;
uniform vec2 u_uv_scale;
varying vec2 v_uv;
void main() {
    vec2 uv = vec2(v_uv.x, 1.0 - v_uv.y) * u_uv_scale + u_uv_offset;
    float a = u_color.a * texture2D(u_sampler, uv).r * u_opacity;
    gl_FragColor = vec4(u_color.rgb * a, a);
}
)";

// Unlike the glyph shader, this one neither flips nor scales: the vertices carry the final texture
// coordinates.
constexpr std::string_view COVERAGE_FRAG_SRC = R"(
uniform sampler2D u_sampler;
uniform vec4 u_color;
uniform float u_opacity;
varying vec2 v_uv;
void main() {
    float a = u_color.a * texture2D(u_sampler, v_uv).r * u_opacity;
    gl_FragColor = vec4(u_color.rgb * a, a);
}
)";

// Rows are not flipped, so the copy keeps the source's row order.
constexpr std::string_view COPY_FRAG_SRC = R"(
uniform sampler2D u_sampler;
varying vec2 v_uv;
void main() {
    gl_FragColor = texture2D(u_sampler, v_uv);
}
)";

// v_uv.y times the height is the distance from the bottom edge in pixels. With a fade of 40, a
// fragment 10 pixels up gets a factor of 0.25 and the bottom edge gets 0. The test skips the
// division when there is no fade.
constexpr std::string_view FADE_FRAG_SRC = R"(
uniform sampler2D u_sampler;
uniform float u_opacity;
uniform float u_fade_bottom_px;
uniform float u_height_px;
varying vec2 v_uv;
void main() {
    float f = 1.0;
    if (u_fade_bottom_px > 0.0) f = clamp(v_uv.y * u_height_px / u_fade_bottom_px, 0.0, 1.0);
    gl_FragColor = texture2D(u_sampler, v_uv) * (u_opacity * f);
}
)";

// The table's straight colour at t, premultiplied by its alpha times the coverage.
constexpr std::string_view GRADIENT_LOOKUP = R"(
uniform sampler2D u_lut;
uniform float u_lut_domain_min;
uniform float u_lut_domain_span;
vec4 gradient_color(float t, float coverage) {
    float u = clamp((t - u_lut_domain_min) / u_lut_domain_span, 0.0, 1.0);
    vec4 g = texture2D(u_lut, vec2(u, 0.5));
    float a = g.a * coverage;
    return vec4(g.rgb * a, a);
}
)";

// t is 0.5 at the centre and changes by the offset along u_dir over the line's length: 50 pixels
// along a line of 200 gives 0.75. That needs u_dir to have length 1. t may leave 0 to 1, since
// gradient_color maps it through the table's own domain and clamps there.
constexpr std::string_view LINEAR_GRADIENT_FRAG_SRC = R"(
uniform vec2 u_dir;
uniform vec2 u_size;
uniform float u_line_length;
uniform vec4 u_radii;
uniform float u_pad;
varying vec2 v_uv;
void main() {
    vec2 c = v_uv * (u_size + 2.0 * u_pad) - u_pad - u_size * 0.5;
    float t = 0.5 + dot(c, u_dir) / u_line_length;
    gl_FragColor = gradient_color(t, fill_coverage(c, u_size, u_radii));
}
)";

// The distance is taken after dividing by the size, so equal colours lie on ellipses unless the
// shape is square. For 200 by 100 with the centre in the middle and a fraction of 0.5, t reaches 1
// at 100 pixels sideways but at 50 upwards. The lower limit on the radius avoids dividing by zero.
constexpr std::string_view RADIAL_GRADIENT_FRAG_SRC = R"(
uniform vec2 u_center;
uniform float u_radius_frac;
uniform vec2 u_size;
uniform vec4 u_radii;
uniform float u_pad;
varying vec2 v_uv;
void main() {
    vec2 p = v_uv * (u_size + 2.0 * u_pad) - u_pad;
    float t = distance(p / u_size, u_center) / max(u_radius_frac, 0.000001);
    gl_FragColor = gradient_color(t, fill_coverage(p - u_size * 0.5, u_size, u_radii));
}
)";

// The box and its corner radii grow by the spread, or shrink if it is negative, with the radius
// kept between 0 and half the shorter side. The shadow is full inside that box and falls off
// outside: at one sigma from the edge about 0.61 is left, at two about 0.14. The floor of 0.5 on
// sigma avoids dividing by zero. No uniform carries an offset, so a displaced shadow has to be
// placed through u_mvp.
constexpr std::string_view SHADOW_OUTER_FRAG_SRC = R"(
uniform vec2 u_size;
uniform vec2 u_padding;
uniform vec4 u_radii;
uniform float u_spread;
uniform float u_sigma;
uniform vec4 u_color;
varying vec2 v_uv;
void main() {
    vec2 c = v_uv * (u_size + 2.0 * u_padding) - u_padding - u_size * 0.5;
    vec2 h = u_size * 0.5 + u_spread;
    float r = min(max(corner_radius(c, u_radii) + u_spread, 0.0), min(h.x, h.y));
    float d = rounded_box(c, h, r);
    float sigma = max(u_sigma, 0.5);
    float intensity = d <= 0.0 ? 1.0 : exp(-(d * d) / (2.0 * sigma * sigma));
    float a = u_color.a * intensity;
    gl_FragColor = vec4(u_color.rgb * a, a);
}
)";

// How strongly an inset shadow covers its fragment: full next to the edges, falling off into the
// inner shape (the shape moved by u_offset and shrunk by u_spread), clipped to the shape.
constexpr std::string_view SHADOW_INSET = R"(
uniform vec2 u_size;
uniform vec2 u_padding;
uniform vec4 u_radii;
uniform float u_spread;
uniform float u_sigma;
uniform vec2 u_offset;
uniform vec4 u_color;
varying vec2 v_uv;
float inset_intensity() {
    vec2 p = v_uv * (u_size + 2.0 * u_padding) - u_padding;
    float outer = fill_coverage(p - u_size * 0.5, u_size, u_radii);
    vec2 c = p - u_offset - u_size * 0.5;
    vec2 h = max(u_size * 0.5 - u_spread, vec2(0.001));
    float r = min(corner_radius(c, max(u_radii - u_spread, vec4(0.0))), min(h.x, h.y));
    float d = rounded_box(c, h, r);
    float sigma = max(u_sigma, 0.5);
    float intensity = d >= 0.0 ? 1.0 : exp(-(d * d) / (2.0 * sigma * sigma));
    return intensity * outer;
}
)";

// Has to come after SHADOW_INSET, which declares u_color and inset_intensity.
constexpr std::string_view SHADOW_INSET_FRAG_SRC = R"(
void main() {
    float a = u_color.a * inset_intensity();
    gl_FragColor = vec4(u_color.rgb * a, a);
}
)";

// Overlay blending depends on the colour underneath, so it is read from a snapshot; gl_FragCoord
// finds the same pixel only if the snapshot matches the canvas in size. The backdrop is first
// divided by its alpha, with black standing in where alpha is 0. Each channel then picks its
// formula by the backdrop: with a shadow value of 0.2, a base of 0.25 gives 2 * 0.25 * 0.2 = 0.1,
// and a base of 0.75 gives 1 - 2 * 0.25 * 0.8 = 0.6.
constexpr std::string_view SHADOW_INSET_OVERLAY_FRAG_SRC = R"(
uniform sampler2D u_snapshot;
uniform vec2 u_canvas_size;
void main() {
    float m = u_color.a * inset_intensity();
    vec4 backdrop = texture2D(u_snapshot, gl_FragCoord.xy / u_canvas_size);
    vec3 base = backdrop.a > 0.0 ? backdrop.rgb / backdrop.a : vec3(0.0);
    vec3 multiply = 2.0 * base * u_color.rgb;
    vec3 screen = 1.0 - 2.0 * (1.0 - base) * (1.0 - u_color.rgb);
    gl_FragColor = vec4(mix(multiply, screen, step(0.5, base)) * m, m);
}
)";

// A Gaussian of u_sigma over BLUR_RADIUS texels on each side, one direction per pass.
constexpr std::string_view BLUR = R"(
uniform sampler2D u_source;
uniform vec2 u_texel;
uniform vec2 u_canvas_size;
uniform float u_sigma;
vec4 blur() {
    vec2 base = gl_FragCoord.xy / u_canvas_size;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = -BLUR_RADIUS; i <= BLUR_RADIUS; ++i) {
        float x = float(i);
        float w = exp(-(x * x) / (2.0 * u_sigma * u_sigma));
        sum += texture2D(u_source, base + x * u_texel) * w;
        total += w;
    }
    return sum / total;
}
)";

// One pass blurs along u_texel only, so a full blur takes two passes. u_sigma has to be above 0,
// because the weights divide by its square and, unlike in the shadows, no floor is applied.
constexpr std::string_view BLUR_FRAG_SRC = R"(
void main() {
    gl_FragColor = blur();
}
)";

// Blurs in one direction while drawing into the rounded shape. The tint is laid over the result:
// at a tint alpha of 0.3, the blurred colour counts for 0.7. The backdrop's alpha is ignored, so
// the shape is opaque except at its soft edge. Fragments outside it are discarded before the loop
// of texture reads.
constexpr std::string_view BLUR_MASKED_FRAG_SRC = R"(
uniform vec2 u_size;
uniform vec2 u_padding;
uniform vec4 u_radii;
uniform vec4 u_tint;
varying vec2 v_uv;
void main() {
    vec2 c = v_uv * (u_size + 2.0 * u_padding) - u_padding - u_size * 0.5;
    float coverage = fill_coverage(c, u_size, u_radii);
    if (coverage <= 0.0) discard;
    vec3 rgb = u_tint.rgb * u_tint.a + blur().rgb * (1.0 - u_tint.a);
    gl_FragColor = vec4(rgb * coverage, coverage);
}
)";

// u_bbox is the left, top, width and height in canvas pixels with y down, while the layer's rows
// run upwards, hence 1.0 - s.y / u_canvas.y. On a canvas 100 high with a box at y = 10, the top of
// the quad reads the layer at 0.9. The mask spans just the box, and only its alpha counts.
constexpr std::string_view LAYER_MASK_FRAG_SRC = R"(
uniform sampler2D u_layer;
uniform sampler2D u_mask;
uniform vec2 u_canvas;
uniform vec4 u_bbox;
varying vec2 v_uv;
void main() {
    vec2 s = vec2(u_bbox.x + v_uv.x * u_bbox.z, u_bbox.y + (1.0 - v_uv.y) * u_bbox.w);
    vec4 layer = texture2D(u_layer, vec2(s.x / u_canvas.x, 1.0 - s.y / u_canvas.y));
    gl_FragColor = layer * texture2D(u_mask, vec2(v_uv.x, 1.0 - v_uv.y)).a;
}
)";

// A fragment shader: the precision line, then the pieces in order.
std::string fragment(std::initializer_list<std::string_view> pieces) {
    std::string source(PRECISION);
    for (std::string_view piece : pieces) source += piece;
    return source;
}

// GLSL ES 1.00 only guarantees loops with constant bounds, so the radius is a define placed ahead
// of BLUR, not a uniform, and each radius needs a program of its own.
std::string blur_fragment(int radius, std::initializer_list<std::string_view> pieces) {
    std::string source = fragment({});
    source += "#define BLUR_RADIUS " + std::to_string(radius) + "\n";
    for (std::string_view piece : pieces) source += piece;
    return source;
}

// These locations match the indices given to float_pair, so one vertex array can serve any program
// linked with the same bindings.
constexpr AttribBinding kPosition[] = {{0, "a_pos"}};
constexpr AttribBinding kPositionAndUv[] = {{0, "a_pos"}, {1, "a_uv"}};

// Links programs one after the other and finds the uniforms of the last one linked.
class ProgramBuilder {
public:
    explicit ProgramBuilder(const Gl& gl) : m_gl(gl) {}

    // Later uniform calls refer to this program until the next link. The name is kept as a plain
    // pointer for error messages, so it has to outlive the builder's use; string literals do.
    GLuint link(const char* name, std::string_view vertex, const std::string& fragment,
                std::span<const AttribBinding> bindings = kPosition) {
        m_name = name;
        m_program = compile_program(m_gl, vertex, fragment, bindings);
        return m_program;
    }

    // A uniform the driver does not report is one the shader does not use, which is a fault of
    // the shader: every uniform the canvas sets has to reach the output.
    GLint uniform(const char* name) const {
        GLint location = m_gl.glGetUniformLocation(m_program, name);
        if (location < 0) fatal(fmt::format("{}: uniform {} not found", m_name, name));
        return location;
    }

private:
    const Gl& m_gl;
    const char* m_name = "";
    GLuint m_program = 0;
};

GLuint gen_buffer(const Gl& gl) {
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    if (buffer == 0) fatal("glGenBuffers gave 0");
    return buffer;
}

// Attribute `index`: two floats at `offset` bytes of each `stride`-byte vertex.
void float_pair(const Gl& gl, GLuint index, GLsizei stride, uintptr_t offset) {
    gl.glEnableVertexAttribArray(index);
    // With a buffer bound to GL_ARRAY_BUFFER the last argument is a byte offset, not an address.
    // The call also records that buffer for the attribute, so the buffer has to be bound first.
    gl.glVertexAttribPointer(index, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
}

// Sets up only the vertex arrays and buffers; the programs are linked later, on demand. The glyph
// buffer gets no data here, so a draw has to fill it first.
SharedObjects build_shared_objects(const Gl& gl) {
    SharedObjects shared{.programs = Programs(gl)};

    shared.glyph_vao = gen_vertex_array(gl);
    shared.glyph_vbo = gen_buffer(gl);
    bind_vertex_array(gl, shared.glyph_vao);
    gl.glBindBuffer(GL_ARRAY_BUFFER, shared.glyph_vbo);
    // A vertex is 16 bytes: the position at 0 and the texture coordinate at 8.
    float_pair(gl, 0, 16, 0);
    float_pair(gl, 1, 16, 8);
    // Unbinding keeps later attribute calls from changing this array.
    bind_vertex_array(gl, 0);

    // Two triangles that share the diagonal from (1, 0) to (0, 1) and cover the unit square, as
    // six points for a plain triangle list.
    static constexpr float kUnitQuad[12] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
    shared.quad_vao = gen_vertex_array(gl);
    shared.quad_vbo = gen_buffer(gl);
    bind_vertex_array(gl, shared.quad_vao);
    gl.glBindBuffer(GL_ARRAY_BUFFER, shared.quad_vbo);
    gl.glBufferData(GL_ARRAY_BUFFER, sizeof kUnitQuad, kUnitQuad, GL_STATIC_DRAW);
    float_pair(gl, 0, 8, 0);
    bind_vertex_array(gl, 0);
    return shared;
}


// The program in `slot`, linked by `link` with a builder at its first use.
template <typename P, typename Link>
const P& first_use(const Gl& gl, std::optional<P>& slot, Link&& link) {
    // A slot is filled once and not replaced here, so the reference returned stays valid for as
    // long as the slot itself.
    if (!slot) {
        ProgramBuilder builder(gl);
        slot.emplace(link(builder));
    }
    return *slot;
}

}  // namespace

#define U(name) .name = b.uniform(#name)

const RectProgram& Programs::rect_program() const {
    return first_use(*m_gl, m_rect, [](ProgramBuilder& b) {
        return RectProgram{.id = b.link("rect_program", QUAD_VERT_SRC, fragment({ROUNDED_BOX, RECT_FRAG_SRC})),
                           U(u_mvp), U(u_color), U(u_size), U(u_radii), U(u_stroke), U(u_pad)};
    });
}

const TextureProgram& Programs::texture_program() const {
    return first_use(*m_gl, m_texture, [](ProgramBuilder& b) {
        return TextureProgram{.id = b.link("texture_program", QUAD_VERT_SRC, fragment({TEXTURE_FRAG_SRC})),
                              U(u_mvp), U(u_opacity), U(u_sampler)};
    });
}

const GlyphProgram& Programs::glyph_program() const {
    return first_use(*m_gl, m_glyph, [](ProgramBuilder& b) {
        return GlyphProgram{.id = b.link("glyph_program", QUAD_VERT_SRC, fragment({GLYPH_FRAG_SRC})),
                            U(u_mvp), U(u_color), U(u_opacity), U(u_sampler), U(u_uv_offset), U(u_uv_scale)};
    });
}

// Needs both attributes, the layout set up in glyph_vao; quad_vao enables the position alone.
const CoverageProgram& Programs::coverage_program() const {
    return first_use(*m_gl, m_coverage, [](ProgramBuilder& b) {
        return CoverageProgram{
            .id = b.link("coverage_program", UV_VERT_SRC, fragment({COVERAGE_FRAG_SRC}), kPositionAndUv),
            U(u_color), U(u_opacity), U(u_sampler)};
    });
}

const CopyProgram& Programs::copy_program() const {
    return first_use(*m_gl, m_copy, [](ProgramBuilder& b) {
        return CopyProgram{.id = b.link("copy_program", FULLSCREEN_VERT_SRC, fragment({COPY_FRAG_SRC})),
                           U(u_sampler)};
    });
}

const FadeProgram& Programs::fade_program() const {
    return first_use(*m_gl, m_fade, [](ProgramBuilder& b) {
        return FadeProgram{.id = b.link("fade_program", QUAD_VERT_SRC, fragment({FADE_FRAG_SRC})),
                           U(u_mvp), U(u_sampler), U(u_opacity), U(u_fade_bottom_px), U(u_height_px)};
    });
}

// The order of the pieces matters, because GLSL wants a function declared before its use: the main
// piece calls fill_coverage and gradient_color.
const LinearGradientProgram& Programs::linear_gradient_program() const {
    return first_use(*m_gl, m_linear_gradient, [](ProgramBuilder& b) {
        return LinearGradientProgram{
            .id = b.link("linear_gradient_program", QUAD_VERT_SRC,
                         fragment({ROUNDED_BOX, GRADIENT_LOOKUP, LINEAR_GRADIENT_FRAG_SRC})),
            U(u_mvp), U(u_lut), U(u_dir), U(u_size), U(u_line_length), U(u_radii), U(u_pad), U(u_lut_domain_min),
            U(u_lut_domain_span)};
    });
}

const RadialGradientProgram& Programs::radial_gradient_program() const {
    return first_use(*m_gl, m_radial_gradient, [](ProgramBuilder& b) {
        return RadialGradientProgram{
            .id = b.link("radial_gradient_program", QUAD_VERT_SRC,
                         fragment({ROUNDED_BOX, GRADIENT_LOOKUP, RADIAL_GRADIENT_FRAG_SRC})),
            U(u_mvp), U(u_lut), U(u_center), U(u_radius_frac), U(u_size), U(u_radii), U(u_pad), U(u_lut_domain_min),
            U(u_lut_domain_span)};
    });
}

const ShadowProgram& Programs::shadow_program() const {
    return first_use(*m_gl, m_shadow, [](ProgramBuilder& b) {
        return ShadowProgram{
            .id = b.link("shadow_program", QUAD_VERT_SRC, fragment({ROUNDED_BOX, SHADOW_OUTER_FRAG_SRC})),
            U(u_mvp), U(u_size), U(u_padding), U(u_radii), U(u_spread), U(u_sigma), U(u_color)};
    });
}

const InsetShadowProgram& Programs::inset_shadow_program() const {
    return first_use(*m_gl, m_inset_shadow, [](ProgramBuilder& b) {
        return InsetShadowProgram{
            .id = b.link("inset_shadow_program", QUAD_VERT_SRC,
                         fragment({ROUNDED_BOX, SHADOW_INSET, SHADOW_INSET_FRAG_SRC})),
            U(u_mvp), U(u_size), U(u_padding), U(u_radii), U(u_spread), U(u_sigma), U(u_offset), U(u_color)};
    });
}

// SHADOW_INSET is shared with inset_shadow_program, so a change to the falloff there affects both
// ways of blending.
const InsetOverlayProgram& Programs::inset_overlay_program() const {
    return first_use(*m_gl, m_inset_overlay, [](ProgramBuilder& b) {
        return InsetOverlayProgram{
            .id = b.link("inset_overlay_program", QUAD_VERT_SRC,
                         fragment({ROUNDED_BOX, SHADOW_INSET, SHADOW_INSET_OVERLAY_FRAG_SRC})),
            U(u_mvp), U(u_size), U(u_padding), U(u_radii), U(u_spread), U(u_sigma), U(u_offset), U(u_color),
            U(u_snapshot), U(u_canvas_size)};
    });
}

// A radius of 20 costs 41 texture reads for each fragment. At a sigma of 10 it reaches two sigmas,
// where a weight has dropped to about 0.14; a larger sigma is cut off more visibly.
const BlurProgram& Programs::blur_program() const {
    return first_use(*m_gl, m_blur, [](ProgramBuilder& b) {
        return BlurProgram{
            .id = b.link("blur_program", FULLSCREEN_VERT_SRC, blur_fragment(20, {BLUR, BLUR_FRAG_SRC})),
            U(u_source), U(u_texel), U(u_canvas_size), U(u_sigma)};
    });
}

// Uses the same radius as blur_program, so that one direction drawn with each of them gets an
// equal kernel.
const BlurMaskedProgram& Programs::blur_masked_program() const {
    return first_use(*m_gl, m_blur_masked, [](ProgramBuilder& b) {
        return BlurMaskedProgram{
            .id = b.link("blur_masked_program", QUAD_VERT_SRC,
                         blur_fragment(20, {ROUNDED_BOX, BLUR, BLUR_MASKED_FRAG_SRC})),
            U(u_mvp), U(u_source), U(u_canvas_size), U(u_texel), U(u_sigma), U(u_size), U(u_padding), U(u_radii),
            U(u_tint)};
    });
}

// Takes 9 reads instead of 41 and reaches two sigmas at a sigma of 2. It returns the same type as
// blur_program, so code that sets the uniforms can use either.
const BlurProgram& Programs::blur_fast_program() const {
    return first_use(*m_gl, m_blur_fast, [](ProgramBuilder& b) {
        return BlurProgram{
            .id = b.link("blur_fast_program", FULLSCREEN_VERT_SRC, blur_fragment(4, {BLUR, BLUR_FRAG_SRC})),
            U(u_source), U(u_texel), U(u_canvas_size), U(u_sigma)};
    });
}

// The radius has to stay equal to that of blur_fast_program, its counterpart for the other
// direction.
const BlurMaskedProgram& Programs::blur_masked_fast_program() const {
    return first_use(*m_gl, m_blur_masked_fast, [](ProgramBuilder& b) {
        return BlurMaskedProgram{
            .id = b.link("blur_masked_fast_program", QUAD_VERT_SRC,
                         blur_fragment(4, {ROUNDED_BOX, BLUR, BLUR_MASKED_FRAG_SRC})),
            U(u_mvp), U(u_source), U(u_canvas_size), U(u_texel), U(u_sigma), U(u_size), U(u_padding), U(u_radii),
            U(u_tint)};
    });
}

const LayerMaskProgram& Programs::layer_mask_program() const {
    return first_use(*m_gl, m_layer_mask, [](ProgramBuilder& b) {
        return LayerMaskProgram{.id = b.link("layer_mask_program", QUAD_VERT_SRC, fragment({LAYER_MASK_FRAG_SRC})),
                                U(u_mvp), U(u_layer), U(u_mask), U(u_canvas), U(u_bbox)};
    });
}

#undef U

// Returns the set made earlier for this table, or builds one, which needs the table's context to
// be current.
std::shared_ptr<const SharedObjects> shared_objects(const std::shared_ptr<const Gl>& gl) {
    // Keyed by the context's entry-point table, which lives while any canvas of the context does.
    static std::vector<std::pair<std::weak_ptr<const Gl>, std::shared_ptr<const SharedObjects>>> sets;
    // The list holds its sets strongly, so one whose table is gone stays until the next call
    // reaches this line.
    std::erase_if(sets, [](const auto& set) { return set.first.expired(); });
    // Neither pointer ordering before the other means that they share an owner. This works without
    // locking the weak pointer, and a new table at a reused address is not mistaken for an old
    // one.
    for (const auto& [key, set] : sets)
        if (!key.owner_before(gl) && !gl.owner_before(key)) return set;
    auto set = std::make_shared<const SharedObjects>(build_shared_objects(*gl));
    sets.emplace_back(gl, set);
    return set;
}

}  // namespace tovik::gles_render

namespace tovik {

// An atlas whose texels start undefined: nothing outside a stored glyph is ever sampled.
GlyphAtlas GlesCanvas::create_atlas(const Gl& gl, GLenum format) {
    GlyphAtlas atlas{.format = format};
    gl.glGenTextures(1, &atlas.texture);
    if (atlas.texture == 0) fatal("glyph atlas: glGenTextures gave 0");
    // The internal format has to suit the format: OpenGL ES 3 pairs GL_RED with the sized GL_R8,
    // while core ES 2 has no red format and uses luminance for both.
    const GLint internal_format = format == GL_RED ? GL_R8 : GL_LUMINANCE;
    gl.glBindTexture(GL_TEXTURE_2D, atlas.texture);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, internal_format, GlyphAtlas::SIZE, GlyphAtlas::SIZE, 0, format,
                    GL_UNSIGNED_BYTE, nullptr);
    // Puts back GL's default, so that later uploads do not inherit the alignment of 1.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Nearest sampling reads a single texel, so undefined neighbours are not blended into a
    // glyph's edge.
    gles_render::set_texture_sampling(gl, GL_NEAREST);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    return atlas;
}

// Makes no GL objects: new_offscreen, which calls it, fills in the target and the atlas
// afterwards.
GlesCanvas::GlesCanvas(std::shared_ptr<const Gl> gl, bool es3, CanvasFields fields,
                       std::shared_ptr<const gles_render::SharedObjects> shared)
    : CanvasBase(std::move(fields)), m_gl(std::move(gl)), m_shared(std::move(shared)), m_es3(es3) {}

// gl is copied, not moved, into the first argument because shared_objects reads it in the same
// call, and the order of evaluation is not fixed.
GlesCanvas::GlesCanvas(std::shared_ptr<const Gl> gl, bool es3, uint32_t width, uint32_t height)
    : GlesCanvas(gl, es3, CanvasFields::make(width, height), gles_render::shared_objects(gl)) {
    const Gl& g = *m_gl;
    // Leaves the new framebuffer bound, so the clear below lands in this canvas's texture.
    m_target = gles_render::create_texture_target(g, es3, width, height, "create_framebuffer", "FBO");
    g.glEnable(GL_BLEND);
    // Premultiplied source-over: red 0.5 at alpha 0.5 over red 0.8 gives 0.5 + 0.8 * 0.5 = 0.9.
    // The setting belongs to the context, so it also holds for layers, whose constructor does not
    // set it.
    g.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    g.glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    g.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    g.glClear(GL_COLOR_BUFFER_BIT);
    // new_offscreen passes this format on, so layers keep the choice made here.
    m_atlas = create_atlas(g, es3 ? GL_RED : GL_LUMINANCE);
}

GlesCanvas::~GlesCanvas() {
    // Moving from a shared_ptr leaves it null, so a moved-from canvas stops here and does not
    // delete textures that now belong to another. Otherwise the context has to be current for the
    // deletions. The shared programs and buffers are left alone, since other canvases may still
    // draw with them.
    if (!m_gl) return;
    const Gl& gl = *m_gl;
    gles_render::delete_texture_target(gl, m_target);
    if (m_snapshot) gles_render::delete_texture_target(gl, *m_snapshot);
    gl.glDeleteTextures(1, &m_atlas.texture);
    m_image_textures.release(gl);
    for (const auto& [key, texture] : m_lut_textures) gl.glDeleteTextures(1, &texture);
}

// An empty list means that no clip is set; a clip without area still comes back as one rectangle.
std::vector<Rect> GlesCanvas::clip_rects() const {
    if (m_clip) return {*m_clip};
    return {};
}

}  // namespace tovik
