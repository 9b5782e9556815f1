/*
 * Keeps one set of fields that the setters overwrite and the text calls read. Measuring and font
 * lookup go to free functions with the fonts and scale of the moment, so a new scale or font set
 * counts from the next call on.
 */
#pragma once
// The fields every canvas carries and the accessors both back ends answer alike; each back end
// keeps its own pixels, clip and caches beside them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "render/render.hpp"
#include "system_fonts.hpp"
#include "text_shaping.hpp"

namespace tovik {

class CanvasBase {
public:
    const CanvasFields& fields() const noexcept { return m_fields; }
    uint32_t width() const noexcept { return m_fields.width; }
    uint32_t height() const noexcept { return m_fields.height; }
    void set_scale(float scale) noexcept { m_fields.scale = scale; }
    void set_opacity(float opacity) noexcept { m_fields.opacity = opacity; }
    void set_ui_factor(std::optional<float> factor) noexcept { m_fields.ui_factor = factor; }
    void set_viewport_override(std::optional<ViewportSize> viewport) noexcept { m_fields.viewport_override = viewport; }
    void set_text_scale(float factor) noexcept { m_fields.text_scale = factor; }
    void set_theme_fonts(std::shared_ptr<const ThemeFonts> fonts) {
        // Qualified because this member hides the free function of the same name: unqualified, the
        // call would find only the one-argument member and not compile.
        tovik::set_theme_fonts(m_fields.fonts, std::move(fonts));
    }

    float measure_text(std::string_view text, float size, const ShapingFont& font = nullptr) const {
        return tovik::measure_text(m_fields.fonts, m_fields.scale, text, size, font);
    }
    ShapingFont font_for_char(char32_t c) const { return tovik::font_for_char(m_fields.fonts, c); }

protected:
    // Protected, so a canvas exists only as the base of a derived class.
    explicit CanvasBase(CanvasFields fields) : m_fields(std::move(fields)) {}

    CanvasFields m_fields;
};

}  // namespace tovik
