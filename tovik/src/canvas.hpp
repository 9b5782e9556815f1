#pragma once
// `Canvas`, the one drawing surface that painting code receives, over either back end: the
// software canvas (render/software_canvas.hpp) or the OpenGL ES one (gles_render/gles_canvas.hpp).
// It sits above both, so neither back end knows of the other; this header only declares them.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fwd.hpp"
#include "render/render.hpp"
#include "system_fonts.hpp"
#include "theme/schema/color.hpp"

namespace tovik {

// The one drawing surface of a surface or layer, holding one back end and dispatching each
// operation to it with a test of its kind. Painting code never asks which back end is behind
// it, except before an operation that only one of them has (reached through `software()` or
// `gles()`: copying pixels out; presenting, gradients, shadows and textures). Callers see these
// differences between the back ends: only the OpenGL ES canvas draws gradients, shadows and the
// bottom fade of a blit, and its gradients ignore the canvas opacity; its clip is the bounding
// box of the clip rectangles, and clips everything away when none reaches the canvas, where the
// software canvas clips to their exact union and then draws unclipped.
// Canvases are made, used and dropped on the main thread.
class Canvas {
public:
    enum class Kind : uint8_t { Software, Gles };

    // A transparent software canvas; stops the program with "pixmap" for a size of 0 or a width
    // above SoftwareCanvas::MAX_WIDTH.
    static Canvas make_software(uint32_t width, uint32_t height);
    // A transparent OpenGL ES canvas on the context whose entry points are `gl`, which must be
    // current (see GlesCanvas).
    static Canvas make_gles(std::shared_ptr<const Gl> gl, bool es3, uint32_t width, uint32_t height);
    explicit Canvas(SoftwareCanvas canvas);
    explicit Canvas(GlesCanvas canvas);
    // A layer of the parent's kind, with its fonts, scale, opacity, UI factor, text scale and
    // trace, and its viewport as the override.
    static Canvas new_offscreen(const Canvas& parent, uint32_t width, uint32_t height);

    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;
    ~Canvas();

    Kind kind() const noexcept;
    // Null when another back end is behind the canvas.
    SoftwareCanvas* software() noexcept;
    const SoftwareCanvas* software() const noexcept;
    GlesCanvas* gles() noexcept;
    const GlesCanvas* gles() const noexcept;

    // Both at least 1; keeps the fields and fonts.
    void resize(uint32_t width, uint32_t height);

    const CanvasFields& fields() const noexcept;
    uint32_t width() const noexcept { return fields().width; }
    uint32_t height() const noexcept { return fields().height; }
    float scale() const noexcept { return fields().scale; }
    float opacity() const noexcept { return fields().opacity; }
    float text_scale() const noexcept { return fields().text_scale; }
    const ShapingFont& primary_font() const noexcept { return fields().fonts.primary_font; }
    const std::shared_ptr<const ThemeFonts>& theme_fonts() const noexcept { return fields().fonts.theme_fonts; }
    void set_scale(float scale) noexcept;
    void set_opacity(float opacity) noexcept;
    void set_ui_factor(std::optional<float> factor) noexcept;
    void set_viewport_override(std::optional<ViewportSize> viewport) noexcept;
    // The factor the canvas's text lengths follow from now on; the frame step passes the
    // process-wide one before each frame.
    void set_text_scale(float factor) noexcept;
    // Also empties the thread's shape cache (see text_shaping.hpp).
    void set_theme_fonts(std::shared_ptr<const ThemeFonts> fonts);

    void clear(Color colour);
    void clear_rects(std::span<const Rect> rects);
    // An empty list removes the clip. The software canvas clips to the exact union of the
    // rectangles and draws unclipped when none reaches it; the OpenGL ES canvas clips to their
    // bounding box and draws nothing when none reaches it.
    void set_clip_rects(std::span<const Rect> rects);
    std::vector<Rect> clip_rects() const;
    void clear_clip();

    void fill_rounded_rect(Rect rect, Color colour, CornerRadii radii);
    void stroke_rounded_rect(Rect rect, Color colour, CornerRadii radii, float line_width);
    void draw_line(Color colour, float x0, float y0, float x1, float y1, float line_width);
    // x is the pen's start, y the baseline, in canvas pixels; size is logical. `font` replaces
    // the primary font when given.
    void draw_text(std::string_view text, Color colour, float x, float y, float size,
                   const ShapingFont& font = nullptr);
    // Straight-alpha RGBA8 pixels, width × height × 4 bytes, scaled into `rect`. Pass a picture
    // that is drawn again in later frames as its ImageData: the OpenGL ES canvas keeps its
    // texture, where borrowed bytes are uploaded at every draw.
    void draw_image_data(const ImageData& image, uint32_t width, uint32_t height, Rect rect, float opacity);
    void draw_image_data(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, Rect rect, float opacity);
    // Draws a layer made from this canvas at whole pixels, through the clip. Neither canvas's
    // opacity applies (the layer's content already has it). `fade`, the height of a bottom band
    // that fades out, is ignored by the software canvas.
    void blit(const Canvas& layer, int32_t x, int32_t y, float fade);

    float measure_text(std::string_view text, float size, const ShapingFont& font = nullptr) const;
    std::string truncate_to_width(std::string_view text, float size, float max_width) const;
    ShapingFont font_for_char(char32_t c) const;
    ShapingFont font_for_family(std::string_view family, uint16_t weight, FontStyle style) const;

    float resolve_length(const Length& length) const noexcept { return fields().resolve_length(length); }
    float resolve_text_length(const Length& length) const noexcept { return fields().resolve_text_length(length); }
    float responsive_px(float nominal) const noexcept { return fields().responsive_px(nominal); }
    float responsive_text_px(float nominal) const noexcept { return fields().responsive_text_px(nominal); }

    // Records every drawing call from now on into `trace` (null stops recording). Costs one
    // test per call when unset.
    void set_trace(std::shared_ptr<CanvasTrace> trace) noexcept { m_trace = std::move(trace); }
    const std::shared_ptr<CanvasTrace>& trace() const noexcept { return m_trace; }

private:
    template <typename F>
    decltype(auto) visit(F&& f);
    template <typename F>
    decltype(auto) visit(F&& f) const;
    // Callers test m_trace first, so an untraced canvas builds no entry.
    void record(CanvasTrace::Call call) const;

    std::variant<std::unique_ptr<SoftwareCanvas>, std::unique_ptr<GlesCanvas>> m_backend;
    std::shared_ptr<CanvasTrace> m_trace;
};

}  // namespace tovik
