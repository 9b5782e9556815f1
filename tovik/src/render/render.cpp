/*
 * Turns lengths with units into pixels and judges whether a line of text could show before it is
 * shaped. The fields of a canvas supply the viewport and UI factor, and the free resolver applies
 * the unit and then the bounds; text lengths use a logical viewport and are then multiplied by the
 * text scale. Two process-wide settings lie behind this: the kind of default sizes, read at each
 * use, and the text scale, copied into new fields.
 */
#include "render/render.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>


namespace tovik {
namespace {

// Relaxed: one thread writes and reads it; the atomic only keeps a stray reader well-defined.
std::atomic<float> g_text_scale{1.0f};
std::atomic<bool> g_fixed_default_sizes{false};

float unit_pixels(const Length& length, ViewportSize viewport, float ui_factor) noexcept {
    const float w = viewport.width, h = viewport.height, v = length.value;
    switch (length.unit) {
    case LengthUnit::Px: return v;
    case LengthUnit::Vw: return w * v / 100.0f;
    case LengthUnit::Vh: return h * v / 100.0f;
    case LengthUnit::Vmin: return std::min(w, h) * v / 100.0f;
    case LengthUnit::Vmax: return std::max(w, h) * v / 100.0f;
    // A square viewport counts as portrait, so landscape_value matters only when the width is
    // greater than the height.
    case LengthUnit::Orientation: return h >= w ? w * v / 100.0f : h * length.landscape_value / 100.0f;
    case LengthUnit::Rem: return v * 16.0f;
    case LengthUnit::Scaled: return v * ui_factor;
    }
    return v;
}

}  // namespace

// Bounds ignore a NaN operand on either side (fmax/fmin).
float resolve_length(const Length& length, ViewportSize viewport, float ui_factor) noexcept {
    float x = unit_pixels(length, viewport, ui_factor);
    // Crossed bounds trade places: with min 20 and max 10, a 5 becomes 10, 15 stays and 30 becomes
    // 20.
    if (length.min && length.max && *length.min > *length.max) {
        x = std::fmin(std::fmax(x, *length.max), *length.min);
    } else {
        if (length.min) x = std::fmax(x, *length.min);
        if (length.max) x = std::fmin(x, *length.max);
    }
    return x;
}

namespace {

Length fluid_length(float nominal) noexcept {
    if (fixed_default_sizes()) return Length{.unit = LengthUnit::Scaled, .value = nominal};
    // For a nominal 16, a shorter side of 412 gives 16, one of 1000 gives 38.8 held to 24, and one
    // of 200 gives 7.8 held to 11.2.
    return Length{.min = 0.7f * nominal,
                  .max = 1.5f * nominal,
                  .unit = LengthUnit::Vmin,
                  .value = nominal / fluid_reference_width * 100.0f};
}

}  // namespace

bool fixed_default_sizes() noexcept { return g_fixed_default_sizes.load(std::memory_order_relaxed); }

void set_fixed_default_sizes(bool fixed) noexcept { g_fixed_default_sizes.store(fixed, std::memory_order_relaxed); }

float text_scale() noexcept { return g_text_scale.load(std::memory_order_relaxed); }

bool store_text_scale(float value) noexcept {
    // Comes before the clamp, which would let NaN through and turn 0 into 0.5 instead of 1.
    if (!std::isfinite(value) || value <= 0.0f) value = 1.0f;
    if (std::fabs(value - text_scale()) < std::numeric_limits<float>::epsilon()) return false;
    g_text_scale.store(std::clamp(value, 0.5f, 3.0f), std::memory_order_relaxed);
    return true;
}

CanvasFields CanvasFields::make(uint32_t width, uint32_t height) {
    CanvasFields fields;
    fields.width = width;
    fields.height = height;
    fields.text_scale = tovik::text_scale();
    return fields;
}

CanvasFields CanvasFields::offscreen(uint32_t layer_width, uint32_t layer_height) const {
    CanvasFields layer = *this;
    layer.width = layer_width;
    layer.height = layer_height;
    // Takes the viewport, not the size, so a layer of a layer still resolves against the outermost
    // canvas.
    layer.viewport_override = viewport();
    return layer;
}

ViewportSize CanvasFields::viewport() const noexcept {
    if (viewport_override) return *viewport_override;
    return {static_cast<float>(width), static_cast<float>(height)};
}

float CanvasFields::resolve_length(const Length& length) const noexcept {
    return tovik::resolve_length(length, viewport(), ui_factor.value_or(default_ui_factor));
}

float CanvasFields::resolve_text_length(const Length& length) const noexcept {
    ViewportSize logical = viewport();
    // At scale 2 a viewport 824 wide counts as 412 here; a scale of 0 must not reach the division.
    if (scale > 0.0f) logical = {logical.width / scale, logical.height / scale};
    return tovik::resolve_length(length, logical, ui_factor.value_or(default_ui_factor)) * text_scale;
}

float CanvasFields::responsive_px(float nominal) const noexcept { return resolve_length(fluid_length(nominal)); }

float CanvasFields::responsive_text_px(float nominal) const noexcept {
    return resolve_text_length(fluid_length(nominal));
}

bool text_line_may_show(uint32_t width, uint32_t height, std::span<const Rect> clip, float x, float y,
                        float px) noexcept {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(px)) return false;
    const float band = 1.5f * px;
    if (y + band < 0.0f || x > static_cast<float>(width) || y - band > static_cast<float>(height)) return false;
    if (clip.empty()) return true;
    return std::ranges::any_of(clip, [&](const Rect& r) {
        // For a 20 px line the band runs from 30 above the baseline to 15 below; a rectangle that
        // merely touches it does not count.
        return has_area(r) && r.y < y + 0.75f * px && r.y + r.height > y - band;
    });
}

}  // namespace tovik
