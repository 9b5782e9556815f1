#pragma once
// The glyph atlas of a GLES canvas: one 2048 × 2048 texture of 8-bit coverage into which every
// glyph the canvas draws is rasterised once, packed on shelves, each glyph keeping one spare
// texel to its right and below it. GlesCanvas::draw_text (text.cpp) fills it and draws a whole
// line from it in one batch.
//
// The atlas is emptied, at most once per line, when a visible glyph has to be added while it
// holds LIMIT glyphs or more, or when such a glyph finds no room; the texture keeps its texels,
// since nothing outside a stored glyph's rectangle is ever sampled. A glyph that finds no room
// even then is left out of that line and tried again on the next line that needs it.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "egl_context.hpp"
#include "system_fonts.hpp"

namespace tovik {

struct GlyphAtlas {
    static constexpr uint32_t SIZE = 2048;
    static constexpr size_t LIMIT = 8192;

    struct Key {
        uint16_t glyph;
        uint32_t size;  // size_key of the pixel size
        uint64_t font;  // Font::id()
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept;
    };
    // A stored glyph: its metrics and its texel rectangle. w = h = 0 when nothing is stored, for
    // a glyph with an empty bitmap or one too large for any atlas.
    struct Entry {
        GlyphMetrics metrics;
        uint32_t x = 0, y = 0, w = 0, h = 0;
    };
    struct Spot {
        uint32_t x, y;
    };

    GLuint texture = 0;
    GLenum format = GL_RED;  // of glyph uploads: GL_RED (stored as GL_R8) or GL_LUMINANCE
    uint32_t cursor_x = 0, shelf_y = 0, shelf_height = 0;
    std::unordered_map<Key, Entry, KeyHash> entries{};

    // A pixel size in tenths of a pixel, truncated: sizes with the same tenth share glyphs. 0 for
    // a negative or NaN size, the largest value for one beyond it.
    static uint32_t size_key(float px) noexcept;
    // Whether a w × h bitmap fits an empty atlas at all.
    static constexpr bool fits(uint32_t w, uint32_t h) noexcept { return w < SIZE && h < SIZE; }

    // Where a w × h bitmap goes: on the current shelf, else on a new shelf below it; none when
    // the shelves have reached the bottom. Moves the cursor past it.
    std::optional<Spot> place(uint32_t w, uint32_t h) noexcept;
    // Forgets every glyph and starts packing from the top-left corner again.
    void reset() noexcept;
};

}  // namespace tovik
