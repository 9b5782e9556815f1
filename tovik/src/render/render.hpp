#pragma once
// The geometry every canvas works with, whichever back end draws it, and the fields both back
// ends carry: size, scale, opacity, the UI factor, the viewport that lengths resolve against, the
// text scale and the fonts; and the test both make before shaping a line of text. Geometry is in
// physical pixels of the canvas, origin top left, y growing downward; text sizes are logical and
// are multiplied by `scale`.
//
// `CanvasTrace` records what a canvas was asked to draw (canvas.hpp holds the canvas itself).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "render/geometry.hpp"
#include "system_fonts.hpp"
#include "text_shaping.hpp"
#include "theme/schema/color.hpp"

namespace tovik {

// The UI factor of a canvas that has none of its own.
inline constexpr float default_ui_factor = 1.0f;
// The viewport width at which a fluid default size equals its nominal size.
inline constexpr float fluid_reference_width = 412.0f;

// When set, every default size is a plain scaled length (nominal × the UI factor) instead of a
// fluid one. Off unless an application turns it on; this program never does.
bool fixed_default_sizes() noexcept;
void set_fixed_default_sizes(bool fixed) noexcept;

// The desktop's text-scale factor, 1.0 until the desktop reports one, then within 0.5 to 3.0.
// The event loop writes it; a canvas takes it when made, and the frame step hands it to each
// surface's canvas before painting, both on the main thread.
float text_scale() noexcept;

// Stores a factor the desktop reported, clamped to 0.5 to 3.0; a value that is NaN, infinite or
// not positive counts as 1. Returns false, storing nothing, when it differs from the current
// factor by less than the float epsilon; on true the caller relayouts and redraws everything.
bool store_text_scale(float value) noexcept;

// A length in pixels against a viewport: the unit's value, then its bounds.
float resolve_length(const Length& length, ViewportSize viewport, float ui_factor) noexcept;

// The fields both canvas back ends carry, and the length resolution that reads only them.
struct CanvasFields {
    uint32_t width = 0;  // physical pixels
    uint32_t height = 0;
    float scale = 1.0f;  // the surface's integer buffer scale
    float opacity = 1.0f;
    std::optional<float> ui_factor;
    // Set on layers, so that lengths inside them resolve against the surface, not the layer.
    std::optional<ViewportSize> viewport_override;
    float text_scale = 1.0f;  // the factor text lengths follow (see resolve_text_length)
    FontContext fonts;

    // The fields of a new canvas: scale and opacity 1, no UI factor, no override, the
    // process-wide text scale as it is now, the process's primary font and no theme fonts.
    static CanvasFields make(uint32_t width, uint32_t height);
    // The fields of a layer made from this canvas: its scale, opacity, UI factor, text scale and
    // fonts, with this canvas's viewport as the override.
    CanvasFields offscreen(uint32_t width, uint32_t height) const;

    // The override when there is one, else the size.
    ViewportSize viewport() const noexcept;

    // Physical pixels.
    float resolve_length(const Length& length) const noexcept;
    // A logical text size: against the viewport divided by `scale` (when positive), bounds
    // applied, then multiplied by `text_scale`.
    float resolve_text_length(const Length& length) const noexcept;
    // The fluid default for a nominal size s: min(W, H) × s / 412, held between 0.7 s and 1.5 s
    // (s × the UI factor under fixed_default_sizes).
    float responsive_px(float nominal) const noexcept;
    float responsive_text_px(float nominal) const noexcept;
};

// Whether a line drawn from the pen at x on the baseline y at `px` may reach a width × height
// canvas clipped to `clip` (empty: unclipped), tested before the line is shaped: no when x, y or
// px is not finite, when the line's band (1.5 px above and below the baseline) misses the canvas
// vertically, when it starts right of the canvas, or when its band from 1.5 px above to 0.75 px
// below the baseline meets no clip rectangle that has area. The line's width is not known yet,
// so nothing else is tested across.
bool text_line_may_show(uint32_t width, uint32_t height, std::span<const Rect> clip, float x, float y,
                        float px) noexcept;

// The drawing calls a canvas received, in order, with the arguments as given, so that tests of
// painting code can check geometry and colours without comparing pixels. A layer made from a
// traced canvas shares its trace: a Layer entry, the layer's own calls, then usually the Blit
// that draws it back.
struct CanvasTrace {
    struct Clear {
        Color color;
    };
    struct ClearRects {
        std::vector<Rect> rects;
    };
    struct SetClipRects {
        std::vector<Rect> rects;
    };
    struct ClearClip {};
    struct FillRoundedRect {
        Rect rect;
        Color color;
        CornerRadii radii;
    };
    struct StrokeRoundedRect {
        Rect rect;
        Color color;
        CornerRadii radii;
        float line_width;
    };
    struct Line {
        Color color;
        float x0, y0, x1, y1;
        float line_width;
    };
    struct Text {
        std::string text;
        Color color;
        float x, y;        // pen start and baseline
        float size;        // logical
        ShapingFont font;  // null for the primary font
    };
    struct Image {
        const uint8_t* pixels;  // to tell pictures apart, never read
        uint32_t width, height;
        Rect rect;
        float opacity;
    };
    struct Layer {
        uint32_t width, height;
    };
    struct Blit {
        int32_t x, y;
        float fade;
        uint32_t width, height;  // of the layer
    };
    using Call = std::variant<Clear, ClearRects, SetClipRects, ClearClip, FillRoundedRect, StrokeRoundedRect, Line,
                              Text, Image, Layer, Blit>;

    struct Entry {
        Call call;
        float opacity;  // the canvas's opacity at the call
    };
    std::vector<Entry> entries;

    // The calls of one kind, in order.
    template <typename T>
    std::vector<T> calls() const {
        std::vector<T> out;
        for (const Entry& entry : entries)
            if (const T* call = std::get_if<T>(&entry.call)) out.push_back(*call);
        return out;
    }
};

}  // namespace tovik
