// Loading a theme whose references would multiply memory: 69 KB in which 1400 slots refer to one
// gradient of 1500 stops. Were every reference a full copy, the load would hold 2.1 million stops
// (1.2 GiB); with the reference budget it is refused at the reference that crosses it. The
// counters give the load's time and the process's peak resident size, which must stay within
// 50 ms and 20 MB.

#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "../tovik/tests/support/multiplying_theme.hpp"
#include "../tovik/tests/support/temp_dir.hpp"
#include "theme/search.hpp"

namespace {

double peak_rss_mb() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void BM_LoadMultiplyingTheme(benchmark::State& state) {
    tovik::test_support::TempDir dir;
    const std::string document = tovik::test_support::multiplying_theme(1500, 1400);
    dir.write("theme.json", document);
    for (auto _ : state) {
        auto theme = tovik::theme::load_theme_file(dir.path());
        if (theme) std::abort();
        benchmark::DoNotOptimize(theme);
    }
    state.counters["document_kb"] = static_cast<double>(document.size()) / 1000.0;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_LoadMultiplyingTheme)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
