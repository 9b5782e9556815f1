// Reading the full fixture theme document: nlohmann's own parse of the bytes is the reference;
// the strict parse adds the UTF-8, byte-order-mark and depth checks; the whole read also turns
// the tree into the document records. The ratios of the last two to the first are the cost of
// the strict layer.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/json.hpp"
#include "theme/schema/raw.hpp"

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
        auto doc = tovik::RawThemeDocument::deserialize(*tree);
        if (!doc) std::abort();
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictParseAndReadDocument);

}  // namespace

BENCHMARK_MAIN();
