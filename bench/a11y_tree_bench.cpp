// One accessibility tree update of a main surface with 200 widget records and 50 accessible
// items, as an assistive technology sees it after a drawn frame: labelled buttons, check boxes,
// sliders and text edits (a third of them with a caret and typed text), a quarter of the items
// pictures. BM_InitialTree is the floor: the one-node tree with nothing to read.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "a11y/tree.hpp"
#include "widget/msg.hpp"

namespace {

using tovik::A11yItem;
using tovik::A11yItemKind;
using tovik::WidgetKind;
using tovik::WidgetRecord;

// Owns everything the benchmark's A11ySurface is built from. Both maps are keyed by the index of a
// record, not by its position in the vector.
struct Surface {
    std::vector<WidgetRecord> records;
    std::vector<A11yItem> items;
    std::unordered_map<tovik::WidgetIndex, tovik::WipedText> edit_buffers;
    std::unordered_map<tovik::WidgetIndex, size_t> cursors;
};

// Kinds rotate with i % 4, which gives 50 records of each.
Surface surface_of_200() {
    Surface s;
    const tovik::ValueCallback on_value = [](float) { return tovik::Msg{}; };
    const tovik::TextChangeCallback on_text = [](std::string_view) { return tovik::Msg{}; };
    for (size_t i = 0; i < 200; ++i) {
        // Ten columns and twenty rows, all inside the 1080 by 1920 surface: record 57 lies at x
        // 700, y 450, and the last row ends at 1750.
        const tovik::Rect bounds{float(i % 10) * 100.0f, float(i / 10) * 90.0f, 96.0f, 40.0f};
        // Odd indexes from 1 to 399, so an index never equals the record's position.
        WidgetRecord r{.bounds = bounds, .index = 2 * i + 1};
        switch (i % 4) {
            case 0:
                r.kind = WidgetKind::Pressable{};
                r.label = "Button " + std::to_string(i);
                break;
            case 1:
                r.kind = WidgetKind::Checkbox{.on = uint8_t(i % 2)};
                r.label = "Option " + std::to_string(i);
                break;
            case 2: r.kind = WidgetKind::Slider{.on_change = on_value, .value = 0.5f}; break;
            case 3:
                r.kind = WidgetKind::TextEdit{.text = "Name of the thing " + std::to_string(i), .on_change = on_text};
                // Together with i % 4 == 3 this picks 3, 15, 27 and so on up to 195: 17 of the 50
                // text edits.
                if (i % 3 == 0) {
                    // The two escaped bytes are one UTF-8 character, so the text has more bytes
                    // than characters. The caret at 5 stands before it, right after "Typed".
                    s.edit_buffers[r.index] = "Typed text \xc3\xa9 " + std::to_string(i);
                    s.cursors[r.index] = 5;
                }
                break;
        }
        s.records.push_back(std::move(r));
    }
    // Every fourth item, from 0 to 48, is a picture without a label: 13 pictures and 37 texts.
    for (size_t i = 0; i < 50; ++i)
        s.items.push_back(A11yItem{.label = i % 4 ? std::optional<std::string>("Status line " + std::to_string(i))
                                                  : std::nullopt,
                                   .kind = i % 4 ? A11yItemKind::Text : A11yItemKind::Picture,
                                   .rect = {0.0f, float(i) * 20.0f, 400.0f, 18.0f}});
    return s;
}

void BM_TreeUpdate200Records(benchmark::State& state) {
    // Built once, outside the timed loop, and must outlive surface, which points into its maps.
    const Surface s = surface_of_200();
    // Index 7 belongs to record 3 (2 * 3 + 1), the first text edit and one with typed text and a
    // caret.
    const tovik::A11ySurface surface{.focus = 7,
                                     .records = s.records,
                                     .items = s.items,
                                     .edit_buffers = &s.edit_buffers,
                                     .cursors = &s.cursors,
                                     .width = 1080.0f,
                                     .height = 1920.0f,
                                     .is_main = true};
    size_t nodes = 0;
    for (auto _ : state) {
        // The update is destroyed at the end of each pass, so the time includes freeing its nodes.
        const auto update = tovik::build_tree_update({&surface, 1}, 0, "org.example.beamlet");
        nodes = update.nodes.size();
        benchmark::DoNotOptimize(update.nodes.data());
    }
    // The node count of the last pass, reported beside the time to show how large a tree was
    // built.
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_TreeUpdate200Records);

void BM_InitialTree(benchmark::State& state) {
    for (auto _ : state) {
        const auto update = tovik::initial_a11y_tree();
        benchmark::DoNotOptimize(update.nodes.data());
    }
}
BENCHMARK(BM_InitialTree);

}  // namespace

BENCHMARK_MAIN();
