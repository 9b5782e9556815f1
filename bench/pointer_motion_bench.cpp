// One pointer motion event on a 1080 × 1920 main surface with 200 widget records, from the
// dispatch of its frame to the damage decision of the next paint: hover hit test, the tooltip
// rule, the drag step, the cursor rule, then the partial damage and whether it fits. Once where
// the hover stays on the same widget, once where every event moves it to another widget.

#include <benchmark/benchmark.h>

#include <vector>

#include "event_loop/damage.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/seat_events/pointer_routing.hpp"

namespace {

constexpr uint32_t kWidth = 1080, kHeight = 1920;

struct Surface {
    Surface() {
        tovik::SurfaceState& main = data.surfaces.main;
        main.width = kWidth;
        main.height = kHeight;
        // 20 rows of 10 buttons, the last one topmost.
        for (tovik::WidgetIndex i = 0; i < 200; ++i) {
            const tovik::Rect rect{static_cast<float>(i % 10) * 108.0f, static_cast<float>(i / 10) * 96.0f, 100.0f, 88.0f};
            main.paint.records.push_back({.tooltip = "Saves", .kind = tovik::WidgetKind::Pressable{}, .bounds = rect,
                                          .index = i + 1, .hit_rect = rect, .cursor = tovik::CursorShape::Pointer});
        }
    }

    // One frame with one motion to (x, y) surface-local, then the damage the paint would take.
    bool move(double x, double y) {
        const tovik::platform::PointerEvent motion{.kind = tovik::platform::PointerEvent::Kind::Motion, .x = x, .y = y};
        tovik::pointer_dispatch(input, std::span(&motion, 1));
        tovik::SurfaceState& main = data.surfaces.main;
        std::vector<tovik::Rect> damage =
            tovik::partial_damage(main.paint, main.current_states(), main.redraw.focus_shown, kWidth, kHeight);
        const bool fits = tovik::partial_repaint_fits(tovik::area(damage), kWidth, kHeight);
        main.paint.painted = main.current_states();  // as the paint leaves it
        main.redraw.dirty = false;
        return fits;
    }

    tovik::AppData data{tovik::new_surface_state(tovik::PendingLayer{}, "", 0.0f)};
    tovik::InputContext input = tovik::input_context(data);
};

void BM_MotionSameWidget(benchmark::State& state) {
    Surface s;
    double x = 1000.0;
    for (auto _ : state) {
        x = x == 1000.0 ? 1001.0 : 1000.0;  // within the last row's last button
        benchmark::DoNotOptimize(s.move(x, 1850.0));
    }
}
BENCHMARK(BM_MotionSameWidget)->Unit(benchmark::kNanosecond);

void BM_MotionAcrossWidgets(benchmark::State& state) {
    Surface s;
    bool left = false;
    for (auto _ : state) {
        left = !left;
        benchmark::DoNotOptimize(s.move(left ? 900.0 : 1000.0, 1850.0));
    }
}
BENCHMARK(BM_MotionAcrossWidgets)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
