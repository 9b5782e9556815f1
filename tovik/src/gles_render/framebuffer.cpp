/*
 * Makes, resizes and reads back the textures that canvases draw into. Creation and resizing both
 * go through attach_texture, which leaves the framebuffer bound, and the status check and the
 * clear that follow rely on that binding. Reading converts between GL's rows, counted from the
 * bottom, and an image whose first row is the top one.
 */
#include "gles_render/framebuffer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "gles_render/gles_canvas.hpp"
#include "gles_render/helpers.hpp"
#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/num.hpp"
#include "render/swap_red_blue.hpp"

namespace tovik::gles_render {

TextureTarget create_texture_target(const Gl& gl, bool es3, uint32_t width, uint32_t height, std::string_view maker,
                                    std::string_view name) {
    TextureTarget target;
    gl.glGenFramebuffers(1, &target.framebuffer);
    if (target.framebuffer == 0) fatal(fmt::format("{}: glGenFramebuffers gave 0", maker));
    target.texture = create_texture(gl, es3, width, height);
    attach_texture(gl, target.framebuffer, target.texture);
    // The check looks at whichever framebuffer is bound, here the one attach_texture has just
    // bound.
    GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) fatal(fmt::format("{} incomplete: 0x{:x}", name, status));
    return target;
}

void attach_texture(const Gl& gl, GLuint framebuffer, GLuint texture) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

void delete_texture_target(const Gl& gl, const TextureTarget& target) {
    gl.glDeleteFramebuffers(1, &target.framebuffer);
    gl.glDeleteTextures(1, &target.texture);
}

}  // namespace tovik::gles_render

namespace tovik {

// The layer shares the parent's entry points, programs and vertex buffers but owns its target and
// glyph atlas, so destroying it leaves the parent's textures alone. Its framebuffer is still bound
// on return.
GlesCanvas GlesCanvas::new_offscreen(const GlesCanvas& parent, uint32_t width, uint32_t height) {
    GlesCanvas layer(parent.m_gl, parent.m_es3, parent.m_fields.offscreen(width, height), parent.m_shared);
    const Gl& gl = *layer.m_gl;
    layer.m_target = gles_render::create_texture_target(gl, layer.m_es3, width, height, "create_framebuffer", "sub-FBO");
    layer.m_atlas = create_atlas(gl, parent.m_atlas.format);
    return layer;
}

// No rectangles means the whole canvas. Pixels of the image outside the rectangles keep their
// values, and the canvas's framebuffer stays bound.
void GlesCanvas::read_pixels(std::span<const Rect> rects, std::span<uint8_t> image, size_t stride,
                             bool swap_red_blue) const {
    const Gl& gl = *m_gl;
    const int64_t w = width(), h = height();
    invariant(stride >= static_cast<size_t>(w) * 4 && image.size() >= stride * static_cast<size_t>(h),
              "read_pixels into an image smaller than the canvas");
    const Rect whole{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m_target.framebuffer);
    // Written whole by each read, so never zeroed first.
    std::unique_ptr<uint8_t[]> rows;
    size_t room = 0;
    for (const Rect& rect : rects.empty() ? std::span(&whole, 1) : rects) {
        // Edges round outwards so that partly covered pixels are included: x = 1.25 with width 2.5
        // reads columns 1 to 3. Saturating before the clamp keeps huge coordinates in range.
        const int64_t x0 = std::clamp<int64_t>(saturating_cast<int32_t>(std::floor(rect.x)), 0, w);
        const int64_t y0 = std::clamp<int64_t>(saturating_cast<int32_t>(std::floor(rect.y)), 0, h);
        const int64_t x1 = std::clamp<int64_t>(saturating_cast<int32_t>(std::ceil(rect.x + rect.width)), 0, w);
        const int64_t y1 = std::clamp<int64_t>(saturating_cast<int32_t>(std::ceil(rect.y + rect.height)), 0, h);
        if (x1 <= x0 || y1 <= y0) continue;
        // Four bytes a pixel make each row a multiple of 4, so GL's default pack alignment adds no
        // padding.
        const auto row = static_cast<size_t>(x1 - x0) * 4;
        // The buffer only grows, so later rectangles that fit reuse it.
        if (const size_t size = row * static_cast<size_t>(y1 - y0); size > room) {
            rows = std::make_unique_for_overwrite<uint8_t[]>(size);
            room = size;
        }
        // The framebuffer counts its rows from the bottom.
        gl.glReadPixels(static_cast<GLint>(x0), static_cast<GLint>(h - y1), static_cast<GLsizei>(x1 - x0),
                        static_cast<GLsizei>(y1 - y0), GL_RGBA, GL_UNSIGNED_BYTE, rows.get());
        for (int64_t y = y0; y < y1; ++y) {
            // With h = 100 and rows 10 to 29 wanted, the read starts at GL row 70, and image row
            // 10 comes from the last buffer row, 19.
            const uint8_t* from = rows.get() + static_cast<size_t>(y1 - 1 - y) * row;
            uint8_t* to = image.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x0) * 4;
            if (swap_red_blue)
                render::swap_red_blue(from, to, static_cast<size_t>(x1 - x0));
            else
                std::memcpy(to, from, row);
        }
    }
}

void GlesCanvas::resize(uint32_t width, uint32_t height) {
    // An unchanged size keeps the drawn content; any other size ends in a cleared canvas.
    if (width == m_fields.width && height == m_fields.height) return;
    const Gl& gl = *m_gl;
    m_fields.width = width;
    m_fields.height = height;
    gl.glDeleteTextures(1, &m_target.texture);
    m_target.texture = gles_render::create_texture(gl, m_es3, width, height);
    // The framebuffer keeps its name and only its texture is replaced. This also binds it, so the
    // clear below reaches the new texture.
    gles_render::attach_texture(gl, m_target.framebuffer, m_target.texture);
    gl.glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    // The snapshot has the old size, so it is dropped here instead of being resized.
    if (m_snapshot) {
        gles_render::delete_texture_target(gl, *m_snapshot);
        m_snapshot.reset();
    }
}

}  // namespace tovik
