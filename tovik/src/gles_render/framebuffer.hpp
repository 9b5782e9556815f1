#pragma once
// Framebuffers of the GLES canvas, each drawing into one RGBA colour texture of its own: the
// canvas's target, an offscreen layer's, and the snapshot that the overlay blend of an inset
// shadow copies the canvas into. GlesCanvas::new_offscreen and GlesCanvas::resize live here too.

#include <cstdint>
#include <string_view>

#include "egl_context.hpp"

namespace tovik::gles_render {

// A framebuffer with a texture as its colour attachment 0.
struct TextureTarget {
    GLuint framebuffer = 0;
    GLuint texture = 0;
};

// glGenFramebuffers, create_texture of width × height, and the texture attached; the framebuffer
// is left bound. Stops the program with "`maker`: glGenFramebuffers gave 0", or with "`name`
// incomplete: 0x" and the status in lowercase hexadecimal when the framebuffer is not complete
// (as it is not for a size above the driver's limit).
TextureTarget create_texture_target(const Gl& gl, bool es3, uint32_t width, uint32_t height, std::string_view maker,
                                    std::string_view name);

// Attaches `texture` as colour attachment 0 of `framebuffer`, which is left bound.
void attach_texture(const Gl& gl, GLuint framebuffer, GLuint texture);

// Deletes the framebuffer, then its texture.
void delete_texture_target(const Gl& gl, const TextureTarget& target);

}  // namespace tovik::gles_render
