// Reading the full fixture theme document: nlohmann's own parse of the bytes is the reference;
// the strict parse adds the UTF-8, byte-order-mark and depth checks; the whole read also turns
// the tree into the document records. The ratios of the last two to the first are the cost of
// the strict layer. Loading the theme file adds the file read, the token and reference steps
// and the run-time model to the whole read; the references fixture shows "@" resolution at work.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/json.hpp"
#include "theme/schema/raw_json.hpp"
#include "theme/search.hpp"

namespace {

const std::string& fixture() {
    static const std::string text = [] {
        std::ifstream file(TOVIK_SOURCE_DIR "/tovik/tests/fixtures/themes/full/theme.json");
        std::stringstream bytes;
        bytes << file.rdbuf();
        if (bytes.str().empty()) std::abort();
        return bytes.str();
    }();
    return text;
}

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = fixture();
    for (auto _ : state) {
        auto tree = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse);

void BM_StrictParse(benchmark::State& state) {
    const std::string& text = fixture();
    for (auto _ : state) {
        auto tree = tovik::platform::parse_json(text);
        if (!tree) std::abort();
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictParse);

void BM_StrictParseAndReadDocument(benchmark::State& state) {
    const std::string& text = fixture();
    for (auto _ : state) {
        auto tree = tovik::platform::parse_json(text);
        if (!tree) std::abort();
        auto doc = tovik::deserialize_theme_document(*tree);
        if (!doc) std::abort();
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictParseAndReadDocument);

void BM_LoadThemeFile(benchmark::State& state, const char* name) {
    const std::string dir = std::string(TOVIK_SOURCE_DIR "/tovik/tests/fixtures/themes/") + name;
    for (auto _ : state) {
        auto theme = tovik::theme::load_theme_file(dir);
        if (!theme) std::abort();
        benchmark::DoNotOptimize(theme);
    }
}
BENCHMARK_CAPTURE(BM_LoadThemeFile, full, "full");
BENCHMARK_CAPTURE(BM_LoadThemeFile, refs, "refs");

}  // namespace

BENCHMARK_MAIN();
