// How late a timer fires: one timer 5 ms ahead on an otherwise idle reactor, from its deadline
// to its callback. The wait rounds up to whole milliseconds, so up to 1 ms is the loop's own.

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include "platform/reactor.hpp"

namespace {

using tovik::platform::Clock;
using tovik::platform::TimePoint;

void BM_TimerLateness(benchmark::State& state) {
    std::unique_ptr<tovik::platform::Reactor> reactor = std::move(*tovik::platform::Reactor::create());
    for (auto _ : state) {
        std::optional<Clock::duration> lateness;
        reactor->add_timer(Clock::now() + std::chrono::milliseconds(5), [&](TimePoint deadline) {
            lateness = Clock::now() - deadline;
            return std::nullopt;
        });
        while (!lateness) (void)reactor->dispatch(std::chrono::seconds(1));
        state.SetIterationTime(std::chrono::duration<double>(*lateness).count());
    }
}
BENCHMARK(BM_TimerLateness)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
