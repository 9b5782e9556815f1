// Keys typed into a text edit holding a long text, the whole way from the keyboard event to the
// repainted surface: the key handler inserts the character and calls the change callback, the
// application stores the text and builds its view again, and the frame step repaints the 800 ×
// 600 software surface as it would on its next frame. The text is prose in lines of about 70
// characters for a multi-line field, and the same without line feeds for a single-line one; the
// caret is in the middle.
//  - BM_KeyInLongText/mib:N/multiline:M/a11y:A: one key in N MiB, the whole way, with A the
//    accessibility tree built after the frame as it is while the desktop's accessibility bus is
//    on, and the events the bridge finds in it against the tree before (on the bridge's thread
//    in the program, here in line, so that the time counts all of it); to_request_ms is its part
//    from the key handler to the repaint request (the edit and the change callback);
//    rss_growth_mib is what the process's resident memory grew by over all the keys of the run,
//    next to text_mib, the text itself.
//  - BM_Type8000/multiline:M: 8,000 characters typed one by one into an empty field, once;
//    rss_mib is the process's resident memory after them, rss_growth_mib what they added.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <any>
#include <chrono>
#include <cstdio>
#include <string>

#include "a11y/tree.hpp"
#include "canvas.hpp"
#include "event_loop/frame.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/seat_events/key_routing.hpp"
#include "fixture_theme.hpp"
#include "platform/atspi_model.hpp"
#include "prose.hpp"
#include "theme/active.hpp"

namespace {

using tovik::platform::KeyboardEvent;

constexpr uint32_t WIDTH = 800, HEIGHT = 600;

double rss_mib() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class EditApp final : public tovik::App {
public:
    EditApp(tovik::WipedText text, bool multiline) : m_text(std::move(text)), m_multiline(multiline) {}
    std::string app_id() const override { return "org.example.bench"; }
    tovik::Element view() const override {
        return tovik::Element::Column{
            .children = {tovik::Element::TextEdit{.text = m_text,
                                                  .on_change = [](const tovik::WipedText& t) { return tovik::Msg(t); },
                                                  .key = tovik::WidgetId("edit"),
                                                  .rows = 20,
                                                  .multiline = m_multiline}}};
    }
    void on_message(tovik::Msg message) override { m_text = std::any_cast<tovik::WipedText>(std::move(message)); }
    void on_surface_resized(uint32_t, uint32_t) override {}

private:
    tovik::WipedText m_text;
    bool m_multiline;
};

// A loop state whose main surface shows the application's one edit, focused, with the caret in
// the middle of its text.
struct EditScreen {
    EditScreen(std::string text, bool multiline, bool with_a11y = false) : a11y(with_a11y) {
        const size_t middle = text.size() / 2;
        data.app = std::make_unique<EditApp>(std::move(text), multiline);
        data.reactor = reactor.get();
        tovik::SurfaceState& main = data.surfaces.main;
        main.width = WIDTH;
        main.height = HEIGHT;
        main.target.canvas = std::make_unique<tovik::Canvas>(tovik::Canvas::make_software(WIDTH, HEIGHT));
        repaint();
        main.input.focus = tovik::find_widget_by_key(main.paint.records, tovik::WidgetId("edit"))->index;
        main.input.edits.cursors[*main.input.focus] = main.input.edits.selection_anchors[*main.input.focus] = middle;
        main.redraw.ask(tovik::RepaintArea::Full);
        repaint();
    }

    // What a turn does after the key's dispatch: the messages to the application, its view
    // built again, the surface's frame and, with the accessibility bus on, the tree.
    void repaint() {
        for (tovik::Msg& message : data.pending_messages) data.app->on_message(std::move(message));
        data.pending_messages.clear();
        data.cache.view = data.app->view();
        tovik::SurfaceState& main = data.surfaces.main;
        main.input.edits.view_rebuilt();
        const std::optional<tovik::Repaint> plan = tovik::plan_repaint(main, WIDTH, HEIGHT);
        if (plan) tovik::paint_surface(main, *plan, *data.cache.view, paint.theme.palette().bg_page, paint, false);
        main.redraw.dirty = false;
        if (a11y) {
            const tovik::A11ySurface surface{.focus = main.input.focus,
                                             .records = main.paint.records,
                                             .items = main.paint.a11y_items,
                                             .edit_buffers = &main.input.edits.edit_buffers,
                                             .cursors = &main.input.edits.cursors,
                                             .width = float(WIDTH),
                                             .height = float(HEIGHT),
                                             .is_main = true};
            auto tree = tovik::platform::atspi::PublishedTree::from(
                tovik::build_tree_update({&surface, 1}, 0, data.app->app_id()));
            benchmark::DoNotOptimize(tovik::platform::atspi::tree_events(published, tree, true));
            published = std::move(tree);
        }
    }

    // One key; gives how long its press took from the key handler to the repaint request.
    std::chrono::steady_clock::duration key(char c) {
        const auto keysym = static_cast<uint32_t>(c);
        const KeyboardEvent press{
            KeyboardEvent::Key{.key = {.time = ++time, .raw_code = 45, .keysym = keysym, .text = std::string(1, c)},
                               .state = tovik::platform::KeyState::Pressed}};
        const auto start = std::chrono::steady_clock::now();
        tovik::keyboard_dispatch(input, press);
        const auto dispatched = std::chrono::steady_clock::now() - start;
        const KeyboardEvent release{KeyboardEvent::Key{.key = {.time = ++time, .raw_code = 45, .keysym = keysym},
                                                       .state = tovik::platform::KeyState::Released}};
        tovik::keyboard_dispatch(input, release);
        repaint();
        return dispatched;
    }

    // The fixture theme is active before the paint settings take it.
    bool fixture = (bench_support::install_fixture(), true);
    std::unique_ptr<tovik::platform::Reactor> reactor = std::move(*tovik::platform::Reactor::create());
    tovik::AppData data{tovik::new_surface_state(tovik::PendingLayer{}, "", 0.0f)};
    // The keys come from a seat whose keyboard is on the main surface, as its callback lends it.
    tovik::InputContext input = tovik::input_context(data, &data.input.seats.emplace_back());
    tovik::FramePaint paint{.theme = tovik::ThemeSnapshot::current()};
    uint32_t time = 0;
    bool a11y;
    tovik::platform::atspi::PublishedTree published{};  // what the bridge showed last
};

void BM_KeyInLongText(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
    EditScreen screen(bench_support::prose(bytes, state.range(1) != 0), state.range(1) != 0, state.range(2) != 0);
    const double before = rss_mib();
    std::chrono::steady_clock::duration dispatched{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        dispatched += screen.key('x');
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["to_request_ms"] =
        std::chrono::duration<double, std::milli>(dispatched).count() / static_cast<double>(state.iterations());
    state.counters["text_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["rss_growth_mib"] = rss_mib() - before;
}
BENCHMARK(BM_KeyInLongText)
    ->ArgNames({"mib", "multiline", "a11y"})
    ->ArgsProduct({{1, 16}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Type8000(benchmark::State& state) {
    for (auto _ : state) {
        EditScreen screen("", state.range(0) != 0);
        const double before = rss_mib();
        for (int k = 0; k < 8000; ++k) screen.key("typed words "[k % 12]);
        state.counters["rss_mib"] = rss_mib();
        state.counters["rss_growth_mib"] = rss_mib() - before;
    }
}
BENCHMARK(BM_Type8000)->ArgName("multiline")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
