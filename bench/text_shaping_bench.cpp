// Shaping one 40-character Latin line in the primary font: through shape_text with an empty
// cache (bidirectional ordering, a font per character, HarfBuzz), through the shape cache, and
// with HarfBuzz alone on a ready font and buffer. The cache must be at least 10× faster than
// shaping; shaping uncached within 1.5× of HarfBuzz alone.

#include <string_view>

#include <benchmark/benchmark.h>
#include <hb.h>

#include "system_fonts.hpp"
#include "text_shaping.hpp"

namespace {

constexpr std::string_view LINE = "Scan the code to open the status page 42";
static_assert(LINE.size() == 40);

constexpr float PX = 16.0f;

void BM_ShapeUncached(benchmark::State& state) {
    const tovik::ShapingFont& font = tovik::primary_font();
    tovik::ShapeCache& cache = tovik::ShapeCache::this_thread();
    for (auto _ : state) {
        cache.clear();
        benchmark::DoNotOptimize(tovik::shape_text(font, PX, LINE)->width());
    }
}
BENCHMARK(BM_ShapeUncached);

void BM_ShapeCached(benchmark::State& state) {
    const tovik::ShapingFont& font = tovik::primary_font();
    tovik::ShapeCache::this_thread().clear();
    tovik::shape_text(font, PX, LINE);
    for (auto _ : state) benchmark::DoNotOptimize(tovik::shape_text(font, PX, LINE)->width());
}
BENCHMARK(BM_ShapeCached);

void BM_HarfBuzzRaw(benchmark::State& state) {
    const tovik::FontData& data = tovik::primary_font()->data();
    hb_blob_t* blob = hb_blob_create(data->data(), static_cast<unsigned>(data->size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buffer = hb_buffer_create();
    const float scale = PX / static_cast<float>(hb_face_get_upem(face));
    for (auto _ : state) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, LINE.data(), static_cast<int>(LINE.size()), 0, static_cast<int>(LINE.size()));
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        float width = 0.0f;
        for (unsigned i = 0; i < count; ++i) width += static_cast<float>(positions[i].x_advance) * scale;
        benchmark::DoNotOptimize(width);
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}
BENCHMARK(BM_HarfBuzzRaw);

}  // namespace

BENCHMARK_MAIN();
