// What the requests of assistive technologies do to hand-made surfaces: slider steps and values,
// the four scrolls, scrolling a widget into view, focus and text, and the requests that do
// nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "a11y/actions.hpp"
#include "a11y/tree.hpp"
#include "widget/msg.hpp"

namespace tovik {
namespace {

using platform::A11yAction;
using platform::A11yActionRequest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A request names its widget by the surface's place in the list passed along with it and by the
// widget's index, not by the record's position.
NodeId widget_id(uint8_t surface, uint32_t index) { return a11y_node_id(surface, A11yNodeKind::Widget, index); }

// The empty message is enough here: the tests check that a slider has a change callback, not what
// the callback returns.
const ValueCallback kOnValue = [](float) { return Msg{}; };

// Leaves `hit_rect` empty and `focusable` false; a test that depends on the hit rectangle fills it
// in itself.
WidgetRecord record(WidgetIndex index, WidgetKind kind, Rect bounds = {0, 0, 10, 10}) {
    return WidgetRecord{.kind = std::move(kind), .bounds = bounds, .index = index};
}

// Two surfaces, the main one at 0 and an overlay at 1. The record lists are declared before
// `surfaces`, which is initialised from them. Indexes start at 1, and 9 is kept free for requests
// that name a missing widget.
struct Fixture {
    std::vector<WidgetRecord> records = {
        record(1, WidgetKind::Slider{.on_change = kOnValue, .value = 0.98f}),
        record(2, WidgetKind::Slider{.on_change = kOnValue, .value = 0.02f}),
        record(3, WidgetKind::Slider{.value = 0.5f}),  // no callback
        record(4, WidgetKind::TextEdit{.text = "old"}),
        record(5, WidgetKind::Pressable{}),
        record(6, WidgetKind::Pressable{.on_press = [] { return Msg(1); }}),
        record(7, WidgetKind::WindowControl{}),
    };
    // Reuses index 1, so only the surface part of the id tells this slider from the main
    // surface's: an increment gives 0.55 here and 1.0 there.
    std::vector<WidgetRecord> overlay_records = {record(1, WidgetKind::Slider{.on_change = kOnValue, .value = 0.5f})};
    A11yActionSurface surfaces[2] = {{.records = records}, {.records = overlay_records}};

    A11yEffect effect(A11yAction action, NodeId target, decltype(A11yActionRequest::data) data = {}) {
        return a11y_action_effect(A11yActionRequest{action, target, std::move(data)}, surfaces);
    }
};

// Gives no value for every effect other than a slider call, so a caller that expects nothing to
// happen must also check that the effect is empty.
std::optional<float> slider_value(const A11yEffect& effect) {
    const auto* call = std::get_if<a11y::CallSlider>(&effect);
    if (!call) return std::nullopt;
    EXPECT_TRUE(call->slider.on_change);
    return call->value;
}

// A step is 0.05 and the result stays within 0 and 1: 0.98 + 0.05 = 1.03 is held at 1, and 0.02 -
// 0.05 = -0.03 at 0.
TEST(A11yActions, SlidersStepAndTakeValuesWithinZeroAndOne) {
    Fixture f;
    struct Case {
        A11yAction action;
        NodeId target;
        decltype(A11yActionRequest::data) data;
        std::optional<float> value;
    };
    // Floats are compared exactly, so the plain decrement is written as 0.98f - 0.05f, the same
    // float arithmetic as the step, since 0.93f could round differently. A value to set must come
    // as a number: a string, even "0.5", or no data at all leaves the slider alone, and NaN sets
    // 0.
    const Case cases[] = {
        {A11yAction::Increment, widget_id(0, 1), {}, 1.0f},
        {A11yAction::Decrement, widget_id(0, 1), {}, 0.98f - 0.05f},
        {A11yAction::Decrement, widget_id(0, 2), {}, 0.0f},
        {A11yAction::Increment, widget_id(1, 1), {}, 0.55f},  // the overlay's own slider
        {A11yAction::Increment, widget_id(0, 3), {}, std::nullopt},
        {A11yAction::Increment, widget_id(0, 5), {}, std::nullopt},
        {A11yAction::Increment, widget_id(0, 9), {}, std::nullopt},
        {A11yAction::SetValue, widget_id(0, 1), 0.3, 0.3f},
        {A11yAction::SetValue, widget_id(0, 1), 1.7, 1.0f},
        {A11yAction::SetValue, widget_id(0, 1), -2.0, 0.0f},
        {A11yAction::SetValue, widget_id(0, 1), std::nan(""), 0.0f},
        {A11yAction::SetValue, widget_id(0, 1), std::string("0.5"), std::nullopt},
        {A11yAction::SetValue, widget_id(0, 1), {}, std::nullopt},
        {A11yAction::SetValue, widget_id(0, 3), 0.3, std::nullopt},
    };
    for (const Case& c : cases) {
        const A11yEffect effect = f.effect(c.action, c.target, c.data);
        // The low byte of a node id is the widget's index for indexes this small, which is enough
        // to tell the cases apart.
        EXPECT_EQ(slider_value(effect), c.value) << static_cast<int>(c.action) << " on " << (c.target & 0xff);
        // A missing slider value could also come from some other effect, such as a focus change,
        // so the effect itself must be empty.
        if (!c.value) {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(effect));
        }
    }
}

TEST(A11yActions, FocusAndTextNameTheirWidget) {
    Fixture f;
    // Focus passes the surface and index on without asking for a record, unlike a click, which
    // needs one.
    EXPECT_EQ(f.effect(A11yAction::Focus, widget_id(0, 5)), A11yEffect(a11y::FocusWidget{0, 5}));
    EXPECT_EQ(f.effect(A11yAction::Focus, widget_id(1, 8)), A11yEffect(a11y::FocusWidget{1, 8}));  // no such record
    // A plain string replaces the whole text: the range from 0 to SIZE_MAX covers any length, so
    // the request need not know the old text.
    EXPECT_EQ(f.effect(A11yAction::SetValue, widget_id(0, 4), std::string("new")),
              A11yEffect(a11y::EditText{0, 4, {.start = 0, .end = SIZE_MAX, .text = "new"}}));
    // An empty range removes nothing and inserts at 2. An edit that brings its own range is passed
    // on unchanged.
    const platform::A11yTextEdit insert{.start = 2, .end = 2, .text = "X"};
    EXPECT_EQ(f.effect(A11yAction::SetValue, widget_id(0, 4), insert), A11yEffect(a11y::EditText{0, 4, insert}));
    EXPECT_EQ(f.effect(A11yAction::SetValue, widget_id(0, 4), 0.5), A11yEffect());
}

// An ordinary button needs a callback to be activated, as widget 6 has. The window control, widget
// 7, has none and is activated all the same.
TEST(A11yActions, ClickActivatesWhatCanBeActivated) {
    Fixture f;
    EXPECT_EQ(f.effect(A11yAction::Click, widget_id(0, 6)), A11yEffect(a11y::ActivateWidget{0, 6}));
    EXPECT_EQ(f.effect(A11yAction::Click, widget_id(0, 7)), A11yEffect(a11y::ActivateWidget{0, 7}))
        << "a window control does its own action";
    EXPECT_EQ(f.effect(A11yAction::Click, widget_id(0, 9)), A11yEffect()) << "no such record";
}

TEST(A11yActions, RequestsThatDoNothing) {
    Fixture f;
    struct Case {
        A11yAction action;
        NodeId target;
    };
    // Ids of the root, a text run, an overlay window or an item name no widget, even where their
    // number is also a widget's index: run 4 is not edit 4, and item 1 is not slider 1. The click
    // on widget 1 finds a slider with a callback, but a slider has no press to perform.
    for (const Case& c : {
             Case{A11yAction::Focus, widget_id(2, 5)},  // surface 2 with one overlay listed
             Case{A11yAction::Focus, kRootNodeId},
             Case{A11yAction::Focus, a11y_node_id(0, A11yNodeKind::TextRun, 4)},
             Case{A11yAction::Focus, a11y_node_id(1, A11yNodeKind::OverlayWindow, 0)},
             Case{A11yAction::Increment, a11y_node_id(0, A11yNodeKind::Item, 1)},
             Case{A11yAction::Click, widget_id(0, 5)},  // a button without a callback
             Case{A11yAction::Click, widget_id(0, 1)},
             Case{A11yAction::Blur, widget_id(0, 5)},
             Case{A11yAction::ScrollToPoint, widget_id(0, 5)},
             Case{A11yAction::ScrollDown, widget_id(0, 5)},  // no scroll region
             Case{A11yAction::ScrollIntoView, widget_id(0, 5)},
         })
        EXPECT_EQ(f.effect(c.action, c.target), A11yEffect()) << static_cast<int>(c.action) << " on " << c.target;
}

TEST(A11yActions, ScrollsMoveTheLastRegionByEightyAndStopAtZero) {
    ScrollOffsets offsets;
    // Both regions start at the origin and the nested one comes first, so the expected target 7
    // shows that the last region of the list is the one scrolled.
    const std::vector<ScrollRegion> regions = {{.rect = {0, 0, 50, 50}, .target = 3},
                                               {.rect = {0, 0, 100, 100}, .target = 7}};
    const A11yActionSurface surface{.scroll_regions = regions, .scroll_offsets = &offsets};
    // Stores each new offset, so the next request starts from it. The pair of -1 stands for no
    // scroll and can equal no expected offset, since these never go below 0.
    auto scroll = [&](A11yAction action) {
        // The surface has no records, so the scroll cannot depend on finding the target widget.
        const A11yEffect effect = a11y_action_effect({action, widget_id(0, 0)}, {&surface, 1});
        const auto* to = std::get_if<a11y::ScrollTo>(&effect);
        if (!to) return std::pair{-1.0f, -1.0f};
        EXPECT_EQ(to->surface, 0u);
        EXPECT_EQ(to->target, 7u);
        offsets[to->target] = to->offset;
        return to->offset;
    };
    using P = std::pair<float, float>;
    EXPECT_EQ(scroll(A11yAction::ScrollDown), P(0, 80));
    EXPECT_EQ(scroll(A11yAction::ScrollUp), P(0, 0));
    EXPECT_EQ(scroll(A11yAction::ScrollUp), P(0, 0));
    EXPECT_EQ(scroll(A11yAction::ScrollRight), P(80, 0));
    EXPECT_EQ(scroll(A11yAction::ScrollLeft), P(0, 0));
    EXPECT_EQ(scroll(A11yAction::ScrollLeft), P(0, 0));
    // A stored offset that is NaN counts as 0, while the other axis keeps its value: 10 + 80 = 90.
    offsets[7] = {kNaN, 10};
    EXPECT_EQ(scroll(A11yAction::ScrollDown), P(0, 90));
}

TEST(A11yActions, ScrollIntoViewBringsTheWidgetInsideItsRegion) {
    // Spans x 0 to 200 and y 100 to 400; the distances in the cases are measured from these edges.
    const Rect viewport{0, 100, 200, 300};
    // The outer region must be chosen even where the widget overlaps the nested one, as in the
    // "inside" case, which covers x 10 to 60 and y 150 to 170.
    const std::vector<ScrollRegion> regions = {{.rect = {20, 120, 50, 50}, .target = 6},  // nested, comes first
                                               {.rect = viewport, .target = 2}};
    struct Case {
        const char* name;
        Rect widget;
        std::pair<float, float> offset;
        std::optional<std::pair<float, float>> moved;
    };
    // The offset changes by the overhang: a top at 70 is 30 above 100, so 50 becomes 20, and a
    // bottom at 410 is 10 past 400, so 40 becomes 50. A widget already inside still yields a
    // scroll, to the offset it has. The tall one ends at 500, which asks for 100 although its top
    // then leaves the viewport.
    const Case cases[] = {
        {"30 above the top", {10, 70, 50, 50}, {0, 50}, {{0, 20}}},
        {"above, never below 0", {10, 70, 50, 50}, {0, 10}, {{0, 0}}},
        {"inside", {10, 150, 50, 20}, {5, 40}, {{5, 40}}},
        {"past the bottom", {10, 390, 50, 20}, {0, 40}, {{0, 50}}},
        {"past the right", {180, 150, 50, 20}, {0, 0}, {{30, 0}}},
        {"past the left", {-20, 150, 50, 20}, {30, 0}, {{10, 0}}},
        {"taller than its region: the bottom wins", {10, 100, 50, 400}, {0, 0}, {{0, 100}}},
        {"outside every region", {300, 150, 50, 20}, {0, 0}, {}},
    };
    for (const Case& c : cases) {
        ScrollOffsets offsets = {{2, c.offset}};
        WidgetRecord widget = record(4, WidgetKind::Pressable{}, c.widget);
        // Cut to the viewport as a painted record's would be, the hit rectangle no longer tells
        // how far the widget sticks out; the expected offsets follow from `bounds`.
        widget.hit_rect = inflated(c.widget, 2);
        // Without an overlap the rectangle stays whole, which keeps the last case's widget outside
        // every region.
        if (overlaps(widget.hit_rect, viewport)) widget.hit_rect = intersection(widget.hit_rect, viewport);
        const std::vector<WidgetRecord> records = {widget};
        const A11yActionSurface surface{.records = records, .scroll_regions = regions, .scroll_offsets = &offsets};
        const A11yEffect effect = a11y_action_effect({A11yAction::ScrollIntoView, widget_id(0, 4)}, {&surface, 1});
        if (c.moved)
            EXPECT_EQ(effect, A11yEffect(a11y::ScrollTo{0, 2, *c.moved})) << c.name;
        else
            EXPECT_EQ(effect, A11yEffect()) << c.name;
    }
}

}  // namespace
}  // namespace tovik
