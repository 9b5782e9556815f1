// SoftwareCanvas::draw_text: the shaped run's glyphs, rasterised once into the canvas's glyph
// cache, blended from their coverage straight into the pixels.

#include "platform/num.hpp"
#include "render/software_canvas.hpp"

namespace tovik {
namespace {

// The text colour as whole channel values and an alpha that scales each coverage value.
struct GlyphPaint {
    float red, green, blue;  // 0 to 255, whole
    float alpha;             // 0 to 1
};

void blend_glyph(uint8_t* pixels, int64_t width, int64_t height, const uint8_t* mask, const RasterGlyph& glyph,
                 int64_t left, int64_t top, GlyphPaint paint) {
    const GlyphMetrics& m = glyph.metrics;
    for (int64_t row = 0; row < m.height; ++row) {
        const int64_t y = top + row;
        if (y < 0 || y >= height) continue;
        const uint8_t* coverage = glyph.coverage.data() + row * m.width;
        for (int64_t col = 0; col < m.width; ++col) {
            const uint8_t c = coverage[col];
            const int64_t x = left + col;
            if (c == 0 || x < 0 || x >= width) continue;
            const int64_t at = y * width + x;
            // The mask says in or out; its value does not weigh the coverage.
            if (mask != nullptr && mask[at] == 0) continue;
            uint8_t* d = pixels + at * 4;
            const float a = static_cast<float>(c) / 255.0f * paint.alpha;
            const float keep = 1.0f - a;
            d[0] = saturating_cast<uint8_t>(a * paint.red + static_cast<float>(d[0]) * keep);
            d[1] = saturating_cast<uint8_t>(a * paint.green + static_cast<float>(d[1]) * keep);
            d[2] = saturating_cast<uint8_t>(a * paint.blue + static_cast<float>(d[2]) * keep);
            d[3] = saturating_cast<uint8_t>((a + static_cast<float>(d[3]) / 255.0f * keep) * 255.0f);
        }
    }
}

}  // namespace

void SoftwareCanvas::draw_text(std::string_view text, Color colour, float x, float y, float size,
                               const ShapingFont& font) {
    const float px = size * m_fields.scale;
    if (!text_line_may_show(width(), height(), m_clip.rects(), x, y, px)) return;
    if (text.empty()) return;
    const ShapedRunRef run = shape_text(base_font(m_fields.fonts, font), px, text);
    if (run->glyphs.empty()) return;
    const int64_t w = width(), h = height();
    const render::PixelBox box = m_clip.active() ? m_clip.bounds() : render::PixelBox{0, 0, width(), height()};
    const GlyphWindow window =
        run->glyphs_within(x, px, static_cast<float>(box.x0), static_cast<float>(box.x1));
    m_glyph_cache.warm(*run, window, px);

    // An invalid colour draws opaque black here too, never a NaN blend.
    const Color c = render::paint_color(colour, m_fields.opacity);
    auto channel = [](float value) { return static_cast<float>(saturating_cast<uint8_t>(value * 255.0f)); };
    const GlyphPaint paint{channel(c.red), channel(c.green), channel(c.blue), c.alpha};
    uint8_t* const pixels = target().pixels;
    float offset = window.offset;
    for (size_t i = window.first; i < window.last; ++i) {
        const ShapedGlyph& glyph = run->glyphs[i];
        const float pen = x + offset;
        // A glyph whose font the run does not name is not drawn; its advance still counts.
        const GlyphCache::Entry* entry = run->font(glyph.font) != nullptr
                                             ? m_glyph_cache.find(glyph.font, px, static_cast<uint16_t>(glyph.glyph_id))
                                             : nullptr;
        if (entry != nullptr && entry->metrics.width != 0 && entry->metrics.height != 0 && !entry->coverage.empty()) {
            const auto [left, top] = glyph_origin(pen, y, glyph, entry->metrics);
            blend_glyph(pixels, w, h, m_clip.mask(), *entry, left, top, paint);
        }
        offset += glyph.x_advance;
    }
}

}  // namespace tovik
