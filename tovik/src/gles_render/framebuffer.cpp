#include "gles_render/framebuffer.hpp"

#include "gles_render/gles_canvas.hpp"
#include "gles_render/helpers.hpp"
#include "platform/diag.hpp"

namespace tovik::gles_render {

TextureTarget create_texture_target(const Gl& gl, bool es3, uint32_t width, uint32_t height, std::string_view maker,
                                    std::string_view name) {
    TextureTarget target;
    gl.glGenFramebuffers(1, &target.framebuffer);
    if (target.framebuffer == 0) fatal(fmt::format("{}: glGenFramebuffers gave 0", maker));
    target.texture = create_texture(gl, es3, width, height);
    attach_texture(gl, target.framebuffer, target.texture);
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

GlesCanvas GlesCanvas::new_offscreen(const GlesCanvas& parent, uint32_t width, uint32_t height) {
    GlesCanvas layer(parent.m_gl, parent.m_es3, parent.m_fields.offscreen(width, height), parent.m_shared);
    const Gl& gl = *layer.m_gl;
    layer.m_target = gles_render::create_texture_target(gl, layer.m_es3, width, height, "create_framebuffer", "sub-FBO");
    layer.m_atlas = create_atlas(gl, parent.m_atlas.format);
    return layer;
}

void GlesCanvas::resize(uint32_t width, uint32_t height) {
    if (width == m_fields.width && height == m_fields.height) return;
    const Gl& gl = *m_gl;
    m_fields.width = width;
    m_fields.height = height;
    gl.glDeleteTextures(1, &m_target.texture);
    m_target.texture = gles_render::create_texture(gl, m_es3, width, height);
    gles_render::attach_texture(gl, m_target.framebuffer, m_target.texture);
    gl.glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    if (m_snapshot) {
        gles_render::delete_texture_target(gl, *m_snapshot);
        m_snapshot.reset();
    }
}

}  // namespace tovik
