#pragma once
// The geometry every canvas works with, whichever back end draws it, and the fields both back
// ends carry: size, scale, opacity, the UI factor, the viewport that lengths resolve against and
// the fonts. Geometry is in physical pixels of the canvas, origin top left, y growing downward;
// text sizes are logical and are multiplied by `scale`.

#include <cstdint>
#include <memory>
#include <optional>

#include "system_fonts.hpp"

namespace tovik {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const Rect&) const = default;
};

// A radius of 0 or less gives a square corner.
struct CornerRadii {
    float top_left = 0.0f;
    float top_right = 0.0f;
    float bottom_right = 0.0f;
    float bottom_left = 0.0f;

    static constexpr CornerRadii all(float radius) { return {radius, radius, radius, radius}; }
    bool operator==(const CornerRadii&) const = default;
};

// W and H are the viewport's width and height, F the UI factor.
enum class LengthUnit : uint32_t {
    Px = 0,           // value
    Vw = 1,           // W × value / 100
    Vh = 2,           // H × value / 100
    Vmin = 3,         // min(W, H) × value / 100
    Vmax = 4,         // max(W, H) × value / 100
    Orientation = 5,  // portrait or square: W × value / 100; landscape: H × landscape_value / 100
    Rem = 6,          // value × 16
    Scaled = 7,       // value × F
};

// A size in a unit with optional bounds in resolved pixels. Bounds given the wrong way round
// (min above max) still hold the value between them.
struct Length {
    std::optional<float> min;
    std::optional<float> max;
    LengthUnit unit = LengthUnit::Px;
    float value = 0.0f;
    float landscape_value = 0.0f;

    bool operator==(const Length&) const = default;
};

struct ViewportSize {
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const ViewportSize&) const = default;
};

// The UI factor of a canvas that has none of its own.
inline constexpr float default_ui_factor = 1.0f;
// The viewport width at which a fluid default size equals its nominal size.
inline constexpr float fluid_reference_width = 412.0f;

// The desktop's text-scale factor, 1.0 until the desktop reports one, then within 0.5 to 3.0.
// The event loop writes it and text sizing reads it, both on the main thread.
float text_scale() noexcept;

// Stores a factor the desktop reported, clamped to 0.5 to 3.0; a value that is NaN, infinite or
// not positive counts as 1. Returns false, storing nothing, when it differs from the current
// factor by less than the float epsilon; on true the caller relayouts and redraws everything.
bool store_text_scale(float value) noexcept;

// The fields both canvas back ends carry, and the length resolution that reads only them.
struct CanvasFields {
    uint32_t width = 0;  // physical pixels
    uint32_t height = 0;
    float scale = 1.0f;  // the surface's integer buffer scale
    float opacity = 1.0f;
    std::optional<float> ui_factor;
    // Set on layers, so that lengths inside them resolve against the surface, not the layer.
    std::optional<ViewportSize> viewport_override;
    ShapingFont primary_font = tovik::primary_font();
    std::shared_ptr<const ThemeFonts> theme_fonts;

    // The fields of a new canvas: scale and opacity 1, no UI factor, no override, the process's
    // primary font and no theme fonts.
    static CanvasFields make(uint32_t width, uint32_t height);
    // The fields of a layer made from this canvas: its scale, opacity, UI factor and fonts, with
    // this canvas's viewport as the override.
    CanvasFields offscreen(uint32_t width, uint32_t height) const;

    // The override when there is one, else the size.
    ViewportSize viewport() const noexcept;

    // Physical pixels.
    float resolve_length(const Length& length) const noexcept;
    // A logical text size: against the viewport divided by `scale` (when positive), bounds
    // applied, then multiplied by the text-scale factor.
    float resolve_text_length(const Length& length) const noexcept;
    // The fluid default for a nominal size s: min(W, H) × s / 412, held between 0.7 s and 1.5 s.
    float responsive_px(float nominal) const noexcept;
    float responsive_text_px(float nominal) const noexcept;
};

}  // namespace tovik
