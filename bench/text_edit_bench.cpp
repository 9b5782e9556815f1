// A multi-line text edit holding 100 KB of text (prose in lines of about 70 characters), painted
// focused in a 1000 × 600 field on a software canvas, the caret near the end:
//  - BM_PaintMultiLine/cached:1: a paint as a frame runs it, the wrap kept from the last paint.
//  - BM_PaintMultiLine/cached:0: the same paint with the wrap made again each time.
//  - BM_CaretDown: one Down key's caret move (the visual-line step) in the same text.

#include <benchmark/benchmark.h>

#include <string>

#include "draw/text_edit.hpp"
#include "fixture_theme.hpp"
#include "theme/active.hpp"
#include "theme/snapshot.hpp"

namespace {

constexpr tovik::Rect FIELD{20, 20, 1000, 600};

const std::string& long_text() {
    static const std::string text = [] {
        const std::string words = "the quick brown fox jumps over the lazy dog while status screens glow ";
        std::string out;
        while (out.size() < 100 * 1024) {
            out += words;
            if (out.size() % 7 == 0) out += "\n";
        }
        return out;
    }();
    return text;
}

void BM_PaintMultiLine(benchmark::State& state) {
    bench_support::install_fixture();
    const tovik::ThemeSnapshot theme{tovik::active_theme()};
    tovik::Canvas canvas = tovik::Canvas::make_software(1040, 640);
    const tovik::Element::TextEdit edit{.text = long_text(), .rows = 25, .multiline = true};
    const size_t caret = long_text().size() - 10;
    const bool cached = state.range(0) != 0;
    tovik::clear_wrap_cache();
    for (auto _ : state) {
        if (!cached) tovik::clear_wrap_cache();
        tovik::draw_text_edit(edit, edit.text, canvas, FIELD, true, caret, caret - 200, theme);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * long_text().size()));
}
BENCHMARK(BM_PaintMultiLine)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_CaretDown(benchmark::State& state) {
    bench_support::install_fixture();
    tovik::Canvas canvas = tovik::Canvas::make_software(1040, 640);
    const std::string& text = long_text();
    size_t caret = text.size() / 2;
    tovik::clear_wrap_cache();
    for (auto _ : state) {
        const auto next = tovik::caret_line_down(canvas, {.rect = FIELD, .multiline = true}, text, caret);
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(BM_CaretDown)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
