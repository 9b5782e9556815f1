// Pictures and textures on the GLES canvas: the upload cache, and every picture drawn as the unit
// quad with the texture program.

#include "gles_render/image.hpp"

#include <cmath>
#include <limits>

#include "gles_render/gles_canvas.hpp"
#include "gles_render/helpers.hpp"
#include "platform/diag.hpp"
#include "render/software_canvas.hpp"
#include "theme/assets.hpp"

namespace tovik::gles_render {

// Checks the declared size against the bytes, premultiplies a copy and uploads that, so the
// caller's pixels stay as they were.
GLuint upload_rgba_texture(const Gl& gl, bool es3, int32_t width, int32_t height, std::span<const uint8_t> pixels) {
    int64_t expected = 0;
    // The product of two 32-bit sizes fits in 64 bits, but times 4 it may not: 2147483647 squared
    // times 4 is about 1.8e19. An overflow becomes the largest int64_t, which no real span's size
    // equals.
    if (__builtin_mul_overflow(int64_t{width}, int64_t{height}, &expected) ||
        __builtin_mul_overflow(expected, int64_t{4}, &expected))
        expected = std::numeric_limits<int64_t>::max();
    static constexpr uint8_t transparent[4] = {0, 0, 0, 0};
    // The sign tests are needed beside the byte count: -2 × -3 × 4 is 24 and would match a span of
    // 24 bytes.
    if (width <= 0 || height <= 0 || static_cast<uint64_t>(expected) != pixels.size()) {
        warnf("[tovik] upload_rgba_texture: refusing malformed upload — {}×{} declared, {} bytes provided, expected {}",
              width, height, pixels.size(), std::max<int64_t>(expected, 0));
        // Carrying on with one transparent pixel still gives the caller a texture name it can draw
        // and delete.
        width = height = 1;
        pixels = transparent;
    }
    std::vector<uint8_t> premultiplied(pixels.begin(), pixels.end());
    // The size check above makes the byte count a multiple of 4, so at + 3 stays in range. Adding
    // 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    // Premultiplying before the linear filter also keeps the colour of fully transparent pixels
    // from bleeding into their neighbours.
    for (size_t at = 0; at < premultiplied.size(); at += 4) {
        const unsigned a = premultiplied[at + 3];
        for (size_t c = 0; c < 3; ++c)
            premultiplied[at + c] = static_cast<uint8_t>((premultiplied[at + c] * a + 127) / 255);
    }
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    if (texture == 0) fatal("upload_rgba_texture: glGenTextures gave 0");
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, es3 ? GL_RGBA8 : GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    premultiplied.data());
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Width and height take separate halves of the 64-bit word, so 2 × 3 and 3 × 2 differ for the same
// buffer. Collisions are harmless, as Key's equality decides.
size_t ImageTextures::KeyHash::operator()(const Key& key) const noexcept {
    const uint64_t h = reinterpret_cast<uintptr_t>(key.buffer) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (uint64_t{key.width} << 32 | key.height));
}

namespace {

// Whether the weak reference is to that very buffer. While it is held no other buffer can take
// the address, so an entry found by address and not this buffer's belongs to a dead one.
bool same_buffer(const std::weak_ptr<const std::vector<uint8_t>>& held, const ImageTextures::Buffer& buffer) noexcept {
    // When neither orders before the other, both share one control block; this compares owners
    // without locking the weak reference.
    return !held.expired() && !held.owner_before(buffer) && !buffer.owner_before(held);
}

}  // namespace

// Leaves the recency order alone, so asking does not protect a picture from eviction.
bool ImageTextures::contains(const Buffer& buffer, uint32_t width, uint32_t height) const noexcept {
    const auto found = m_textures.find(key_of(buffer, width, height));
    return found != m_textures.end() && same_buffer(found->second.buffer, buffer);
}

// Keeps the map, the recency list and the byte total in step. The list node goes first because its
// iterator lives in the map entry, and the returned iterator lets a sweep over the map continue.
ImageTextures::Map::iterator ImageTextures::erase(const Gl& gl, Map::iterator at) noexcept {
    gl.glDeleteTextures(1, &at->second.texture);
    // The subtraction stops at 0, as an unsigned total that wrapped would look far above the
    // budget.
    m_total_bytes -= std::min(m_total_bytes, uint64_t{at->first.width} * at->first.height * 4);
    m_recency.erase(at->second.recency);
    return m_textures.erase(at);
}

// A hit only moves the entry to the recent end. A miss first sweeps out dead buffers, then
// uploads, records and evicts. The returned name belongs to the cache and a later miss may delete
// it, so it should be drawn at once.
GLuint ImageTextures::texture(const Gl& gl, bool es3, const Buffer& buffer, uint32_t width, uint32_t height) {
    const Key key = key_of(buffer, width, height);
    if (const auto hit = m_textures.find(key); hit != m_textures.end() && same_buffer(hit->second.buffer, buffer)) {
        // Splicing moves the node without invalidating iterators, so the one stored in the entry
        // still holds.
        m_recency.splice(m_recency.end(), m_recency, hit->second.recency);
        return hit->second.texture;
    }
    // A picture whose buffer is gone can never be drawn again; that includes one found at this
    // address.
    for (auto at = m_textures.begin(); at != m_textures.end();)
        at = at->second.buffer.expired() ? erase(gl, at) : std::next(at);

    // Sizes are capped before the cast so that a huge one cannot turn negative.
    const GLuint texture = upload_rgba_texture(gl, es3, static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX)),
                                               static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX)), *buffer);
    m_recency.push_back(key);
    // Emplace would keep an existing entry under this key; the sweep has already removed any left
    // by a dead buffer at the same address.
    m_textures.emplace(key, Entry{buffer, texture, std::prev(m_recency.end())});
    // Counted from the declared size, just as erase subtracts it. Pictures of 1920 × 1080 take
    // 8294400 bytes each: four fit in the budget, and a fifth evicts the least recently drawn.
    m_total_bytes += uint64_t{width} * height * 4;
    // The picture just uploaded stays, even alone above the budget.
    while (m_total_bytes > IMAGE_CACHE_BUDGET && m_recency.size() >= 2) erase(gl, m_textures.find(m_recency.front()));
    return texture;
}

// Needs the context that owns the textures; afterwards the cache is empty and can be filled again.
void ImageTextures::release(const Gl& gl) noexcept {
    for (const auto& [key, entry] : m_textures) gl.glDeleteTextures(1, &entry.texture);
    m_textures.clear();
    m_recency.clear();
    m_total_bytes = 0;
}

}  // namespace tovik::gles_render

namespace tovik {
namespace {

// The texture stretched over `rect` rounded to whole pixels (halves away from zero), on the bound
// target.
void draw_textured_quad(const GlesCanvas& canvas, GLuint texture, Rect rect, float opacity) {
    const Gl& gl = *canvas.gl();
    // Position and size are rounded separately, so the size in pixels does not depend on where the
    // picture lies: x 10.4 and width 20.4 give 10 and 20.
    const Rect at{std::round(rect.x), std::round(rect.y), std::round(rect.width), std::round(rect.height)};
    const gles_render::TextureProgram& program = canvas.programs().texture_program();
    gl.glUseProgram(program.id);
    gl.glUniformMatrix4fv(program.u_mvp, 1, GL_FALSE,
                          gles_render::ortho_rect(at, canvas.width(), canvas.height()).data());
    // The two opacities multiply: 0.5 on a canvas at 0.5 draws at 0.25.
    gl.glUniform1f(program.u_opacity, opacity * canvas.fields().opacity);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // The sampler takes the index of the texture unit, 0 for GL_TEXTURE0, not the texture's name.
    gl.glUniform1i(program.u_sampler, 0);
    gles_render::bind_vertex_array(gl, canvas.shared().quad_vao);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    gles_render::bind_vertex_array(gl, 0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

void GlesCanvas::draw_image_data(const ImageData& image, uint32_t width, uint32_t height, Rect rect, float opacity) {
    // A refused picture returns before any GL call, leaving the context's state and the cache
    // untouched.
    if (!render::accept_picture("GlesCanvas", image.pixels().size(), width, height)) return;
    bind_target();
    const GLuint texture = m_image_textures.texture(*m_gl, m_es3, image.shared_pixels(), width, height);
    draw_textured_quad(*this, texture, rect, opacity);
}

void GlesCanvas::draw_image_data(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, Rect rect,
                                 float opacity) {
    if (!render::accept_picture("GlesCanvas", pixels.size(), width, height)) return;
    bind_target();
    // Borrowed bytes have no identity to find them by again.
    const GLuint texture =
        gles_render::upload_rgba_texture(*m_gl, m_es3, static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX)),
                                         static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX)), pixels);
    draw_textured_quad(*this, texture, rect, opacity);
    // GL finishes draws already issued with the texture, so it can be deleted right after the
    // call.
    m_gl->glDeleteTextures(1, &texture);
}

// The texture stays the caller's: it is neither cached nor deleted here.
void GlesCanvas::draw_texture(GLuint texture, Rect rect, float opacity) {
    bind_target();
    draw_textured_quad(*this, texture, rect, opacity);
}

GLuint GlesCanvas::run_foreign_gl(const std::function<GLuint(const Gl&)>& paint) {
    const Gl& gl = *m_gl;
    // Without this the canvas's clip would also cut what the callback draws.
    gl.glDisable(GL_SCISSOR_TEST);
    const GLuint result = paint(gl);
    // The callback may change blending, so the canvas's premultiplied source-over is set again.
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Restores the framebuffer, the viewport and the clip's scissor, which was switched off above.
    bind_target();
    return result;
}

}  // namespace tovik
