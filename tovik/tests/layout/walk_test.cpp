// The layout-and-paint walk, painted with the full fixture theme. Most trees are built of probes:
// a Pressable around a sized spacer, whose record shows the rectangle its container gave it.

#include <any>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/assets.hpp"
#include "../support/canvas_pixels.hpp"
#include "../support/trace.hpp"
#include "layout/walk.hpp"
#include "theme/snapshot.hpp"

namespace tovik {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

Length px(float v) { return Length{.value = v}; }

// Takes two widget indexes: the Pressable's and the spacer's.
Element probe(float w, float h, std::string key) {
    return Element::Pressable{.key = WidgetId(key), .child = Element(Element::Spacer{.height = px(h), .width = px(w)})};
}

class Walk : public testing::Test {
protected:
    WidgetIndex paint(const Element& tree, Rect rect = {0, 0, 412, 800}, std::optional<WidgetIndex> focus = {},
                      std::optional<WidgetIndex> hover = {}, std::optional<WidgetIndex> press = {}) {
        PaintContext context =
            begin_paint_pass(kept, theme, {focus, hover, press ? std::vector{*press} : std::vector<WidgetIndex>{}}, edits);
        const WidgetIndex next = draw_layout_tree(tree, canvas, rect, context, 0);
        end_paint_pass(kept, std::move(context));
        return next;
    }
    std::vector<std::string> traced(const Element& tree, Rect rect = {0, 0, 412, 800}) {
        auto trace = std::make_shared<CanvasTrace>();
        canvas.set_trace(trace);
        paint(tree, rect);
        canvas.set_trace(nullptr);
        return test_support::TraceWriter(theme.palette()).lines(*trace);
    }
    Rect bounds(std::string_view key) const {
        const WidgetRecord* record = find_widget_by_key(kept.records, WidgetId(key));
        EXPECT_NE(record, nullptr) << key;
        return record != nullptr ? record->bounds : Rect{-1, -1, -1, -1};
    }
    std::vector<WidgetIndex> indexes() const {
        std::vector<WidgetIndex> out;
        for (const WidgetRecord& record : kept.records) out.push_back(record.index);
        return out;
    }

    const ThemeSnapshot theme{test_support::full_theme(ThemeMode::Light)};
    Canvas canvas = Canvas::make_software(412, 800);
    PaintState kept;
    TextEditState edits;
};

TEST_F(Walk, EmptyContainersPaintNothingAndTakeNoIndex) {
    for (const Element& tree : {Element(Element::Column{}), Element(Element::Row{}), Element(Element::Stack{}),
                                Element(Element::WrapGrid{}), Element(Element::Carousel{})}) {
        EXPECT_TRUE(traced(tree).empty());
        EXPECT_EQ(paint(tree), 0u);
    }
    // Outside a column or row an Expanded is its child.
    EXPECT_EQ(paint(Element::Expanded{.child = probe(10, 10, "p"), .flex = 3}), 2u);
    EXPECT_EQ(bounds("p"), (Rect{0, 0, 412, 800}));
}

TEST_F(Walk, ColumnSharesItsFreeHeightAmongFlexibleChildren) {
    const Element spacers =
        Element::Column{.children = {Element::Spacer{.flex = 1}, probe(10, 20, "a"), Element::Spacer{.flex = 2},
                                     probe(10, 30, "b"), Element::Spacer{.flex = 1}, probe(10, 50, "c")}};
    EXPECT_EQ(paint(spacers, {0, 0, 412, 500}), 9u);
    EXPECT_EQ(bounds("a"), (Rect{0, 100, 10, 20}));
    EXPECT_EQ(bounds("b"), (Rect{0, 320, 10, 30}));
    EXPECT_EQ(bounds("c"), (Rect{0, 450, 10, 50}));

    // A centred content column of at most 200: an Expanded takes the inner width and the free
    // height, a spacer with a height is fixed, and a child wider than the column is not cut.
    const Element column =
        Element::Column{.children = {probe(100, 40, "a"), Element::Expanded{.child = probe(50, 0, "e")},
                                     Element::Spacer{.height = px(30)}, probe(300, 10, "wide")},
                        .spacing = px(10),
                        .padding = px(20),
                        .max_width = px(200),
                        .center_cross = true};
    paint(column, {0, 0, 412, 500});
    EXPECT_EQ(bounds("a"), (Rect{156, 20, 100, 40}));
    EXPECT_EQ(bounds("e"), (Rect{106, 70, 200, 350}));
    EXPECT_EQ(bounds("wide"), (Rect{56, 470, 300, 10}));

    paint(Element::Column{.children = {probe(10, 100, "a")}, .center_main = true}, {0, 0, 412, 500});
    EXPECT_EQ(bounds("a"), (Rect{0, 200, 10, 100}));
    // A vertical scroll is flexible too.
    paint(Element::Column{.children = {Element::Scroll{.child = probe(10, 10, "s")}, probe(10, 100, "a")}},
          {0, 0, 412, 500});
    EXPECT_EQ(bounds("a"), (Rect{0, 400, 10, 100}));
}

TEST_F(Walk, RowPlacesSharesEndsAndSqueezes) {
    const auto row = [](Element::Row r) { return Element(std::move(r)); };
    // Over-wide children are squeezed by water filling: 100, 100, 100 into 240 get 80 each...
    paint(row({.children = {probe(100, 10, "a"), probe(100, 10, "b"), probe(100, 10, "c")}, .shrink = true}),
          {0, 0, 240, 50});
    EXPECT_EQ(bounds("a"), (Rect{0, 20, 80, 10}));
    EXPECT_EQ(bounds("b"), (Rect{80, 20, 80, 10}));
    EXPECT_EQ(bounds("c"), (Rect{160, 20, 80, 10}));
    // ...while narrow ones keep their width: 20, 100 and 200 get 20, 100 and 120.
    paint(row({.children = {probe(20, 10, "a"), probe(100, 10, "b"), probe(200, 10, "c")}, .shrink = true}),
          {0, 0, 240, 50});
    EXPECT_EQ(bounds("a").width, 20.0f);
    EXPECT_EQ(bounds("b").width, 100.0f);
    EXPECT_EQ(bounds("c"), (Rect{120, 20, 120, 10}));
    // Without shrinking nothing is cut, centred without regard to the padding.
    paint(row({.children = {probe(200, 10, "a"), probe(200, 10, "b")}, .padding = px(10)}), {0, 0, 240, 50});
    EXPECT_EQ(bounds("a"), (Rect{-80, 20, 200, 10}));

    paint(row({.children = {probe(30, 10, "a"), Element::Spacer{.width = px(20)}, probe(40, 10, "b")},
               .spacing = px(5),
               .padding = px(10),
               .align_end = true,
               .align_top = true}),
          {0, 0, 300, 50});
    EXPECT_EQ(bounds("a"), (Rect{190, 10, 30, 10}));
    EXPECT_EQ(bounds("b"), (Rect{250, 10, 40, 10}));

    paint(row({.children = {probe(30, 10, "a"), Element::Expanded{.child = probe(0, 10, "e"), .flex = 2},
                            Element::Spacer{.flex = 1}, probe(5, 5, "z")},
               .spacing = px(5),
               .padding = px(10),
               .stretch = true}),
          {0, 0, 300, 50});
    // Unit = (280 − 35 − 15) ÷ 3; stretched children are as tall as the inner height.
    EXPECT_EQ(bounds("a"), (Rect{10, 10, 30, 30}));
    EXPECT_EQ(bounds("e").x, 45.0f);
    EXPECT_NEAR(bounds("e").width, 2.0f * 230.0f / 3.0f, 1e-3f);
    EXPECT_NEAR(bounds("z").x, 45.0f + 230.0f + 10.0f, 1e-3f);
}

TEST_F(Walk, StackPlacesEachChildByItsAlignment) {
    const auto child = [](std::string key, StackAlign h, StackAlign v) {
        return StackChild{
            .element = probe(100, 50, key), .margin = 10, .offset_x = 3, .offset_y = 4, .h_align = h, .v_align = v};
    };
    paint(Element::Stack{.children = {child("start", StackAlign::Start, StackAlign::Start),
                                      child("centre-end", StackAlign::Center, StackAlign::End),
                                      child("stretch", StackAlign::Stretch, StackAlign::Stretch),
                                      StackChild{.element = probe(1, 1, "placed"),
                                                 .rect = Rect{1, 2, 30, 40},
                                                 .margin = 10,
                                                 .offset_x = 3}}},
          {5, 6, 412, 800});
    EXPECT_EQ(bounds("start"), (Rect{18, 20, 100, 50}));
    EXPECT_EQ(bounds("centre-end"), (Rect{164, 750, 100, 50}));
    EXPECT_EQ(bounds("stretch"), (Rect{18, 20, 392, 780}));
    EXPECT_EQ(bounds("placed"), (Rect{6, 8, 30, 40}));
    EXPECT_THAT(indexes(), ElementsAre(0, 2, 4, 6));
}

TEST_F(Walk, StackChildClipNarrowsTheClipInForce) {
    const Element tree = Element::Stack{
        .children = {StackChild{.element = Element(Element::ProgressBar{}), .clip = Rect{10, 10, 100, 100}}}};
    EXPECT_THAT(traced(tree, {0, 0, 412, 20}),
                ElementsAre("clip 10,10 100x100", "fill 0,7 412x6 divider r3", "noclip"));
    const Rect damage[] = {{50, 0, 300, 800}};
    canvas.set_clip_rects(damage);
    EXPECT_THAT(traced(tree, {0, 0, 412, 20}),
                ElementsAre("clip 50,10 60x100", "fill 0,7 412x6 divider r3", "clip 50,0 300x800"));

    // A clip that misses the damage paints nothing on the canvas (not the whole of it), and the
    // child still leaves its records.
    canvas = Canvas::make_software(412, 800);
    const Rect elsewhere[] = {{200, 0, 100, 100}};
    canvas.set_clip_rects(elsewhere);
    const Element slider = Element::Stack{
        .children = {StackChild{.element = Element(Element::Slider{.value = 0.5f}), .clip = Rect{0, 0, 50, 50}}}};
    paint(slider, {0, 0, 412, 36});
    EXPECT_EQ(test_support::painted(*canvas.software()), 0u);
    ASSERT_EQ(kept.records.size(), 1u);
    EXPECT_EQ(kept.records[0].bounds, (Rect{0, 0, 412, canvas.responsive_px(36.0f)}));
    EXPECT_EQ(canvas.clip_rects(), std::vector<Rect>(std::begin(elsewhere), std::end(elsewhere)));
}

TEST_F(Walk, WrapGridAndCarouselCells) {
    std::vector<Element> cells;
    for (float h : {10, 20, 30, 5, 8}) cells.push_back(probe(10, h, fmt::format("c{}", cells.size())));
    paint(Element::WrapGrid{.children = cells,
                            .columns = 2,
                            .column_gap = px(10),
                            .row_gap = px(4),
                            .padding = px(6),
                            .center_last_row = true},
          {0, 0, 226, 800});
    EXPECT_EQ(bounds("c0"), (Rect{6, 6, 102, 20}));
    EXPECT_EQ(bounds("c1"), (Rect{118, 6, 102, 20}));
    EXPECT_EQ(bounds("c3"), (Rect{118, 30, 102, 30}));
    EXPECT_EQ(bounds("c4"), (Rect{62, 64, 102, 8}));
    EXPECT_EQ(paint(Element::WrapGrid{.children = cells, .columns = 0}), 0u);

    paint(
        Element::Carousel{
            .children = {probe(1, 1, "a"), probe(1, 1, "b")}, .cell_fraction = 0.5f, .gap = 10, .offset = -20},
        {0, 5, 400, 100});
    EXPECT_EQ(bounds("a"), (Rect{80, 5, 200, 100}));
    EXPECT_EQ(bounds("b"), (Rect{290, 5, 200, 100}));
}

// Ten list items 50 high in a vertical scroll: indexes 1 to 10 after the scroll's 0.
Element list_scroll() {
    Element::Column column;
    for (int k = 0; k < 10; ++k)
        column.children.push_back(Element::ListItem{.title = fmt::format("item {}", k), .height = px(50)});
    return Element::Scroll{.child = Element(std::move(column))};
}

TEST_F(Walk, ScrollClampsItsOffsetAndKeepsWhatShows) {
    const Rect viewport{0, 100, 200, 300};
    kept.scroll_offsets[0] = {0.0f, 1000.0f};
    EXPECT_EQ(paint(list_scroll(), viewport), 11u);
    // The largest offset, 500 − 300, is used and stored.
    EXPECT_EQ(kept.scroll_offsets.at(0), std::pair(0.0f, 200.0f));
    // Items 4 to 9 show (item k's top is 100 + 50k − 200); item 3 ends at the viewport's top.
    EXPECT_THAT(indexes(), ElementsAre(5, 6, 7, 8, 9, 10));
    EXPECT_EQ(kept.records[0].bounds, (Rect{0, 100, 200, 50}));
    EXPECT_EQ(kept.records[0].hit_rect, (Rect{0, 100, 200, 52}));
    EXPECT_EQ(kept.records[5].hit_rect, (Rect{0, 348, 200, 52}));
    EXPECT_THAT(kept.scroll_regions, ElementsAre(ScrollRegion{viewport, 0, ScrollAxis::Vertical, {0.0f, 200.0f}}));
    // Every item's place in the content, shown or not.
    const auto& items = kept.list_item_positions.at(0);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[3].index, 4u);
    EXPECT_EQ(items[3].top, 150.0f);
    EXPECT_EQ(items[3].height, 50.0f);

    // Half an item shows: it keeps its whole bounds, its hit area is cut.
    kept.scroll_offsets[0] = {0.0f, 25.0f};
    paint(list_scroll(), viewport);
    EXPECT_EQ(kept.records[0].bounds, (Rect{0, 75, 200, 50}));
    EXPECT_EQ(kept.records[0].hit_rect, (Rect{0, 100, 200, 27}));
    EXPECT_EQ(kept.scroll_offsets.at(0), std::pair(0.0f, 25.0f));
}

TEST_F(Walk, ScrollPaintsIntoALayerKeptWhileItsSizeHolds) {
    const Element tree = Element::Panel{.child = list_scroll()};
    const std::vector<std::string> first = traced(tree, {0, 100, 200, 300});
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0], "layer 200x300");
    EXPECT_EQ(first[1], "clear #00000000");
    EXPECT_EQ(first.back(), "blit 0,100 fade0 200x300");
    ASSERT_EQ(kept.layer_cache.count(0), 1u);

    // Shown again it is reused, with the opacity, scale and viewport now in force.
    canvas.set_scale(2.0f);
    canvas.set_viewport_override(ViewportSize{300, 600});
    const std::vector<std::string> again =
        traced(Element::Panel{.child = list_scroll(), .opacity = 0.5f}, {0, 100, 200, 300});
    EXPECT_EQ(again[0], "clear #00000000 op0.5");
    const Canvas& layer = kept.layer_cache.at(0).canvas;
    EXPECT_EQ(layer.opacity(), 0.5f);
    EXPECT_EQ(layer.scale(), 2.0f);
    EXPECT_EQ(layer.fields().viewport(), (ViewportSize{300, 600}));
    EXPECT_EQ(canvas.opacity(), 1.0f);

    // Another size gets a new layer; a viewport with no height a layer one pixel high.
    EXPECT_EQ(traced(tree, {0, 100, 200, 0})[0], "layer 200x1");
    // A frame without the scroll drops its layer.
    paint(Element::Spacer{});
    EXPECT_TRUE(kept.layer_cache.empty());
}

TEST_F(Walk, KeptScrollLayerFollowsTheTextScale) {
    // A text's height follows the text scale, so the probe below it shows where the layer set it.
    const Element tree = Element::Scroll{
        .child = Element(Element::Column{.children = {Element::Text{.text = "a"}, probe(1, 1, "p")}})};
    paint(tree);
    for (const float scale : {2.0f, 1.0f}) {
        canvas.set_text_scale(scale);
        paint(tree);  // through the layer kept from the other scale
        EXPECT_EQ(kept.layer_cache.at(0).canvas.text_scale(), scale);
        const Rect through_kept = bounds("p");
        kept = PaintState{};
        paint(tree);
        EXPECT_EQ(through_kept, bounds("p")) << "text scale " << scale;
    }
}

TEST_F(Walk, NestedScrollRegionsComeBeforeTheirScroll) {
    const Element inner =
        Element::Scroll{.child = Element(Element::Row{.children = {probe(300, 40, "a"), probe(300, 40, "b")}}),
                        .axis = ScrollAxis::Horizontal};
    const Element outer = Element::Scroll{
        .child = Element(Element::Column{.children = {probe(10, 250, "top"), inner, probe(10, 400, "bottom")}})};
    kept.scroll_offsets[0] = {0.0f, 200.0f};
    kept.scroll_offsets[3] = {1000.0f, 1000.0f};
    paint(outer, {10, 20, 200, 100});
    // The horizontal scroll clamps to 600 − 200 and ignores its vertical offset.
    EXPECT_EQ(kept.scroll_offsets.at(3), std::pair(400.0f, 0.0f));
    // Its viewport (top 250 − 200 in the outer layer) is cut to the outer one.
    // Each as far as its content lets it scroll: 600 − 200 across, 690 − 100 down.
    EXPECT_THAT(kept.scroll_regions,
                ElementsAre(ScrollRegion{{10, 70, 200, 40}, 3, ScrollAxis::Horizontal, {400.0f, 0.0f}},
                            ScrollRegion{{10, 20, 200, 100}, 0, ScrollAxis::Vertical, {0.0f, 590.0f}}));
    EXPECT_EQ(bounds("b"), (Rect{-90, 70, 300, 40}));
    EXPECT_EQ(find_widget_by_key(kept.records, WidgetId("a")), nullptr);
    EXPECT_EQ(bounds("top"), (Rect{10, -180, 10, 250}));
    EXPECT_EQ(find_widget_by_key(kept.records, WidgetId("top"))->hit_rect, (Rect{10, 20, 10, 50}));
    EXPECT_EQ(bounds("bottom"), (Rect{10, 110, 10, 400}));
}

TEST_F(Walk, BottomFadeKeepsTheRecordsOfItsBand) {
    const Element tree =
        Element::BottomFade{.child = Element(Element::Column{.children = {probe(10, 50, "a"), probe(10, 50, "b"),
                                                                          probe(10, 50, "c"), Element::Divider{}}}),
                            .fade = 30};
    const std::vector<std::string> calls = traced(tree, {0, 100, 200, 100});
    EXPECT_EQ(calls.front(), "layer 200x100");
    EXPECT_EQ(calls.back(), "blit 0,100 fade30 200x100");
    EXPECT_THAT(indexes(), ElementsAre(0, 2));
    EXPECT_EQ(bounds("b"), (Rect{0, 150, 10, 50}));
    // Accessible items are moved into surface pixels whether they show or not.
    ASSERT_EQ(kept.a11y_items.size(), 1u);
    EXPECT_EQ(kept.a11y_items[0].rect.y, 250.0f);

    // With its own viewport, lengths inside resolve against the layer.
    const auto half_width = [&](bool own) {
        const Element half = Element::Pressable{
            .key = "p",
            .child = Element(Element::Spacer{.height = px(10), .width = Length{.unit = LengthUnit::Vw, .value = 50}})};
        paint(Element::BottomFade{.child = Element(Element::Column{.children = {half}}), .own_viewport = own},
              {0, 0, 200, 100});
        return bounds("p").width;
    };
    EXPECT_EQ(half_width(true), 100.0f);
    EXPECT_EQ(half_width(false), 206.0f);
}

TEST_F(Walk, AnchoredFollowsItsAnchorFromThePreviousFrame) {
    const Element tree =
        Element::Stack{.children = {StackChild{.element = probe(50, 20, "anchor"), .rect = Rect{100, 200, 50, 20}},
                                    StackChild{.element = Element(Element::Anchored{
                                                   .child = probe(30, 10, "menu"), .anchor = "anchor", .gap = 4})}}};
    paint(tree);
    EXPECT_EQ(bounds("menu"), (Rect{0, 0, 30, 10}));
    paint(tree);
    EXPECT_EQ(bounds("menu"), (Rect{100, 224, 30, 10}));
}

TEST_F(Walk, PanelPaintsItsSurfaceAndWrapsItsSubtree) {
    const Element panel = Element::Panel{
        .background = Paint{Paint::Solid{{1, 0, 0, 1}}},
        .border = PanelBorder{{0, 0, 1, 1}, 2},
        .max_width = 100,
        .child = Element(Element::Column{.children = {Element::ProgressBar{}, Element::Checkbox{.key = "c"}}}),
        .radii = CornerRadii::all(8),
        .padding_top = px(10),
        .padding_right = px(10),
        .padding_bottom = px(10),
        .padding_left = px(10),
        .opacity = 0.5f,
        .layer = 1};
    const std::vector<std::string> calls =
        traced(Element::Column{.children = {panel, Element::ProgressBar{}}}, {0, 0, 412, 200});
    EXPECT_THAT(calls, ElementsAre("fill 0,0 100x88 #ff0000ff r8 op0.5", "stroke 0,0 100x88 #0000ffff r8 w2 op0.5",
                                   "fill 10,17 80x6 divider r3 op0.5", "stroke 10,42 24x24 divider r4 w2 op0.5",
                                   "fill 0,95 412x6 divider r3"));
    EXPECT_EQ(canvas.opacity(), 1.0f);
    ASSERT_EQ(kept.records.size(), 1u);
    EXPECT_TRUE(kept.records[0].in_layer);
    ASSERT_EQ(kept.a11y_items.size(), 2u);
    EXPECT_TRUE(kept.a11y_items[0].in_layer);
    EXPECT_FALSE(kept.a11y_items[1].in_layer);

    // A surface token wins over the background; an unknown one leaves the background.
    const auto fill_of = [&](std::optional<std::string> token) {
        return traced(Element::Panel{.surface = token, .background = Paint{Paint::Solid{{1, 0, 0, 1}}}},
                      {0, 0, 50, 50});
    };
    EXPECT_THAT(fill_of("card"), ElementsAre("fill 0,0 50x50 surface r0"));
    EXPECT_THAT(fill_of("no-such"), ElementsAre("fill 0,0 50x50 #ff0000ff r0"));
}

// Each link of a rich text takes the index after the text's own, and leaves one record per line
// it shows on, labelled with its text; the widgets after it count on from there.
TEST_F(Walk, RichTextLinksTakeTheirOwnIndexes) {
    const Element rich = Element::RichText{.text = "see one and two",
                                           .links = {{.start = 4, .end = 7, .value = Msg(1)},
                                                     {.start = 12, .end = 15, .value = Msg(2)}}};
    const Element tree = Element::Column{.children = {rich, Element::Button{.content = ButtonLabel{"b"}}}};
    EXPECT_EQ(paint(tree), 4u);
    EXPECT_THAT(indexes(), ElementsAre(1, 2, 3));
    EXPECT_EQ(kept.records[0].label, "one");
    EXPECT_EQ(kept.records[1].label, "two");
    EXPECT_EQ(std::any_cast<int>(std::get<WidgetKind::Link>(kept.records[1].kind).on_press()), 2);
    EXPECT_LT(kept.records[0].bounds.x, kept.records[1].bounds.x);

    // Wrapped onto two lines, one link leaves a record on each, both of its index.
    const Element wrapped = Element::RichText{.text = "aaaa bbbb", .links = {{.start = 0, .end = 9, .value = Msg(3)}}};
    EXPECT_EQ(paint(wrapped, {0, 0, canvas.measure_text("aaaa", 16.0f, nullptr) + 2.0f, 200}), 2u);
    EXPECT_THAT(indexes(), ElementsAre(1, 1));
}

TEST_F(Walk, PressablesAndLeavesByIndex) {
    const auto tree = [](bool enabled) {
        return Element::Column{
            .children = {Element::Pressable{.key = "p", .child = Element(Element::Checkbox{}), .enabled = enabled},
                         Element::Button{.content = ButtonLabel{"a"}},
                         Element::Button{.content = ButtonLabel{"b"}, .focusable = true}}};
    };
    EXPECT_EQ(paint(tree(true)), 4u);
    EXPECT_THAT(indexes(), ElementsAre(0, 1, 2, 3));
    // A disabled Pressable leaves no record but keeps its index.
    EXPECT_EQ(paint(tree(false)), 4u);
    EXPECT_THAT(indexes(), ElementsAre(1, 2, 3));

    // Focus shows only on a widget that takes it.
    const auto rings = [&](WidgetIndex focus) {
        auto trace = std::make_shared<CanvasTrace>();
        canvas.set_trace(trace);
        paint(tree(true), {0, 0, 412, 800}, focus);
        canvas.set_trace(nullptr);
        size_t count = 0;
        for (const auto& stroke : trace->calls<CanvasTrace::StrokeRoundedRect>())
            count += stroke.color == theme.palette().accent && stroke.line_width == 3.0f;
        return count;
    };
    EXPECT_EQ(rings(2), 0u);
    EXPECT_EQ(rings(3), 1u);
    EXPECT_EQ(rings(1), 1u);
}

// Typed text shows at once: a text edit shows the text being edited rather than its element's,
// with the caret placed in that text, until the buffer goes.
TEST_F(Walk, TextEditsShowTheTextBeingEdited) {
    const Element tree = Element::Column{.children = {Element::Button{.content = ButtonLabel{"a"}},
                                                      Element::TextEdit{.text = "old", .key = "edit"}}};
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const std::string& line : traced(tree))
            if (line.starts_with("text '") && !line.starts_with("text 'a'")) out.push_back(line.substr(0, line.find("' ") + 1));
        return out;
    };
    EXPECT_THAT(texts(), ElementsAre("text 'old'"));
    edits.edit_buffers[1] = WipedText("older");
    edits.cursors[1] = 5;
    EXPECT_THAT(texts(), ElementsAre("text 'older'"));
    // The record keeps the element's text; the editing commands read the buffer first.
    const auto* record = std::get_if<WidgetKind::TextEdit>(&find_widget_by_key(kept.records, WidgetId("edit"))->kind);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->text, "old");
    edits.edit_buffers.clear();
    EXPECT_THAT(texts(), ElementsAre("text 'old'"));
}

// After a new view, a text being edited stays only where the view shows the same text, so that
// the next key changes it in place; the paint shows the view's text either way.
TEST_F(Walk, ANewViewKeepsATextBeingEditedThatItShows) {
    struct Case {
        const char* name;
        const char* view_text;
        bool changed_after_the_view;  // a key after the view was built, before its paint
        const char* shown;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"the view returns the edited text", "older", false, "older", true},
        {"the view returns another text", "other", false, "other", false},
        {"a key after the view", "other", true, "oldest", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edits = {};
        edits.edit_buffers[1] = WipedText("older");
        const WipedText buffer = edits.edit_buffers[1];
        edits.view_rebuilt();
        if (c.changed_after_the_view) {
            edits.edit_buffers[1] = WipedText("oldest");
            edits.unconfirmed.erase(1);
        }
        const Element tree = Element::Column{.children = {Element::Button{.content = ButtonLabel{"a"}},
                                                          Element::TextEdit{.text = c.view_text, .key = "edit"}}};
        std::vector<std::string> shown;
        for (const std::string& line : traced(tree))
            if (line.starts_with("text '") && !line.starts_with("text 'a'"))
                shown.push_back(line.substr(0, line.find("' ") + 1));
        EXPECT_THAT(shown, ElementsAre(fmt::format("text '{}'", c.shown)));
        settle_edit_buffers(edits, kept.records);
        EXPECT_EQ(edits.edit_buffers.contains(1), c.kept);
        EXPECT_TRUE(edits.unconfirmed.empty());
        // The kept buffer is the one the keys changed, not a copy of the view's text.
        if (c.kept && !c.changed_after_the_view) {
            EXPECT_TRUE(edits.edit_buffers[1].same_storage(buffer));
        }
    }
    // A buffer of a widget the new view no longer has goes.
    edits = {};
    edits.edit_buffers[7] = WipedText("gone");
    edits.view_rebuilt();
    paint(Element::TextEdit{.text = "gone", .key = "edit"});
    settle_edit_buffers(edits, kept.records);
    EXPECT_TRUE(edits.edit_buffers.empty());
}

TEST_F(Walk, TheFocusedEditsCaretAndPreeditAreItsOwn) {
    // Two edits of 200 × 48 in a column inside a scroll 100 down the canvas, scrolled by 30.
    const Element edits_column = Element::Column{.children = {Element::TextEdit{.text = "ab", .width = px(200), .height = px(48)},
                                                              Element::TextEdit{.text = "cd", .width = px(200), .height = px(48)},
                                                              Element::Spacer{.height = px(400)}}};
    const Element tree = Element::Scroll{.child = edits_column};
    const Preedit preedit{.text = "xy", .cursor = 2};
    const auto pass = [&](std::optional<WidgetIndex> focus) {
        auto trace = std::make_shared<CanvasTrace>();
        canvas.set_trace(trace);
        PaintContext context = begin_paint_pass(kept, theme, {focus, {}, {}}, edits, &preedit);
        draw_layout_tree(tree, canvas, {0, 100, 300, 200}, context, 0);
        end_paint_pass(kept, std::move(context));
        canvas.set_trace(nullptr);
        std::vector<std::string> texts;
        for (const std::string& line : test_support::TraceWriter(theme.palette()).lines(*trace))
            if (line.starts_with("text '")) texts.push_back(line.substr(0, line.find("' ") + 1));
        return texts;
    };
    kept.scroll_offsets[0] = {0.0f, 30.0f};
    edits.cursors[2] = 1;
    EXPECT_THAT(pass(2), ElementsAre("text 'ab'", "text 'cxyd'")) << "only the focused edit shows it";
    ASSERT_TRUE(kept.caret.has_value());
    // The second edit's top is 48 into the content, 30 of it scrolled away, 100 down the canvas.
    const Rect caret = *kept.caret;
    EXPECT_GT(caret.x, 20.0f);
    EXPECT_GE(caret.y, 100 + 48 - 30);
    EXPECT_LE(caret.y + caret.height, 100 + 48 - 30 + 48);
    EXPECT_THAT(pass(std::nullopt), ElementsAre("text 'ab'", "text 'cd'"));
    EXPECT_EQ(kept.caret, std::nullopt) << "no focused edit, no caret";
}

TEST_F(Walk, PassReadsTheKeptStateAndHandsTheListsBack) {
    edits.cursors[3] = 7;
    paint(Element::Checkbox{.key = "c"});
    const std::vector<WidgetRecord> last = kept.records;

    PaintContext context = begin_paint_pass(kept, theme, {1, 2, {4}}, edits);
    EXPECT_EQ(context.edits.cursors.at(3), 7u);
    EXPECT_EQ(context.kept.records, last);
    draw_layout_tree(Element::Column{.children = {Element::Text{.text = "t"}, Element::Switch{}}}, canvas,
                     {0, 0, 412, 800}, context, 0);
    EXPECT_EQ(kept.records, last);  // until the pass ends
    end_paint_pass(kept, std::move(context));
    EXPECT_EQ(edits.cursors.at(3), 7u);
    EXPECT_EQ(kept.painted, (WidgetStates{1, 2, {4}}));
    EXPECT_THAT(indexes(), ElementsAre(1));
    ASSERT_EQ(kept.a11y_items.size(), 1u);
    EXPECT_EQ(kept.a11y_items[0].label, "t");
}

}  // namespace
}  // namespace tovik
