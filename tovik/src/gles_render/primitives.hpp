#pragma once
// Pieces of the GLES canvas's drawing operations (GlesCanvas in gles_render/gles_canvas.hpp) that
// are plain arithmetic: the scissor box of a clip rectangle and the cache key of a gradient table.

#include <cstdint>
#include <span>

#include "egl_context.hpp"
#include "render/render.hpp"
#include "theme/gradient_lut.hpp"

namespace tovik::gles_render {

// A scissor rectangle in OpenGL's convention: whole pixels, origin at the bottom-left corner.
struct ScissorBox {
    GLint x = 0, y = 0;
    GLsizei width = 0, height = 0;

    bool operator==(const ScissorBox&) const = default;
};

// The box of a rectangle given in canvas pixels (y down) on a canvas `canvas_height` high: left
// ⌊x⌋, width ⌈w⌉, height ⌈h⌉, bottom H − (⌊y⌋ + ⌈h⌉), sizes at least 0, every value saturating
// (NaN gives 0). Rows below the canvas are cut off the box, so its bottom is at least 0.
ScissorBox scissor_box(Rect rect, uint32_t canvas_height) noexcept;

// SipHash-1-3 with both keys 0 over `data`.
uint64_t siphash13(std::span<const uint8_t> data) noexcept;

// The key a gradient table's texture is cached under: SipHash-1-3 of the table's length as a
// 64-bit little-endian number followed by its bytes, so equal tables share one texture.
uint64_t lut_key(const theme::GradientLut& table) noexcept;

}  // namespace tovik::gles_render
