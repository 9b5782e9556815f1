// Pictures, layers and copying the pixels out. A picture drawn at its own size onto whole
// pixels, and every layer, is composited row by row; a scaled picture goes through the
// rasterizer's bilinear sampler from a premultiplied copy in the thread's scratch buffer.

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/diag.hpp"
#include "platform/num.hpp"
#include "render/setup.hpp"

namespace tovik {
namespace {

// Pixels as 32-bit words in memory order: red is the lowest byte on a little-endian machine.
constexpr int ALPHA_SHIFT = std::endian::native == std::endian::little ? 24 : 0;

uint32_t load(const uint8_t* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store(uint8_t* p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }

// Source-over of premultiplied pixels: s + d × (255 − alpha of s) / 255, rounded, on all four
// bytes at once (two at a time in each half of the word).
uint32_t over(uint32_t s, uint32_t d) noexcept {
    const uint32_t keep = 255 - ((s >> ALPHA_SHIFT) & 0xFF);
    uint32_t rb = (d & 0x00FF00FF) * keep + 0x00800080;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    uint32_t ga = ((d >> 8) & 0x00FF00FF) * keep + 0x00800080;
    ga = (ga + ((ga >> 8) & 0x00FF00FF)) & 0xFF00FF00;
    return s + (rb | ga);
}

// The premultiplied copy of one straight RGBA pixel at opacity t × its alpha.
uint32_t premultiplied(const uint8_t* p, float opacity) noexcept {
    const float t = static_cast<float>(p[3]) / 255.0f * opacity;
    const uint8_t out[4] = {saturating_cast<uint8_t>(static_cast<float>(p[0]) * t),
                            saturating_cast<uint8_t>(static_cast<float>(p[1]) * t),
                            saturating_cast<uint8_t>(static_cast<float>(p[2]) * t), saturating_cast<uint8_t>(255.0f * t)};
    return load(out);
}

// The part of a width × height source placed at (x, y) that lands on the canvas.
struct Placement {
    int64_t src_x, src_y, dst_x, dst_y, columns, rows;
};

std::optional<Placement> place(int64_t x, int64_t y, int64_t width, int64_t height, int64_t canvas_width,
                               int64_t canvas_height) noexcept {
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min(x + width, canvas_width), bottom = std::min(y + height, canvas_height);
    if (left >= right || top >= bottom) return std::nullopt;
    return Placement{left - x, top - y, left, top, right - left, bottom - top};
}

// Calls `pixel(source_word_at, destination)` for every placed pixel the mask lets through.
template <typename Pixel>
void composite(uint8_t* canvas, int64_t canvas_width, const uint8_t* mask, const uint8_t* source, int64_t source_width,
               Placement at, Pixel&& pixel) {
    for (int64_t row = 0; row < at.rows; ++row) {
        const uint8_t* s = source + ((at.src_y + row) * source_width + at.src_x) * 4;
        const int64_t line = (at.dst_y + row) * canvas_width + at.dst_x;
        uint8_t* d = canvas + line * 4;
        const uint8_t* m = mask != nullptr ? mask + line : nullptr;
        for (int64_t col = 0; col < at.columns; ++col, s += 4, d += 4) {
            if (m != nullptr && m[col] == 0) continue;
            pixel(s, d);
        }
    }
}

void over_pixel(uint32_t s, uint8_t* d) noexcept {
    const uint32_t alpha = (s >> ALPHA_SHIFT) & 0xFF;
    if (alpha == 255)
        store(d, s);
    else if (alpha != 0)
        store(d, over(s, load(d)));
}

// The premultiplied copy's buffer, reused by every scaled picture of its thread. It is taken
// out of its slot while in use and put back with its capacity.
thread_local std::vector<uint8_t> t_image_scratch;

}  // namespace

void SoftwareCanvas::draw_image_data(std::span<const uint8_t> bytes, uint32_t width, uint32_t height, Rect rect,
                                     float opacity) {
    uint64_t expected = 0;
    if (__builtin_mul_overflow(uint64_t{width}, uint64_t{height}, &expected) ||
        __builtin_mul_overflow(expected, uint64_t{4}, &expected))
        expected = std::numeric_limits<uint64_t>::max();
    if (width == 0 || height == 0 || bytes.size() != expected) {
        warnf("[tovik] SoftwareCanvas::draw_image_data: refusing draw — {}×{} declared, {} bytes provided, expected {}",
              width, height, bytes.size(), expected);
        return;
    }
    const float rx = std::round(rect.x), ry = std::round(rect.y);
    const float rw = std::round(rect.width), rh = std::round(rect.height);
    if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rw) || !std::isfinite(rh)) return;
    if (rw <= 0.0f || rh <= 0.0f || width > MAX_WIDTH) return;
    const float total_opacity = opacity * m_fields.opacity;

    if (rw == static_cast<float>(width) && rh == static_cast<float>(height)) {
        // At its own size on whole pixels the bilinear sample is the source pixel itself.
        const auto at = place(saturating_cast<int64_t>(rx), saturating_cast<int64_t>(ry), width, height, this->width(),
                              this->height());
        if (!at) return;
        composite(m_pixels.data(), this->width(), m_clip.mask(), bytes.data(), width, *at,
                  [total_opacity](const uint8_t* s, uint8_t* d) {
                      // An opaque pixel at full opacity is its own premultiplied copy.
                      over_pixel(s[3] == 255 && total_opacity == 1.0f ? load(s) : premultiplied(s, total_opacity), d);
                  });
        return;
    }

    if (width > render::MAX_PIXMAP_SIDE || height > render::MAX_PIXMAP_SIDE) return;
    std::vector<uint8_t> scratch = std::exchange(t_image_scratch, {});
    scratch.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 4) store(scratch.data() + i, premultiplied(bytes.data() + i, total_opacity));
    render::draw_pixmap({m_pixels.data(), this->width(), this->height(), m_clip.mask()}, scratch.data(), width, height,
                        rw / static_cast<float>(width), rh / static_cast<float>(height), rx, ry);
    t_image_scratch = std::move(scratch);
}

void SoftwareCanvas::blit(const SoftwareCanvas& source, int32_t x, int32_t y) {
    const auto at = place(x, y, source.width(), source.height(), width(), height());
    if (!at) return;
    composite(m_pixels.data(), width(), m_clip.mask(), source.m_pixels.data(), source.width(), *at,
              [](const uint8_t* s, uint8_t* d) { over_pixel(load(s), d); });
}

void SoftwareCanvas::copy_to_buffer(std::span<uint8_t> destination, bool swap_red_blue) const noexcept {
    const size_t n = std::min(m_pixels.size(), destination.size());
    if (n == 0) return;
    if (!swap_red_blue) {
        std::memcpy(destination.data(), m_pixels.data(), n);
        return;
    }
    const uint8_t* s = m_pixels.data();
    uint8_t* d = destination.data();
    for (size_t at = 0; at + 4 <= n; at += 4) {
        d[at] = s[at + 2];
        d[at + 1] = s[at + 1];
        d[at + 2] = s[at];
        d[at + 3] = s[at + 3];
    }
}

}  // namespace tovik
