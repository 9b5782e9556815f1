#pragma once
// Small OpenGL ES helpers of the GLES canvas: the transform that places the unit quad on a pixel
// rectangle, building a program, making an empty texture, and vertex arrays from the core entry
// points or, where those are absent (OpenGL ES 2), the OES ones. Each needs the canvas's context
// current.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "egl_context.hpp"
#include "render/render.hpp"

namespace tovik::gles_render {

// The u_mvp (column-major, uploaded untransposed) that places the unit quad on `rect`, given in
// canvas pixels with y growing downward, on a target of width × height: a quad point (u, v) lands
// on pixel (x + u·w, y + (1 − v)·h), so v = 0 is the rectangle's bottom edge on screen.
std::array<float, 16> ortho_rect(Rect rect, uint32_t target_width, uint32_t target_height) noexcept;

struct AttribBinding {
    GLuint location;
    const char* name;
};

// Compiles both shaders, binds the attributes in list order, links and returns the program (its
// shaders already deleted). Stops the program with "VS: ", "FS: " or "Link: " and the driver's
// log when a step fails.
GLuint compile_program(const Gl& gl, std::string_view vertex_source, std::string_view fragment_source,
                       std::span<const AttribBinding> bindings);

// A new RGBA texture of width × height with undefined contents (GL_RGBA8 storage on OpenGL ES 3,
// GL_RGBA on 2), nearest filtering, clamped at the edges; left unbound.
GLuint create_texture(const Gl& gl, bool es3, uint32_t width, uint32_t height);

// Sampling of the bound GL_TEXTURE_2D: both filters `filter`, both axes clamped to the edge.
void set_texture_sampling(const Gl& gl, GLint filter);

GLuint gen_vertex_array(const Gl& gl);
void bind_vertex_array(const Gl& gl, GLuint vertex_array);

}  // namespace tovik::gles_render
