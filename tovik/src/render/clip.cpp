/*
 * Turns clip rectangles into a byte mask with a bounding box, and clears canvas pixels. Setting a
 * clip erases the old mask within its old bounds, then marks each rectangle's pixels and widens
 * the new bounds. A clear without a clip only records a colour, which settle_clear later writes to
 * the pixels.
 */
#include "render/clip.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/num.hpp"
#include "render/software_canvas.hpp"

namespace tovik::render {
namespace {

// The first pixel column (or row) whose centre lies at or beyond `edge`, for an edge within
// the canvas.
uint32_t first_centre_at(float edge) noexcept { return saturating_cast<uint32_t>(std::ceil(edge - 0.5f)); }

}  // namespace

void ClipMask::set(std::span<const Rect> rects, uint32_t width, uint32_t height) {
    // The mask is 0 outside its last bounds, so only those need clearing.
    if (m_mask.size() != size_t{width} * height) {
        m_mask.assign(size_t{width} * height, 0);
    } else {
        for (uint32_t y = m_bounds.y0; y < m_bounds.y1; ++y)
            std::memset(m_mask.data() + size_t{y} * width + m_bounds.x0, 0, m_bounds.x1 - m_bounds.x0);
    }
    // Inside out, so that the first rectangle's min and max replace every side.
    m_bounds = {width, height, 0, 0};
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    bool any = false;
    for (const Rect& rect : rects) {
        // fmax turns a NaN into 0; fmin then keeps it within the canvas.
        const float left = std::fmin(w, std::fmax(0.0f, rect.x)), top = std::fmin(h, std::fmax(0.0f, rect.y));
        const float right = std::fmin(w, std::fmax(0.0f, rect.x + rect.width));
        const float bottom = std::fmin(h, std::fmax(0.0f, rect.y + rect.height));
        if (left >= right || top >= bottom) continue;
        // Set before the centre test: a rectangle from 0.6 to 0.9 gives columns 1 to 1, no pixel,
        // yet the clip stays active and hides everything instead of being removed.
        any = true;
        // Edges 1.5 and 3.2 give 1 and 3, so columns 1 and 2 are inside. Rectangles that share an
        // edge share no pixel and leave no gap.
        const uint32_t x0 = first_centre_at(left), x1 = first_centre_at(right);
        const uint32_t y0 = first_centre_at(top), y1 = first_centre_at(bottom);
        if (x0 >= x1 || y0 >= y1) continue;  // some area, but no pixel's centre
        m_bounds = {std::min(m_bounds.x0, x0), std::min(m_bounds.y0, y0), std::max(m_bounds.x1, x1),
                    std::max(m_bounds.y1, y1)};
        for (uint32_t y = y0; y < y1; ++y) std::memset(m_mask.data() + size_t{y} * width + x0, 255, x1 - x0);
    }
    if (m_bounds.x0 >= m_bounds.x1) m_bounds = {};
    if (!any) {
        clear();
        return;
    }
    m_rects.assign(rects.begin(), rects.end());
    m_active = true;
}

// The mask bytes and bounds stay, since the next set needs those bounds to erase those bytes.
void ClipMask::clear() noexcept {
    m_rects.clear();
    m_active = false;
}

void ClipMask::resize(uint32_t width, uint32_t height) {
    // The old bounds index rows of the old width: start from a fresh mask.
    m_mask.clear();
    // With the mask emptied, set allocates afresh even where the pixel count is unchanged, as from
    // 200 × 100 to 100 × 200.
    m_bounds = {};
    if (!m_active) return;
    // Moved out first, because set assigns to m_rects and must not read from it meanwhile.
    const std::vector<Rect> rects = std::move(m_rects);
    set(rects, width, height);
}

std::span<const Rect> ClipMask::rects() const noexcept {
    if (!m_active) return {};
    return m_rects;
}

}  // namespace tovik::render

namespace tovik {

void SoftwareCanvas::set_clip_rects(std::span<const Rect> rects) { m_clip.set(rects, width(), height()); }

std::vector<Rect> SoftwareCanvas::clip_rects() const {
    const std::span<const Rect> rects = m_clip.rects();
    return {rects.begin(), rects.end()};
}

void SoftwareCanvas::clear_clip() noexcept { m_clip.clear(); }

void SoftwareCanvas::clear_rects(std::span<const Rect> rects) noexcept {
    // A clear still pending would otherwise be written later, over the pixels zeroed here.
    settle_clear();
    const int64_t w = width(), h = height();
    for (const Rect& rect : rects) {
        const int64_t x0 = std::max<int64_t>(0, saturating_cast<int32_t>(rect.x));
        const int64_t y0 = std::max<int64_t>(0, saturating_cast<int32_t>(rect.y));
        // Rounded up, so a partly covered last column goes too: x 2 and width 1.5 end at 4,
        // clearing columns 2 and 3.
        const int64_t x1 = std::min<int64_t>(w, saturating_cast<int32_t>(std::ceil(rect.x + rect.width)));
        const int64_t y1 = std::min<int64_t>(h, saturating_cast<int32_t>(std::ceil(rect.y + rect.height)));
        if (x1 <= x0 || y1 <= y0) continue;
        for (int64_t y = y0; y < y1; ++y)
            std::memset(m_pixels.data() + (y * w + x0) * 4, 0, static_cast<size_t>(x1 - x0) * 4);
    }
}

void SoftwareCanvas::clear(Color colour) {
    const Color paint = render::paint_color(colour, 1.0f);
    if (m_clip.active()) {
        fill(Path::rectangle(0.0f, 0.0f, static_cast<float>(width()), static_cast<float>(height())), paint);
        return;
    }
    // Replaces a colour still pending, so of several clears in a row only the last is written.
    m_pending_clear = render::premultiply(paint);
}

void SoftwareCanvas::settle_clear() const noexcept {
    if (!m_pending_clear) return;
    // Taken out as it is read, so a second call returns at once.
    const render::Premultiplied p = *std::exchange(m_pending_clear, std::nullopt);
    const uint8_t pixel[4] = {p.red, p.green, p.blue, p.alpha};
    // One row pixel by pixel, then the others copied from it.
    const size_t row = size_t{width()} * 4;
    for (size_t at = 0; at < row; at += 4) std::memcpy(m_pixels.data() + at, pixel, 4);
    for (size_t at = row; at < m_pixels.size(); at += row) std::memcpy(m_pixels.data() + at, m_pixels.data(), row);
}

}  // namespace tovik
