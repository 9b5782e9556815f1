#include "gles_render/primitives.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "gles_render/framebuffer.hpp"
#include "gles_render/gles_canvas.hpp"
#include "gles_render/helpers.hpp"
#include "platform/diag.hpp"
#include "platform/num.hpp"
#include "render/software_canvas.hpp"

namespace tovik::gles_render {

namespace {

GLint clamp_to_gl(int64_t value) noexcept {
    return static_cast<GLint>(std::clamp<int64_t>(value, std::numeric_limits<GLint>::min(),
                                                  std::numeric_limits<GLint>::max()));
}

struct SipState {
    uint64_t v0 = 0x736f6d6570736575, v1 = 0x646f72616e646f6d, v2 = 0x6c7967656e657261, v3 = 0x7465646279746573;

    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13) ^ v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = std::rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = std::rotl(v1, 17) ^ v2;
        v2 = std::rotl(v2, 32);
    }
    void compress(uint64_t m) noexcept {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

uint64_t little_endian(const uint8_t* bytes, size_t count) noexcept {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value |= uint64_t{bytes[i]} << (8 * i);
    return value;
}

}  // namespace

ScissorBox scissor_box(Rect rect, uint32_t canvas_height) noexcept {
    const int32_t left = saturating_cast<int32_t>(std::floor(rect.x));
    const int32_t top = saturating_cast<int32_t>(std::floor(rect.y));
    const int32_t width = std::max(saturating_cast<int32_t>(std::ceil(rect.width)), 0);
    int64_t height = std::max(saturating_cast<int32_t>(std::ceil(rect.height)), 0);
    int64_t bottom = int64_t{canvas_height} - (int64_t{top} + height);
    // A box reaching below the canvas loses the part down there rather than growing upward.
    if (bottom < 0) {
        height = std::max<int64_t>(height + bottom, 0);
        bottom = 0;
    }
    return {left, clamp_to_gl(bottom), width, static_cast<GLsizei>(height)};
}

uint64_t siphash13(std::span<const uint8_t> data) noexcept {
    SipState s;
    const size_t whole = data.size() / 8 * 8;
    for (size_t at = 0; at < whole; at += 8) s.compress(little_endian(data.data() + at, 8));
    s.compress((uint64_t{data.size()} << 56) | little_endian(data.data() + whole, data.size() - whole));
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t lut_key(const theme::GradientLut& table) noexcept {
    std::array<uint8_t, 8 + sizeof table> message{};
    const uint64_t length = table.size();
    for (size_t i = 0; i < 8; ++i) message[i] = static_cast<uint8_t>(length >> (8 * i));
    std::memcpy(message.data() + 8, table.data(), table.size());
    return siphash13(message);
}

}  // namespace tovik::gles_render

namespace tovik {

namespace {

using gles_render::bind_vertex_array;
using gles_render::ortho_rect;

// Whether a quad lies wholly outside the clip; rectangles that only touch it count as outside.
bool culled(const std::optional<Rect>& clip, Rect quad) noexcept { return clip && !overlaps(quad, *clip); }

void set_scissor(const Gl& gl, const std::optional<Rect>& clip, uint32_t canvas_height) {
    if (!clip) {
        gl.glDisable(GL_SCISSOR_TEST);
        return;
    }
    const gles_render::ScissorBox box = gles_render::scissor_box(*clip, canvas_height);
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(box.x, box.y, box.width, box.height);
}

void draw_unit_quad(const GlesCanvas& canvas) {
    const Gl& gl = *canvas.gl();
    bind_vertex_array(gl, canvas.shared().quad_vao);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    bind_vertex_array(gl, 0);
}

void set_mvp(const GlesCanvas& canvas, GLint location, Rect quad) {
    canvas.gl()->glUniformMatrix4fv(location, 1, GL_FALSE, ortho_rect(quad, canvas.width(), canvas.height()).data());
}

void set_radii(const Gl& gl, GLint location, CornerRadii radii) {
    gl.glUniform4f(location, radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left);
}

// A straight colour with its alpha times the canvas opacity, as the shaders take it.
void set_colour(const Gl& gl, GLint location, Color colour, float opacity) {
    const Color paint = render::paint_color(colour, opacity);
    gl.glUniform4f(location, paint.red, paint.green, paint.blue, paint.alpha);
}

// The u_mvp that lays the unit quad along a segment: u runs from `from` in the direction `along`
// (a unit vector) over `length`, v across it over `breadth`, centred on the segment.
std::array<float, 16> segment_mvp(float from_x, float from_y, float along_x, float along_y, float length,
                                  float breadth, uint32_t target_width, uint32_t target_height) noexcept {
    const float sx = 2.0f / static_cast<float>(target_width), sy = -2.0f / static_cast<float>(target_height);
    const float across_x = -along_y, across_y = along_x;
    // Canvas point of the quad point (u, v): from + along·u·length + across·(v − 0.5)·breadth.
    const float origin_x = from_x - 0.5f * breadth * across_x, origin_y = from_y - 0.5f * breadth * across_y;
    return {
        sx * along_x * length, sy * along_y * length, 0.0f, 0.0f,  //
        sx * across_x * breadth, sy * across_y * breadth, 0.0f, 0.0f,  //
        0.0f, 0.0f, 1.0f, 0.0f,  //
        sx * origin_x - 1.0f, sy * origin_y + 1.0f, 0.0f, 1.0f,
    };
}

// The uniforms the two inset-shadow programs share.
template <typename Program>
void set_inset_uniforms(const GlesCanvas& canvas, const Program& program, Rect rect, const Shadow& shadow,
                        CornerRadii radii, float opacity) {
    const Gl& gl = *canvas.gl();
    gl.glUseProgram(program.id);
    set_mvp(canvas, program.u_mvp, inflated(rect, 1.0f));
    gl.glUniform2f(program.u_size, rect.width, rect.height);
    gl.glUniform2f(program.u_padding, 1.0f, 1.0f);
    set_radii(gl, program.u_radii, radii);
    gl.glUniform1f(program.u_spread, shadow.spread);
    gl.glUniform1f(program.u_sigma, std::fmax(shadow.blur * 0.5f, 0.5f));
    // The shader moves its inner shape by u_offset, y up. Moving it against the offset thickens
    // the shadow along the edges the offset points to: right for dx > 0, bottom for dy > 0,
    // where an outer shadow with the same offset falls.
    gl.glUniform2f(program.u_offset, -shadow.offset[0], shadow.offset[1]);
    set_colour(gl, program.u_color, shadow.color, opacity);
}

}  // namespace

void GlesCanvas::bind_target() {
    const Gl& gl = *m_gl;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m_target.framebuffer);
    gl.glViewport(0, 0, static_cast<GLsizei>(width()), static_cast<GLsizei>(height()));
    set_scissor(gl, m_clip, height());
}

void GlesCanvas::set_clip_rects(std::span<const Rect> rects) {
    if (rects.empty()) {
        m_clip.reset();
        bind_target();
        return;
    }
    // fmin and fmax pass over NaN, so a NaN edge neither lowers nor raises a bound.
    constexpr float inf = std::numeric_limits<float>::infinity();
    float left = inf, top = inf, right = -inf, bottom = -inf;
    for (const Rect& rect : rects) {
        left = std::fmin(left, rect.x);
        top = std::fmin(top, rect.y);
        right = std::fmax(right, rect.x + rect.width);
        bottom = std::fmax(bottom, rect.y + rect.height);
    }
    left = std::fmax(left, 0.0f);
    top = std::fmax(top, 0.0f);
    right = std::fmin(right, static_cast<float>(width()));
    bottom = std::fmin(bottom, static_cast<float>(height()));
    // Nothing of the rectangles on the canvas: an empty scissor discards everything.
    if (!(left < right) || !(top < bottom))
        m_clip = Rect{};
    else
        m_clip = Rect{left, top, right - left, bottom - top};
    bind_target();
}

void GlesCanvas::clear_clip() {
    m_gl->glDisable(GL_SCISSOR_TEST);
    m_clip.reset();
}

void GlesCanvas::clear(Color colour) {
    bind_target();
    // The framebuffer holds premultiplied colour.
    const Color c = render::paint_color(colour, 1.0f);
    m_gl->glClearColor(c.red * c.alpha, c.green * c.alpha, c.blue * c.alpha, c.alpha);
    m_gl->glClear(GL_COLOR_BUFFER_BIT);
}

void GlesCanvas::clear_rects(std::span<const Rect> rects) {
    const Gl& gl = *m_gl;
    bind_target();
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    for (const Rect& rect : rects) {
        const gles_render::ScissorBox box = gles_render::scissor_box(rect, height());
        if (box.width <= 0 || box.height <= 0) continue;
        gl.glScissor(box.x, box.y, box.width, box.height);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    set_scissor(gl, m_clip, height());
}

namespace {

// Whole pixels whose centres lie at least `depth` inside a rectangle with corners of radius up to
// `radius`: the larger of the two arms of the cross its corners leave, the one between the left
// and right corners (inset by the radius across, by the depth down) or the one between the top
// and bottom ones. None when that leaves too little for splitting a draw around it to pay. A pill,
// such as a text field, keeps all but its round ends.
std::optional<Rect> inner_box(Rect rect, float radius, float depth) noexcept {
    constexpr float least = 16.0f;
    const float corner = std::fmax(radius, depth);
    const auto inset = [&](float across, float down) -> std::optional<Rect> {
        const float x0 = std::ceil(rect.x + across), y0 = std::ceil(rect.y + down);
        const float x1 = std::floor(rect.x + rect.width - across), y1 = std::floor(rect.y + rect.height - down);
        if (!(x1 - x0 >= least) || !(y1 - y0 >= least)) return std::nullopt;
        return Rect{x0, y0, x1 - x0, y1 - y0};
    };
    const std::optional<Rect> wide = inset(corner, depth), tall = inset(depth, corner);
    if (!wide || !tall) return wide ? wide : tall;
    return wide->width * wide->height >= tall->width * tall->height ? wide : tall;
}

// Whether a clear writes the bytes the program writes for an opaque `paint`: a channel halfway
// between two 8-bit steps may round either way in either, one on a step (as a theme's colours
// are) never does.
bool clears_alike(Color paint) noexcept {
    if (paint.alpha != 1.0f) return false;
    for (const float c : {paint.red, paint.green, paint.blue}) {
        const float steps = c * 255.0f;
        if (!(std::fabs(steps - std::round(steps)) < 0.25f)) return false;
    }
    return true;
}

// The largest radius the program draws a width × height rectangle's corners with; none when a
// radius is not a number.
std::optional<float> largest_radius(CornerRadii radii, float width, float height) noexcept {
    const float r = std::max({radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left, 0.0f});
    if (!std::isfinite(r) || std::isnan(radii.top_left + radii.top_right + radii.bottom_right + radii.bottom_left))
        return std::nullopt;
    return std::min(r, std::fmin(width, height) * 0.5f);
}

// The scissor box of whole-pixel `rect` within the clip's own scissor box.
gles_render::ScissorBox clipped_box(Rect rect, const std::optional<Rect>& clip, uint32_t canvas_height) noexcept {
    const gles_render::ScissorBox box = gles_render::scissor_box(rect, canvas_height);
    if (!clip) return box;
    const gles_render::ScissorBox limit = gles_render::scissor_box(*clip, canvas_height);
    const int64_t x0 = std::max<int64_t>(box.x, limit.x), y0 = std::max<int64_t>(box.y, limit.y);
    const int64_t x1 = std::min<int64_t>(int64_t{box.x} + box.width, int64_t{limit.x} + limit.width);
    const int64_t y1 = std::min<int64_t>(int64_t{box.y} + box.height, int64_t{limit.y} + limit.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {static_cast<GLint>(x0), static_cast<GLint>(y0), static_cast<GLsizei>(x1 - x0),
            static_cast<GLsizei>(y1 - y0)};
}

// The scissor boxes of the four sides of `quad` around `hole` (whole pixels, inside it), each cut
// to the clip's scissor box; the ones with nothing left are dropped.
std::vector<gles_render::ScissorBox> sides_around(Rect quad, Rect hole, const std::optional<Rect>& clip,
                                                  uint32_t canvas_height) {
    const float x0 = std::floor(quad.x), y0 = std::floor(quad.y);
    const float x1 = std::ceil(quad.x + quad.width), y1 = std::ceil(quad.y + quad.height);
    const Rect& h = hole;
    const Rect sides[] = {{x0, y0, x1 - x0, h.y - y0},
                          {x0, h.y + h.height, x1 - x0, y1 - (h.y + h.height)},
                          {x0, h.y, h.x - x0, h.height},
                          {h.x + h.width, h.y, x1 - (h.x + h.width), h.height}};
    std::vector<gles_render::ScissorBox> boxes;
    for (const Rect& side : sides) {
        if (!has_area(side)) continue;
        const gles_render::ScissorBox scissor = clipped_box(side, clip, canvas_height);
        if (scissor.width > 0 && scissor.height > 0) boxes.push_back(scissor);
    }
    return boxes;
}

// One draw of the rounded-rectangle program on the canvas's target; given `boxes`, only through
// each of them in turn (they are cut to the clip), and the clip's scissor is set again after.
void draw_rect_program(GlesCanvas& canvas, const std::array<float, 16>& mvp, float width, float height, Color colour,
                       CornerRadii radii, float stroke, float pad,
                       const std::vector<gles_render::ScissorBox>* boxes = nullptr,
                       const std::optional<Rect>& clip = std::nullopt) {
    const Gl& gl = *canvas.gl();
    const gles_render::RectProgram& program = canvas.programs().rect_program();
    canvas.bind_target();
    gl.glUseProgram(program.id);
    gl.glUniformMatrix4fv(program.u_mvp, 1, GL_FALSE, mvp.data());
    set_colour(gl, program.u_color, colour, canvas.fields().opacity);
    gl.glUniform2f(program.u_size, width, height);
    set_radii(gl, program.u_radii, radii);
    gl.glUniform1f(program.u_stroke, stroke);
    gl.glUniform1f(program.u_pad, pad);
    if (boxes == nullptr) {
        draw_unit_quad(canvas);
        return;
    }
    gl.glEnable(GL_SCISSOR_TEST);
    for (const gles_render::ScissorBox& box : *boxes) {
        gl.glScissor(box.x, box.y, box.width, box.height);
        draw_unit_quad(canvas);
    }
    set_scissor(gl, clip, canvas.height());
}

}  // namespace

void GlesCanvas::fill_rounded_rect(Rect rect, Color colour, CornerRadii radii) {
    const Rect quad = inflated(rect, 1.0f);
    if (culled(m_clip, quad)) return;
    // An opaque fill covers every pixel a pixel further in than its corners and its edges'
    // smoothing: those are cleared to its colour, which is what the program writes there.
    const Color paint = render::paint_color(colour, m_fields.opacity);
    std::optional<Rect> hole;
    if (clears_alike(paint)) {
        if (const std::optional<float> r = largest_radius(radii, rect.width, rect.height))
            hole = inner_box(rect, *r, 1.0f);
    }
    const std::array<float, 16> mvp = ortho_rect(quad, width(), height());
    if (!hole) {
        draw_rect_program(*this, mvp, rect.width, rect.height, colour, radii, 0.0f, 1.0f);
        return;
    }
    const std::vector<gles_render::ScissorBox> sides = sides_around(quad, *hole, m_clip, height());
    draw_rect_program(*this, mvp, rect.width, rect.height, colour, radii, 0.0f, 1.0f, &sides, m_clip);
    const gles_render::ScissorBox box = clipped_box(*hole, m_clip, height());
    if (box.width <= 0 || box.height <= 0) return;
    m_gl->glEnable(GL_SCISSOR_TEST);
    m_gl->glScissor(box.x, box.y, box.width, box.height);
    m_gl->glClearColor(paint.red, paint.green, paint.blue, 1.0f);
    m_gl->glClear(GL_COLOR_BUFFER_BIT);
    set_scissor(*m_gl, m_clip, height());
}

void GlesCanvas::stroke_rounded_rect(Rect rect, Color colour, CornerRadii radii, float line_width) {
    // The shader takes a stroke width of 0 or less for a fill.
    if (!(line_width > 0.0f) || !std::isfinite(line_width)) return;
    const float pad = line_width * 0.5f + 1.0f;
    const Rect quad = inflated(rect, pad);
    if (culled(m_clip, quad)) return;
    // A pixel further inside than the corners and the line's smoothing stays as it is.
    std::optional<Rect> hole;
    if (const std::optional<float> r = largest_radius(radii, rect.width, rect.height))
        hole = inner_box(rect, *r, pad);
    const std::array<float, 16> mvp = ortho_rect(quad, width(), height());
    if (!hole) {
        draw_rect_program(*this, mvp, rect.width, rect.height, colour, radii, line_width, pad);
        return;
    }
    const std::vector<gles_render::ScissorBox> sides = sides_around(quad, *hole, m_clip, height());
    draw_rect_program(*this, mvp, rect.width, rect.height, colour, radii, line_width, pad, &sides, m_clip);
}

void GlesCanvas::draw_line(Color colour, float x0, float y0, float x1, float y1, float line_width) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    if (!(line_width > 0.0f) || !std::isfinite(line_width)) return;
    const float dx = x1 - x0, dy = y1 - y0;
    const float length = std::hypot(dx, dy);
    if (!(length >= 0.1f) || !std::isfinite(length)) return;
    if (std::fabs(dy) < 0.1f) {
        fill_rounded_rect({std::fmin(x0, x1), std::fmin(y0, y1) - line_width / 2.0f, std::fabs(dx), line_width}, colour,
                          {});
        return;
    }
    if (std::fabs(dx) < 0.1f) {
        fill_rounded_rect({std::fmin(x0, x1) - line_width / 2.0f, std::fmin(y0, y1), line_width, std::fabs(dy)}, colour,
                          {});
        return;
    }
    // Any other line is one rectangle turned along it, grown by a pixel on every side for the
    // anti-aliasing band, so its cost does not grow with its length.
    const float ux = dx / length, uy = dy / length;
    const float quad_length = length + 2.0f, quad_breadth = line_width + 2.0f;
    const float from_x = x0 - ux, from_y = y0 - uy;
    if (m_clip) {
        // The turned quad's bounding box.
        const float reach_x = std::fabs(uy) * quad_breadth * 0.5f, reach_y = std::fabs(ux) * quad_breadth * 0.5f;
        const float end_x = from_x + ux * quad_length, end_y = from_y + uy * quad_length;
        const Rect box{std::fmin(from_x, end_x) - reach_x, std::fmin(from_y, end_y) - reach_y,
                       std::fabs(end_x - from_x) + 2.0f * reach_x, std::fabs(end_y - from_y) + 2.0f * reach_y};
        if (culled(m_clip, box)) return;
    }
    draw_rect_program(*this, segment_mvp(from_x, from_y, ux, uy, quad_length, quad_breadth, width(), height()), length,
                      line_width, colour, {}, 0.0f, 1.0f);
}

void GlesCanvas::blit(const GlesCanvas& source, int32_t x, int32_t y, float fade_bottom_px) {
    const Gl& gl = *m_gl;
    const gles_render::FadeProgram& program = programs().fade_program();
    const auto source_height = static_cast<float>(source.height());
    bind_target();
    gl.glUseProgram(program.id);
    set_mvp(*this, program.u_mvp,
            {static_cast<float>(x), static_cast<float>(y), static_cast<float>(source.width()), source_height});
    gl.glUniform1f(program.u_opacity, m_fields.opacity);
    gl.glUniform1f(program.u_fade_bottom_px,
                   std::isnan(fade_bottom_px) ? 0.0f : std::clamp(fade_bottom_px, 0.0f, source_height));
    gl.glUniform1f(program.u_height_px, source_height);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, source.canvas_texture());
    gl.glUniform1i(program.u_sampler, 0);
    draw_unit_quad(*this);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

void GlesCanvas::present() {
    const Gl& gl = *m_gl;
    const auto w = static_cast<GLsizei>(width()), h = static_cast<GLsizei>(height());
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glUseProgram(programs().copy_program().id);
    gl.glViewport(0, 0, w, h);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_BLEND);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, m_target.texture);
    gl.glUniform1i(programs().copy_program().u_sampler, 0);
    draw_unit_quad(*this);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glEnable(GL_BLEND);
    gl.glViewport(0, 0, w, h);
    m_clip.reset();
    gl.glUseProgram(0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m_target.framebuffer);
}

GLuint GlesCanvas::gradient_lut_texture(const theme::GradientLut& table) {
    const uint64_t key = gles_render::lut_key(table);
    if (const auto found = m_lut_textures.find(key); found != m_lut_textures.end()) return found->second;
    const Gl& gl = *m_gl;
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    if (texture == 0) fatal("gradient LUT texture: glGenTextures gave 0");
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, theme::GRADIENT_LUT_TEXELS, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    table.data());
    gles_render::set_texture_sampling(gl, GL_LINEAR);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    m_lut_textures.emplace(key, texture);
    return texture;
}

namespace {

// The uniforms the two gradient programs share, with the table's texture bound to unit 0.
template <typename Program>
void set_gradient_uniforms(const GlesCanvas& canvas, const Program& program, Rect rect, CornerRadii radii,
                           GLuint texture) {
    const Gl& gl = *canvas.gl();
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glUseProgram(program.id);
    set_mvp(canvas, program.u_mvp, inflated(rect, 1.0f));
    gl.glUniform1i(program.u_lut, 0);
    gl.glUniform2f(program.u_size, rect.width, rect.height);
    set_radii(gl, program.u_radii, radii);
    gl.glUniform1f(program.u_pad, 1.0f);
    gl.glUniform1f(program.u_lut_domain_min, theme::GRADIENT_LUT_MIN);
    gl.glUniform1f(program.u_lut_domain_span, theme::GRADIENT_LUT_SPAN);
}

}  // namespace

void GlesCanvas::fill_linear_gradient(Rect rect, const Paint::Linear& gradient, CornerRadii radii) {
    if (culled(m_clip, inflated(rect, 1.0f))) return;
    const GLuint texture = gradient_lut_texture(theme::build_gradient_lut(gradient.stops, gradient.space));
    const float a = gradient.angle_deg * 0.017453292f;
    const float s = std::sin(a), k = std::cos(a);
    const Gl& gl = *m_gl;
    const gles_render::LinearGradientProgram& program = programs().linear_gradient_program();
    bind_target();
    set_gradient_uniforms(*this, program, rect, radii, texture);
    gl.glUniform2f(program.u_dir, s, -k);
    gl.glUniform1f(program.u_line_length,
                   std::fmax(std::fabs(rect.width * s) + std::fabs(rect.height * k), 0.001f));
    draw_unit_quad(*this);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

void GlesCanvas::fill_radial_gradient(Rect rect, const Paint::Radial& gradient, CornerRadii radii) {
    if (culled(m_clip, inflated(rect, 1.0f))) return;
    const GLuint texture = gradient_lut_texture(theme::build_gradient_lut(gradient.stops, gradient.space));
    const Gl& gl = *m_gl;
    const gles_render::RadialGradientProgram& program = programs().radial_gradient_program();
    bind_target();
    set_gradient_uniforms(*this, program, rect, radii, texture);
    gl.glUniform2f(program.u_center, gradient.center[0], gradient.center[1]);
    gl.glUniform1f(program.u_radius_frac, gradient.radius);
    draw_unit_quad(*this);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

void GlesCanvas::draw_outer_shadow(Rect rect, const Shadow& shadow, CornerRadii radii) {
    // fmax passes over NaN: a NaN blur or spread counts as 0.
    const float pad = std::fmax(shadow.blur, 0.0f) + std::fmax(shadow.spread, 0.0f) + 1.0f;
    const Rect moved = translated(rect, shadow.offset[0], shadow.offset[1]);
    const Rect quad = inflated(moved, pad);
    if (culled(m_clip, quad)) return;
    const Gl& gl = *m_gl;
    const gles_render::ShadowProgram& program = programs().shadow_program();
    bind_target();
    gl.glUseProgram(program.id);
    set_mvp(*this, program.u_mvp, quad);
    gl.glUniform2f(program.u_size, rect.width, rect.height);
    gl.glUniform2f(program.u_padding, pad, pad);
    set_radii(gl, program.u_radii, radii);
    gl.glUniform1f(program.u_spread, shadow.spread);
    gl.glUniform1f(program.u_sigma, std::fmax(shadow.blur * 0.5f, 0.5f));
    set_colour(gl, program.u_color, shadow.color, m_fields.opacity);
    draw_unit_quad(*this);
}

void GlesCanvas::draw_inset_shadow(Rect rect, const Shadow& shadow, CornerRadii radii) {
    if (culled(m_clip, inflated(rect, 1.0f))) return;
    const Gl& gl = *m_gl;
    if (shadow.blend == BlendMode::Overlay) {
        draw_overlay_inset_shadow(rect, shadow, radii);
        return;
    }
    bind_target();
    switch (shadow.blend) {
        case BlendMode::PlusLighter: gl.glBlendFunc(GL_ONE, GL_ONE); break;
        case BlendMode::Multiply:
            gl.glBlendFuncSeparate(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case BlendMode::Screen: gl.glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE); break;
        case BlendMode::Normal:
        case BlendMode::Overlay: break;
    }
    set_inset_uniforms(*this, programs().inset_shadow_program(), rect, shadow, radii, m_fields.opacity);
    draw_unit_quad(*this);
    if (shadow.blend != BlendMode::Normal) gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void GlesCanvas::draw_overlay_inset_shadow(Rect rect, const Shadow& shadow, CornerRadii radii) {
    const Gl& gl = *m_gl;
    const auto canvas_w = static_cast<float>(width()), canvas_h = static_cast<float>(height());
    if (!m_snapshot)
        m_snapshot = gles_render::create_texture_target(gl, m_es3, width(), height(), "aux_a FBO", "aux_a FBO");

    // Copy the canvas under the quad (within the canvas and the clip) to the same place in the
    // snapshot, in whole pixels that cover it: the shader reads every pixel it draws on.
    const Rect quad = inflated(rect, 1.0f);
    Rect under = intersection(quad, {0.0f, 0.0f, canvas_w, canvas_h});
    if (m_clip) under = intersection(under, *m_clip);
    if (has_area(under)) {
        // The far edges, a sum in float, may round a hair past the canvas; the texture ends there.
        const auto w = static_cast<int32_t>(width()), h = static_cast<int32_t>(height());
        const int32_t x0 = saturating_cast<int32_t>(std::floor(under.x));
        const int32_t y0 = saturating_cast<int32_t>(std::floor(under.y));
        const int32_t x1 = std::min(saturating_cast<int32_t>(std::ceil(under.x + under.width)), w);
        const int32_t y1 = std::min(saturating_cast<int32_t>(std::ceil(under.y + under.height)), h);
        const GLint gl_y = h - y1;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, m_target.framebuffer);
        gl.glBindTexture(GL_TEXTURE_2D, m_snapshot->texture);
        gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x0, gl_y, x0, gl_y, x1 - x0, y1 - y0);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    }

    const gles_render::InsetOverlayProgram& program = programs().inset_overlay_program();
    bind_target();
    set_inset_uniforms(*this, program, rect, shadow, radii, m_fields.opacity);
    gl.glUniform2f(program.u_canvas_size, canvas_w, canvas_h);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, m_snapshot->texture);
    gl.glUniform1i(program.u_snapshot, 0);
    draw_unit_quad(*this);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace tovik
