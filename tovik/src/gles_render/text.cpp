// GlesCanvas::draw_text and its glyph atlas: the shaped run's glyphs rasterised into the atlas
// once per font, glyph and tenth of a pixel, then every glyph of the line as a textured quad on
// whole pixels, in one streamed buffer and one draw.

#include <array>
#include <cmath>
#include <vector>

#include "gles_render/gles_canvas.hpp"
#include "gles_render/helpers.hpp"
#include "platform/num.hpp"
#include "render/software_canvas.hpp"

namespace tovik {

size_t GlyphAtlas::KeyHash::operator()(const Key& key) const noexcept {
    uint64_t h = key.font * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t{key.size} << 16 | key.glyph) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
}

uint32_t GlyphAtlas::size_key(float px) noexcept { return saturating_cast<uint32_t>(px * 10.0f); }

std::optional<GlyphAtlas::Spot> GlyphAtlas::place(uint32_t w, uint32_t h) noexcept {
    if (!fits(w, h)) return std::nullopt;
    if (cursor_x + w + 1 > SIZE) {
        cursor_x = 0;
        shelf_y += shelf_height;
        shelf_height = 0;
    }
    if (shelf_y + h + 1 > SIZE) return std::nullopt;
    const Spot spot{cursor_x, shelf_y};
    cursor_x += w + 1;
    shelf_height = std::max(shelf_height, h + 1);
    return spot;
}

void GlyphAtlas::reset() noexcept {
    entries.clear();
    cursor_x = shelf_y = shelf_height = 0;
}

namespace {

// Makes every glyph of the window that has a font present in the atlas, uploading new bitmaps
// into the bound atlas texture.
void fill_atlas(const Gl& gl, GlyphAtlas& atlas, const ShapedRun& run, GlyphWindow window, float px,
                uint32_t size_key) {
    bool reset_done = false;
    for (size_t i = window.first; i < window.last; ++i) {
        const ShapedGlyph& glyph = run.glyphs[i];
        const GlyphAtlas::Key key{static_cast<uint16_t>(glyph.glyph_id), size_key, glyph.font};
        if (atlas.entries.contains(key)) continue;
        const Font* font = run.font(glyph.font);
        if (font == nullptr) continue;
        const RasterGlyph raster = font->rasterize(key.glyph, px);
        const GlyphMetrics& m = raster.metrics;
        // Empty bitmaps take no room; nor do bitmaps that no atlas could hold, which would
        // otherwise empty the atlas on every line that shows them.
        if (m.width == 0 || m.height == 0 || raster.coverage.empty() || !GlyphAtlas::fits(m.width, m.height)) {
            atlas.entries.emplace(key, GlyphAtlas::Entry{.metrics = m});
            continue;
        }
        std::optional<GlyphAtlas::Spot> spot;
        if (atlas.entries.size() < GlyphAtlas::LIMIT || reset_done) spot = atlas.place(m.width, m.height);
        if (!spot) {
            // Left out of this line after a reset: the next line that needs it tries again.
            if (reset_done) continue;
            atlas.reset();
            reset_done = true;
            i = window.first - 1;  // the whole window again, into the emptied atlas (wraps at 0)
            continue;
        }
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(spot->x), static_cast<GLint>(spot->y),
                           static_cast<GLsizei>(m.width), static_cast<GLsizei>(m.height), atlas.format,
                           GL_UNSIGNED_BYTE, raster.coverage.data());
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        atlas.entries.emplace(key, GlyphAtlas::Entry{m, spot->x, spot->y, m.width, m.height});
    }
}

// x, y, u, v per vertex; kept per thread so that a line allocates nothing once warm.
thread_local std::vector<float> t_vertices;

}  // namespace

void GlesCanvas::draw_text(std::string_view text, Color colour, float x, float y, float size,
                           const ShapingFont& font) {
    const float px = size * m_fields.scale;
    const std::span<const Rect> clip = m_clip ? std::span<const Rect>(&*m_clip, 1) : std::span<const Rect>();
    if (text.empty() || !text_line_may_show(width(), height(), clip, x, y, px)) return;
    const ShapedRunRef run = shape_text(base_font(m_fields.fonts, font), px, text);
    if (run->glyphs.empty()) return;

    const Gl& gl = *m_gl;
    bind_target();
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, m_atlas.texture);
    const uint32_t size_key = GlyphAtlas::size_key(px);
    const float w = static_cast<float>(width()), h = static_cast<float>(height());
    // The scissor box is the clip's bounding box, cut to the canvas.
    const float left = clip.empty() ? 0.0f : std::fmax(clip[0].x, 0.0f);
    const float right = clip.empty() ? w : std::fmin(clip[0].x + clip[0].width, w);
    const GlyphWindow window = run->glyphs_within(x, px, left, right);
    fill_atlas(gl, m_atlas, *run, window, px, size_key);

    const float texel = 1.0f / static_cast<float>(GlyphAtlas::SIZE);
    std::vector<float>& vertices = t_vertices;
    vertices.clear();
    float offset = window.offset;
    for (size_t i = window.first; i < window.last; ++i) {
        const ShapedGlyph& glyph = run->glyphs[i];
        const float pen = x + offset;
        const auto found = m_atlas.entries.find({static_cast<uint16_t>(glyph.glyph_id), size_key, glyph.font});
        if (found != m_atlas.entries.end() && found->second.w > 0 && found->second.h > 0) {
            const GlyphAtlas::Entry& e = found->second;
            const auto [left, top] = glyph_origin(pen, y, glyph, e.metrics);
            const float x0 = 2.0f * static_cast<float>(left) / w - 1.0f;
            const float x1 = 2.0f * static_cast<float>(left + e.w) / w - 1.0f;
            const float y0 = 1.0f - 2.0f * static_cast<float>(top) / h;
            const float y1 = 1.0f - 2.0f * static_cast<float>(top + e.h) / h;
            const float u0 = static_cast<float>(e.x) * texel, u1 = static_cast<float>(e.x + e.w) * texel;
            const float v0 = static_cast<float>(e.y) * texel, v1 = static_cast<float>(e.y + e.h) * texel;
            const std::array<float, 24> quad{x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1,
                                             x1, y0, u1, v0, x1, y1, u1, v1, x0, y1, u0, v1};
            vertices.insert(vertices.end(), quad.begin(), quad.end());
        }
        offset += glyph.x_advance;
    }

    if (!vertices.empty()) {
        // An invalid colour draws opaque black, as on the software canvas.
        const Color c = render::paint_color(colour, 1.0f);
        const gles_render::CoverageProgram& program = programs().coverage_program();
        gl.glUseProgram(program.id);
        gl.glUniform4f(program.u_color, c.red, c.green, c.blue, c.alpha);
        gl.glUniform1f(program.u_opacity, m_fields.opacity);
        gl.glUniform1i(program.u_sampler, 0);
        gles_render::bind_vertex_array(gl, shared().glyph_vao);
        gl.glBindBuffer(GL_ARRAY_BUFFER, shared().glyph_vbo);
        gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                        GL_STREAM_DRAW);
        gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size() / 4));
        gles_render::bind_vertex_array(gl, 0);
    }
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace tovik
