// One typed character, from the keyboard event's dispatch to the surface marked for its
// repaint: the press goes through the toolkit's repeat (cancel and re-arm on a real loop) to the
// key handler, which inserts the character into the focused text edit of 1,000 characters and
// calls its change callback. The text is set back before each event, outside the time taken.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "event_loop/seat/seat_life.hpp"
#include "event_loop/seat_events/key_routing.hpp"

namespace {

using tovik::platform::KeyboardEvent;

class QuietApp final : public tovik::App {
public:
    std::string app_id() const override { return "org.example.bench"; }
    tovik::Element view() const override { return tovik::Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
};

void BM_TypedCharacterIn1000(benchmark::State& state) {
    constexpr tovik::WidgetIndex edit = 4;
    const std::string text(1000, 'a');
    std::unique_ptr<tovik::platform::Reactor> reactor = std::move(*tovik::platform::Reactor::create());
    tovik::AppData data{tovik::new_surface_state(tovik::PendingLayer{}, "", 0.0f)};
    // The keys come from a seat whose keyboard is on the main surface, as its callback lends it.
    tovik::InputContext input = tovik::input_context(data, &data.input.seats.emplace_back());
    data.app = std::make_unique<QuietApp>();
    data.reactor = reactor.get();
    tovik::SurfaceState& main = data.surfaces.main;
    main.paint.records = {{.kind = tovik::WidgetKind::TextEdit{.text = text,
                                                              .on_change = [](std::string_view) { return tovik::Msg{}; }},
                           .bounds = {0, 0, 1000, 80},
                           .index = edit,
                           .focusable = true}};
    main.input.focus = edit;
    const KeyboardEvent press{KeyboardEvent::Key{.key = {.time = 1, .raw_code = 45, .keysym = 'x', .text = "x"},
                                                 .state = tovik::platform::KeyState::Pressed}};
    for (auto _ : state) {
        main.input.edits.edit_buffers[edit] = text;
        main.input.edits.cursors[edit] = main.input.edits.selection_anchors[edit] = 500;
        main.redraw.dirty = false;
        data.pending_messages.clear();
        const auto start = std::chrono::steady_clock::now();
        tovik::keyboard_dispatch(input, press);
        const auto end = std::chrono::steady_clock::now();
        if (!main.redraw.dirty) state.SkipWithError("the surface was not marked");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_TypedCharacterIn1000)->UseManualTime()->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
