/*
 * Sends drawing work to whichever back end the canvas owns, through the two `visit` helpers or,
 * where the two sides differ, through `gles()` and `software()`. When a trace is attached, a
 * drawing call first appends its arguments and the current opacity to it, then reaches the back
 * end; the setters for scale, opacity, fonts and the like leave no entry. Size, scale, opacity and
 * fonts live in the back end's fields, not here, and text measuring hands those fields to the free
 * shaping functions instead of dispatching. Layers share their parent's trace, so one list holds
 * the calls of both in the order they were made.
 */
#include "canvas.hpp"

#include <utility>

#include "gles_render/gles_canvas.hpp"
#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "render/software_canvas.hpp"
#include "text_shaping.hpp"
#include "theme/assets.hpp"

namespace tovik {

// The variant holds owning pointers, and the lambda dereferences them so that `f` gets the back
// end itself. `f` must compile for both back ends and return the same type for each, as std::visit
// demands. A moved-from canvas holds a null pointer and must not be visited.
template <typename F>
decltype(auto) Canvas::visit(F&& f) {
    return std::visit([&](auto& backend) -> decltype(auto) { return f(*backend); }, m_backend);
}

// A const unique_ptr still gives out a mutable object, so std::as_const carries the constness over
// to the back end; without it a const method here could change what is drawn.
template <typename F>
decltype(auto) Canvas::visit(F&& f) const {
    return std::visit([&](const auto& backend) -> decltype(auto) { return f(std::as_const(*backend)); }, m_backend);
}

// Reads the opacity at the moment of the call, so an entry keeps the value its drawing used even
// if it is changed later. Dereferences `m_trace` without a test.
void Canvas::record(CanvasTrace::Call call) const { m_trace->entries.push_back({std::move(call), opacity()}); }

Canvas Canvas::make_software(uint32_t width, uint32_t height) { return Canvas(SoftwareCanvas(width, height)); }

Canvas Canvas::make_gles(std::shared_ptr<const Gl> gl, bool es3, uint32_t width, uint32_t height) {
    return Canvas(GlesCanvas(std::move(gl), es3, width, height));
}

// The back end moves to the heap, so a pointer taken from `software()` or `gles()` stays good when
// the Canvas object itself is moved.
Canvas::Canvas(SoftwareCanvas canvas) : m_backend(std::make_unique<SoftwareCanvas>(std::move(canvas))) {}

Canvas::Canvas(GlesCanvas canvas) : m_backend(std::make_unique<GlesCanvas>(std::move(canvas))) {}

Canvas Canvas::new_offscreen(const Canvas& parent, uint32_t width, uint32_t height) {
    // The entry goes in before the layer exists and with the parent's opacity, so it comes ahead
    // of anything drawn into the layer.
    if (parent.m_trace) parent.record(CanvasTrace::Layer{width, height});
    Canvas layer = parent.visit([&](const auto& backend) {
        // Naming the class through the argument's type calls the static maker of the parent's own
        // back end, which is what gives the layer the parent's kind.
        return Canvas(std::decay_t<decltype(backend)>::new_offscreen(backend, width, height));
    });
    layer.m_trace = parent.m_trace;
    return layer;
}

// Defaulted here and not in the header, because destroying or replacing a unique_ptr needs the
// complete back end types, which the header only declares.
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

// The enumerators must stay in the order of the variant's alternatives: index 0 is Software and
// index 1 is Gles.
Canvas::Kind Canvas::kind() const noexcept { return static_cast<Kind>(m_backend.index()); }

// The canvas keeps ownership of what this returns; get_if gives null when the variant holds the
// other alternative.
SoftwareCanvas* Canvas::software() noexcept {
    auto* backend = std::get_if<std::unique_ptr<SoftwareCanvas>>(&m_backend);
    return backend != nullptr ? backend->get() : nullptr;
}

const SoftwareCanvas* Canvas::software() const noexcept {
    const auto* backend = std::get_if<std::unique_ptr<SoftwareCanvas>>(&m_backend);
    return backend != nullptr ? backend->get() : nullptr;
}

GlesCanvas* Canvas::gles() noexcept {
    auto* backend = std::get_if<std::unique_ptr<GlesCanvas>>(&m_backend);
    return backend != nullptr ? backend->get() : nullptr;
}

const GlesCanvas* Canvas::gles() const noexcept {
    const auto* backend = std::get_if<std::unique_ptr<GlesCanvas>>(&m_backend);
    return backend != nullptr ? backend->get() : nullptr;
}

void Canvas::resize(uint32_t width, uint32_t height) {
    visit([&](auto& backend) { backend.resize(width, height); });
}

const CanvasFields& Canvas::fields() const noexcept {
    // The written return type matters: a plain lambda would return the fields by value, and the
    // caller would be left with a reference to a destroyed copy.
    return visit([](const auto& backend) -> const CanvasFields& { return backend.fields(); });
}

void Canvas::set_scale(float scale) noexcept {
    visit([&](auto& backend) { backend.set_scale(scale); });
}

void Canvas::set_opacity(float opacity) noexcept {
    visit([&](auto& backend) { backend.set_opacity(opacity); });
}

void Canvas::set_ui_factor(std::optional<float> factor) noexcept {
    visit([&](auto& backend) { backend.set_ui_factor(factor); });
}

void Canvas::set_viewport_override(std::optional<ViewportSize> viewport) noexcept {
    visit([&](auto& backend) { backend.set_viewport_override(viewport); });
}

void Canvas::set_text_scale(float factor) noexcept {
    visit([&](auto& backend) { backend.set_text_scale(factor); });
}

void Canvas::set_theme_fonts(std::shared_ptr<const ThemeFonts> fonts) {
    // Moving inside the lambda is sound because visit calls it once, for the single back end held.
    visit([&](auto& backend) { backend.set_theme_fonts(std::move(fonts)); });
}

void Canvas::clear(Color colour) {
    if (m_trace) record(CanvasTrace::Clear{colour});
    visit([&](auto& backend) { backend.clear(colour); });
}

void Canvas::clear_rects(std::span<const Rect> rects) {
    // The span is only borrowed for the call, so the entry copies the rectangles.
    if (m_trace) record(CanvasTrace::ClearRects{{rects.begin(), rects.end()}});
    visit([&](auto& backend) { backend.clear_rects(rects); });
}

void Canvas::set_clip_rects(std::span<const Rect> rects) {
    // Records the list as the caller gave it, before the back end reduces or drops any of it; an
    // empty list is recorded too.
    if (m_trace) record(CanvasTrace::SetClipRects{{rects.begin(), rects.end()}});
    visit([&](auto& backend) { backend.set_clip_rects(rects); });
}

std::vector<Rect> Canvas::clip_rects() const {
    return visit([](const auto& backend) { return backend.clip_rects(); });
}

void Canvas::clear_clip() {
    if (m_trace) record(CanvasTrace::ClearClip{});
    visit([](auto& backend) { backend.clear_clip(); });
}

void Canvas::fill_rounded_rect(Rect rect, Color colour, CornerRadii radii) {
    if (m_trace) record(CanvasTrace::FillRoundedRect{rect, colour, radii});
    visit([&](auto& backend) { backend.fill_rounded_rect(rect, colour, radii); });
}

void Canvas::stroke_rounded_rect(Rect rect, Color colour, CornerRadii radii, float line_width) {
    if (m_trace) record(CanvasTrace::StrokeRoundedRect{rect, colour, radii, line_width});
    visit([&](auto& backend) { backend.stroke_rounded_rect(rect, colour, radii, line_width); });
}

void Canvas::draw_line(Color colour, float x0, float y0, float x1, float y1, float line_width) {
    if (m_trace) record(CanvasTrace::Line{colour, x0, y0, x1, y1, line_width});
    visit([&](auto& backend) { backend.draw_line(colour, x0, y0, x1, y1, line_width); });
}

void Canvas::draw_text(std::string_view text, Color colour, float x, float y, float size, const ShapingFont& font) {
    // The text is copied into a string because the view may not outlive this call.
    if (m_trace) record(CanvasTrace::Text{std::string(text), colour, x, y, size, font});
    visit([&](auto& backend) { backend.draw_text(text, colour, x, y, size, font); });
}

void Canvas::draw_image_data(const ImageData& image, uint32_t width, uint32_t height, Rect rect, float opacity) {
    // The entry gets the address of the pixels, not a copy of them, so it can tell pictures apart
    // but must not be read through once the image is gone.
    if (m_trace) record(CanvasTrace::Image{image.pixels().data(), width, height, rect, opacity});
    // With two kinds only, a null `gles()` means `software()` is not null, so the other branch
    // needs no test.
    if (GlesCanvas* canvas = gles())
        canvas->draw_image_data(image, width, height, rect, opacity);
    else
        software()->draw_image_data(image, width, height, rect, opacity);
}

void Canvas::draw_image_data(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, Rect rect,
                             float opacity) {
    if (m_trace) record(CanvasTrace::Image{pixels.data(), width, height, rect, opacity});
    visit([&](auto& backend) { backend.draw_image_data(pixels, width, height, rect, opacity); });
}

void Canvas::blit(const Canvas& layer, int32_t x, int32_t y, float fade) {
    // Records the layer's size, not its content; what was drawn into the layer is already in the
    // shared trace.
    if (m_trace) record(CanvasTrace::Blit{x, y, fade, layer.width(), layer.height()});
    // Layers are made from the canvas they are drawn onto, so the kinds always match.
    invariant(kind() == layer.kind(), "not implemented: cross-backend blit not supported");
    if (GlesCanvas* destination = gles()) {
        // The layer's content is already painted at the opacity it inherited; like the software
        // canvas, the blit itself does not fade it again.
        const float opacity = destination->fields().opacity;
        // A layer painted at an inherited opacity of 0.5 would show at 0.25 if the 0.5 also
        // applied here. The old value is put back after the blit so that later drawing on this
        // canvas is unaffected.
        destination->set_opacity(1.0f);
        destination->blit(*layer.gles(), x, y, fade);
        destination->set_opacity(opacity);
    } else {
        software()->blit(*layer.software(), x, y);
    }
}

// `size` is logical and the canvas scale is passed beside it, so the width comes back in canvas
// pixels and can be compared with rectangles.
float Canvas::measure_text(std::string_view text, float size, const ShapingFont& font) const {
    return tovik::measure_text(fields().fonts, scale(), text, size, font);
}

// Takes no replacement font, unlike `measure_text`, so it suits text that is drawn without one.
std::string Canvas::truncate_to_width(std::string_view text, float size, float max_width) const {
    return tovik::truncate_to_width(fields().fonts, scale(), text, size, max_width);
}

ShapingFont Canvas::font_for_char(char32_t c) const { return tovik::font_for_char(fields().fonts, c); }

ShapingFont Canvas::font_for_family(std::string_view family, uint16_t weight, FontStyle style) const {
    return tovik::font_for_family(fields().fonts, family, weight, style);
}

}  // namespace tovik
