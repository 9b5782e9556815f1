#pragma once
// The clip of a software canvas: the rectangles as the caller gave them, and a mask of their
// union with one byte per pixel (255 inside, 0 outside) that every drawing operation reads.
// The mask always has the size of the canvas's pixels.

#include <cstdint>
#include <span>
#include <vector>

#include "render/render.hpp"

namespace tovik::render {

// Whole pixels from (x0, y0) up to but not including (x1, y1).
struct PixelBox {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const PixelBox&) const = default;
};

class ClipMask {
public:
    // Clips a width × height canvas to the union of `rects`, each clamped to the canvas. When
    // no rectangle keeps any area there, the clip is removed instead and the canvas draws
    // unclipped. A pixel is inside when its centre is.
    void set(std::span<const Rect> rects, uint32_t width, uint32_t height);
    void clear() noexcept;
    // Fits the mask to new pixels, from the same rectangles.
    void resize(uint32_t width, uint32_t height);

    bool active() const noexcept { return m_active; }
    // Null without a clip.
    const uint8_t* mask() const noexcept { return m_active ? m_mask.data() : nullptr; }
    // The smallest box holding every pixel inside the clip; drawing needs to look no further.
    // Only meaningful while a clip is set.
    PixelBox bounds() const noexcept { return m_bounds; }
    // The rectangles as given; empty without a clip.
    std::span<const Rect> rects() const noexcept;

private:
    std::vector<Rect> m_rects;
    std::vector<uint8_t> m_mask;  // keeps its allocation while no clip is set
    PixelBox m_bounds;
    bool m_active = false;
};

}  // namespace tovik::render
