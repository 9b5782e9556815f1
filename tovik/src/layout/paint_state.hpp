#pragma once
// What the paints of one surface keep between frames: the lists the last paint left, which
// input, damage tracking and accessibility read until the next paint replaces them whole, and the
// per-widget state that lasts from paint to paint.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "canvas.hpp"
#include "widget/look.hpp"
#include "widget/record.hpp"

namespace tovik {

// The three widget states a paint shows. Each pointer and finger holds its own press, so more
// than one widget may show pressed.
struct WidgetStates {
    std::optional<WidgetIndex> focus{}, hover{};
    std::vector<WidgetIndex> pressed{};
    bool operator==(const WidgetStates&) const = default;

    bool is_pressed(WidgetIndex widget) const noexcept {
        return std::find(pressed.begin(), pressed.end(), widget) != pressed.end();
    }
};

// A list item inside a scroll viewport, in content coordinates.
struct ListItemPosition {
    uint64_t index = 0;
    float top = 0.0f;
    float height = 0.0f;
};

// A scroll viewport's offscreen canvas as a paint left it, and the rectangle of the content it
// was drawn with, in layer pixels (its offset and size).
struct KeptLayer {
    Canvas canvas;
    Rect content{};
};

struct PaintState {
    std::vector<WidgetRecord> records{};
    // Every leaf, panel and fade layer, and the rows of a multi-line edit, in walk order.
    std::vector<DrawnLook> looks{};
    // What the looks name by its address, kept alive until the next paint has compared them.
    LookHolds look_holds{};
    std::vector<A11yItem> a11y_items{};
    std::vector<ScrollRegion> scroll_regions{};
    // (x, y) per scroll; each paint holds them within the content.
    std::unordered_map<WidgetIndex, std::pair<float, float>> scroll_offsets{};
    // The offscreen canvas of each scroll viewport the last paint painted.
    std::unordered_map<WidgetIndex, KeptLayer> layer_cache{};
    std::unordered_map<WidgetIndex, std::vector<ListItemPosition>> list_item_positions{};
    WidgetStates painted{};  // the states the last paint showed
    // Where the last paint drew the focused text edit's caret, in the canvas's pixels.
    std::optional<Rect> caret{};
};

// The text-edit state of a surface, kept by the editing commands and shown by the paint: caret and
// selection anchor byte indexes per text edit (the largest value standing for the end of the
// text), and the texts edited since the view was last built.
struct TextEditState {
    std::unordered_map<WidgetIndex, size_t> cursors{};
    std::unordered_map<WidgetIndex, size_t> selection_anchors{};
    // Kept while the application's view returns the same text, so that the next key changes the
    // buffer in place instead of copying the view's text again: a view built anew makes every
    // buffer unconfirmed, and the paint after it shows the view's text and keeps a buffer only
    // where its record's text is the same (settle_edit_buffers). A buffer changed in between is
    // newer than the view and stays.
    std::unordered_map<WidgetIndex, WipedText> edit_buffers{};
    std::unordered_set<WidgetIndex> unconfirmed{};

    // What a new view makes of the buffers.
    void view_rebuilt() {
        for (const auto& [index, text] : edit_buffers) unconfirmed.insert(index);
    }
};

}  // namespace tovik
