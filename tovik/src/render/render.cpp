#include "render/render.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "gles_render/setup.hpp"
#include "platform/diag.hpp"
#include "render/setup.hpp"
#include "text_shaping.hpp"
#include "theme/assets.hpp"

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
    case LengthUnit::Orientation: return h >= w ? w * v / 100.0f : h * length.landscape_value / 100.0f;
    case LengthUnit::Rem: return v * 16.0f;
    case LengthUnit::Scaled: return v * ui_factor;
    }
    return v;
}

// Bounds ignore a NaN operand on either side (fmax/fmin).
float resolve(const Length& length, ViewportSize viewport, float ui_factor) noexcept {
    float x = unit_pixels(length, viewport, ui_factor);
    if (length.min && length.max && *length.min > *length.max) {
        x = std::fmin(std::fmax(x, *length.max), *length.min);
    } else {
        if (length.min) x = std::fmax(x, *length.min);
        if (length.max) x = std::fmin(x, *length.max);
    }
    return x;
}

Length fluid_length(float nominal) noexcept {
    if (fixed_default_sizes()) return Length{.unit = LengthUnit::Scaled, .value = nominal};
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
    if (!std::isfinite(value) || value <= 0.0f) value = 1.0f;
    if (std::fabs(value - text_scale()) < std::numeric_limits<float>::epsilon()) return false;
    g_text_scale.store(std::clamp(value, 0.5f, 3.0f), std::memory_order_relaxed);
    return true;
}

CanvasFields CanvasFields::make(uint32_t width, uint32_t height) {
    CanvasFields fields;
    fields.width = width;
    fields.height = height;
    return fields;
}

CanvasFields CanvasFields::offscreen(uint32_t layer_width, uint32_t layer_height) const {
    CanvasFields layer = *this;
    layer.width = layer_width;
    layer.height = layer_height;
    layer.viewport_override = viewport();
    return layer;
}

ViewportSize CanvasFields::viewport() const noexcept {
    if (viewport_override) return *viewport_override;
    return {static_cast<float>(width), static_cast<float>(height)};
}

float CanvasFields::resolve_length(const Length& length) const noexcept {
    return resolve(length, viewport(), ui_factor.value_or(default_ui_factor));
}

float CanvasFields::resolve_text_length(const Length& length) const noexcept {
    ViewportSize logical = viewport();
    if (scale > 0.0f) logical = {logical.width / scale, logical.height / scale};
    return resolve(length, logical, ui_factor.value_or(default_ui_factor)) * text_scale();
}

float CanvasFields::responsive_px(float nominal) const noexcept { return resolve_length(fluid_length(nominal)); }

float CanvasFields::responsive_text_px(float nominal) const noexcept {
    return resolve_text_length(fluid_length(nominal));
}

template <typename F>
decltype(auto) Canvas::visit(F&& f) {
    return std::visit([&](auto& backend) -> decltype(auto) { return f(*backend); }, m_backend);
}

template <typename F>
decltype(auto) Canvas::visit(F&& f) const {
    return std::visit([&](const auto& backend) -> decltype(auto) { return f(std::as_const(*backend)); }, m_backend);
}

void Canvas::record(CanvasTrace::Call call) const { m_trace->entries.push_back({std::move(call), opacity()}); }

Canvas Canvas::make_software(uint32_t width, uint32_t height) { return Canvas(SoftwareCanvas(width, height)); }

Canvas Canvas::make_gles(std::shared_ptr<const Gl> gl, bool es3, uint32_t width, uint32_t height) {
    return Canvas(GlesCanvas(std::move(gl), es3, width, height));
}

Canvas::Canvas(SoftwareCanvas canvas) : m_backend(std::make_unique<SoftwareCanvas>(std::move(canvas))) {}

Canvas::Canvas(GlesCanvas canvas) : m_backend(std::make_unique<GlesCanvas>(std::move(canvas))) {}

Canvas Canvas::new_offscreen(const Canvas& parent, uint32_t width, uint32_t height) {
    if (parent.m_trace) parent.record(CanvasTrace::Layer{width, height});
    Canvas layer = parent.visit([&](const auto& backend) {
        return Canvas(std::decay_t<decltype(backend)>::new_offscreen(backend, width, height));
    });
    layer.m_trace = parent.m_trace;
    return layer;
}

Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

Canvas::Kind Canvas::kind() const noexcept { return static_cast<Kind>(m_backend.index()); }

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

void Canvas::set_theme_fonts(std::shared_ptr<const ThemeFonts> fonts) {
    visit([&](auto& backend) { backend.set_theme_fonts(std::move(fonts)); });
}

void Canvas::clear(Color colour) {
    if (m_trace) record(CanvasTrace::Clear{colour});
    visit([&](auto& backend) { backend.clear(colour); });
}

void Canvas::clear_rects(std::span<const Rect> rects) {
    if (m_trace) record(CanvasTrace::ClearRects{{rects.begin(), rects.end()}});
    visit([&](auto& backend) { backend.clear_rects(rects); });
}

void Canvas::set_clip_rects(std::span<const Rect> rects) {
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
    if (m_trace) record(CanvasTrace::Text{std::string(text), colour, x, y, size, font});
    visit([&](auto& backend) { backend.draw_text(text, colour, x, y, size, font); });
}

void Canvas::draw_image_data(const ImageData& image, uint32_t width, uint32_t height, Rect rect, float opacity) {
    if (m_trace) record(CanvasTrace::Image{image.pixels().data(), width, height, rect, opacity});
    if (GlesCanvas* canvas = gles())
        canvas->draw_image_data(image, width, height, rect, opacity);
    else
        software()->draw_image_data(image.pixels(), width, height, rect, opacity);
}

void Canvas::draw_image_data(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, Rect rect,
                             float opacity) {
    if (m_trace) record(CanvasTrace::Image{pixels.data(), width, height, rect, opacity});
    visit([&](auto& backend) { backend.draw_image_data(pixels, width, height, rect, opacity); });
}

void Canvas::blit(const Canvas& layer, int32_t x, int32_t y, float fade) {
    if (m_trace) record(CanvasTrace::Blit{x, y, fade, layer.width(), layer.height()});
    // Layers are made from the canvas they are drawn onto, so the kinds always match.
    if (kind() != layer.kind()) fatal("not implemented: cross-backend blit not supported");
    if (GlesCanvas* destination = gles()) {
        // The layer's content is already painted at the opacity it inherited; like the software
        // canvas, the blit itself does not fade it again.
        const float opacity = destination->fields().opacity;
        destination->set_opacity(1.0f);
        destination->blit(*layer.gles(), x, y, fade);
        destination->set_opacity(opacity);
    } else {
        software()->blit(*layer.software(), x, y);
    }
}

float Canvas::measure_text(std::string_view text, float size, const ShapingFont& font) const {
    return tovik::measure_text(fields(), text, size, font);
}

std::string Canvas::truncate_to_width(std::string_view text, float size, float max_width) const {
    return tovik::truncate_to_width(fields(), text, size, max_width);
}

ShapingFont Canvas::font_for_char(char32_t c) const { return tovik::font_for_char(fields(), c); }

ShapingFont Canvas::font_for_family(std::string_view family, uint16_t weight, FontStyle style) const {
    return tovik::font_for_family(fields(), family, weight, style);
}

}  // namespace tovik
