/*
 * Tests the decisions behind pointer input as functions of plain values: double clicks, window
 * borders, cursor shapes and their theme names, where a press lands, hover repaints, tooltips and
 * scrolling. Most are stateless; the exceptions are a LastClick, which carries the previous click
 * from call to call, and a scroll offset, which is changed in place. Several tests sit right on a
 * limit, so they fix whether the limit itself belongs inside or outside.
 */
#include "input/pointer_rules.hpp"

#include <chrono>
#include <set>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "input/gesture.hpp"
#include "platform/wayland/cursor_theme.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using platform::TimePoint;

// Leaves the geometry at its defaults, as the hover and tooltip rules are tested on kind and
// tooltip text alone.
WidgetRecord record(WidgetKind kind, std::optional<std::string> tooltip = {}) {
    return WidgetRecord{.tooltip = std::move(tooltip), .kind = std::move(kind)};
}

TEST(RegisterClick, IntervalAndDistanceLimits) {
    struct Case {
        std::chrono::nanoseconds after;
        float dx;
        bool doubled;
    };
    // Both limits are inclusive: 400 ms and 6 pixels still make a double click. The gap is cut to
    // whole milliseconds first, so 400.9 ms counts as 400.
    const Case cases[] = {
        {399ms, 0.0f, true},  {400ms, 0.0f, true},   {400900us, 0.0f, true},  // whole milliseconds
        {401ms, 0.0f, false}, {100ms, 6.0f, true},   {100ms, 6.1f, false},
    };
    const TimePoint start{10s};
    for (const Case& c : cases) {
        // A fresh state for each case: the first click has no partner and cannot be a double one.
        LastClick last;
        EXPECT_FALSE(register_click(last, start, 100.0f, 50.0f));
        EXPECT_EQ(register_click(last, start + c.after, 100.0f + c.dx, 50.0f), c.doubled)
            << c.after.count() << " ns, " << c.dx << " px";
    }
}

TEST(RegisterClick, AThirdClickStartsANewPair) {
    LastClick last;
    const TimePoint t{1s};
    EXPECT_FALSE(register_click(last, t, 0, 0));
    EXPECT_TRUE(register_click(last, t + 100ms, 0, 0));
    // The double click used up both clicks, so this one starts again, though just 100 ms have
    // passed. Otherwise three quick clicks would report two double clicks.
    EXPECT_FALSE(register_click(last, t + 200ms, 0, 0));
    EXPECT_TRUE(register_click(last, t + 300ms, 0, 0));
    // A clock that went back counts as no time at all.
    EXPECT_FALSE(register_click(last, t, 0, 0));
    // The click at t opened a new pair. This one is a second earlier, and its negative gap is
    // taken as 0, which is within the limit.
    EXPECT_TRUE(register_click(last, t - 1s, 0, 0));
}

TEST(ResizeEdge, BorderAtScaleOneAndTwo) {
    struct Case {
        float x, y;
        int32_t scale;
        ResizeEdge edge;
    };
    // An 800 × 600 window: 800 × 600 physical at scale 1, 1600 × 1200 at scale 2.
    const Case cases[] = {
        {5, 5, 1, ResizeEdge::TopLeft},       {795, 3, 1, ResizeEdge::TopRight},
        {3, 597, 1, ResizeEdge::BottomLeft},  {797, 597, 1, ResizeEdge::BottomRight},
        {400, 2, 1, ResizeEdge::Top},         {400, 598, 1, ResizeEdge::Bottom},
        {2, 300, 1, ResizeEdge::Left},        {798, 300, 1, ResizeEdge::Right},
        {6, 300, 1, ResizeEdge::None},        {400, 300, 1, ResizeEdge::None},
        {5, 5, 2, ResizeEdge::TopLeft},       {11, 600, 2, ResizeEdge::Left},
        {12, 600, 2, ResizeEdge::None},       {1589, 1189, 2, ResizeEdge::BottomRight},
        {800, 1188, 2, ResizeEdge::None},     {800, 1189, 2, ResizeEdge::Bottom},
        {5, 5, 0, ResizeEdge::TopLeft},  // a scale below 1 counts as 1
    };
    // Position is in physical pixels, the window size in logical ones. The border is 6 logical
    // pixels wide and excludes its inner limit: at scale 1, 5 is inside and 6 is not; at scale 2,
    // 11 is inside and 12 is not. At the far side 1200 - 12 = 1188 is still content and 1189 is
    // border.
    for (const Case& c : cases)
        EXPECT_EQ(resize_edge(c.x, c.y, 800, 600, c.scale), c.edge) << c.x << "," << c.y << " @" << c.scale;
    // A window shorter than both borders: the bottom rule wins, top when still inside the top one.
    EXPECT_EQ(resize_edge(400, 4, 800, 8, 1), ResizeEdge::Top);
    // With a height of 8 the bottom border begins above y 2 + 1 and the top one ends before 6, so
    // 4 lies in both and counts as top, while 7 lies in the bottom one alone.
    EXPECT_EQ(resize_edge(400, 7, 800, 8, 1), ResizeEdge::Bottom);
}

TEST(CursorShapes, ResizeCursorsAndWireValues) {
    EXPECT_EQ(resize_cursor(ResizeEdge::Top), CursorShape::NResize);
    EXPECT_EQ(resize_cursor(ResizeEdge::BottomRight), CursorShape::SeResize);
    EXPECT_EQ(resize_cursor(ResizeEdge::None), std::nullopt);
    // Wire values start at 1. The NotGiven marker and a number without a shape both become 1, the
    // default shape, so that no meaningless value is sent.
    EXPECT_EQ(cursor_shape_wire(CursorShape::Default), 1u);
    EXPECT_EQ(cursor_shape_wire(CursorShape::Grabbing), 17u);
    EXPECT_EQ(cursor_shape_wire(CursorShape::ZoomOut), 34u);
    EXPECT_EQ(cursor_shape_wire(CursorShape::NotGiven), 1u) << "the marker is no shape";
    EXPECT_EQ(cursor_shape_wire(static_cast<CursorShape>(200)), 1u);
}

TEST(PointerRules, CursorThemeNamesWithTheirFallbacks) {
    using Names = std::vector<std::string_view>;
    // The names come in order of preference: the CSS-style name first, then the older X cursor
    // names that a theme may have instead.
    const std::pair<CursorShape, Names> cases[] = {
        {CursorShape::Default, {"default", "left_ptr"}},
        {CursorShape::NotGiven, {"default", "left_ptr"}},
        {CursorShape::Text, {"text", "xterm"}},
        {CursorShape::Pointer, {"pointer", "hand2", "hand1"}},
        {CursorShape::Grabbing, {"grabbing", "closedhand", "fleur"}},
        {CursorShape::EResize, {"e-resize", "right_side"}},
        {CursorShape::NwResize, {"nw-resize", "top_left_corner"}},
        {CursorShape::SResize, {"s-resize", "bottom_side"}},
        {CursorShape::ZoomOut, {"zoom-out"}},
        {static_cast<CursorShape>(200), {"default", "left_ptr"}},
    };
    for (const auto& [shape, names] : cases) {
        // The lookup takes the wire value, not the enum, so NotGiven and 200 have already turned
        // into the default shape here and get its names.
        const std::span<const std::string_view> got = platform::cursor_names(cursor_shape_wire(shape));
        EXPECT_EQ(Names(got.begin(), got.end()), names) << static_cast<int>(shape);
    }
    // Every shape leads with a name of its own: no two shapes share their first choice.
    std::set<std::string_view> first;
    // insert() reports false for a name seen before. A shape that fell back to wire value 1 would
    // bring "default" a second time and fail here, which catches a shape added without a value of
    // its own.
    for (int shape = 0; shape <= static_cast<int>(CursorShape::ZoomOut); ++shape)
        EXPECT_TRUE(first.insert(platform::cursor_names(cursor_shape_wire(static_cast<CursorShape>(shape))).front()).second) << shape;
}

TEST(PointerRules, WhereALeftPressLands) {
    // 100 × 80 logical at scale 2, a 20-pixel title bar with its close box at the top right.
    const SurfaceFrame window{.width = 100, .height = 80, .scale = 2, .title_bar_height = 20.0f,
                              .close_box = {160.0f, 0.0f, 40.0f, 40.0f}, .resizable = true};
    // The same window except that it cannot be resized, so a difference in the result comes from
    // the border rule alone.
    SurfaceFrame fixed = window;
    fixed.resizable = false;
    using Kind = PressSpot::Kind;
    // The window is 200 × 160 physical pixels, and the points and the close box are in those
    // units. The cases fix the order in which the areas are tried: close box, border, title bar,
    // content. At (2, 20) the border wins over the title bar; at (180, 2) the close box wins over
    // the border.
    const struct {
        const SurfaceFrame& frame;
        float x, y;
        PressSpot spot;
    } cases[] = {
        {window, 100.0f, 100.0f, {Kind::Content}},
        {window, 100.0f, 20.0f, {Kind::TitleBar}},
        {window, 180.0f, 20.0f, {Kind::CloseBox}},
        {window, 180.0f, 2.0f, {Kind::CloseBox}},  // the close box wins over the border under it
        {window, 100.0f, 2.0f, {Kind::Border, ResizeEdge::Top}},
        {window, 2.0f, 20.0f, {Kind::Border, ResizeEdge::Left}},
        {window, 198.0f, 158.0f, {Kind::Border, ResizeEdge::BottomRight}},
        {fixed, 100.0f, 2.0f, {Kind::TitleBar}},  // maximized: the border moves nothing
        {fixed, 198.0f, 158.0f, {Kind::Content}},
    };
    for (const auto& c : cases) {
        const PressSpot got = press_spot(c.frame, c.x, c.y);
        EXPECT_EQ(got.kind, c.spot.kind) << c.x << "," << c.y;
        // Compared for the other kinds as well: a spot that is not a border must carry the default
        // edge, not one left over from a test of the border.
        EXPECT_EQ(got.edge, c.spot.edge) << c.x << "," << c.y;
    }
    // y 1 would be in the border of a resizable window; with the defaults it is plain content.
    EXPECT_EQ(press_spot(SurfaceFrame{.width = 100, .height = 80}, 50.0f, 1.0f).kind, Kind::Content)
        << "no title bar and no border";
}

TEST(HoverRules, RepaintAndTooltip) {
    const WidgetRecord slider = record(WidgetKind::Slider{});
    const WidgetRecord other_slider = record(WidgetKind::Slider{});
    const WidgetRecord button = record(WidgetKind::Pressable{}, "Saves");
    const WidgetRecord plain = record(WidgetKind::Plain{});
    struct Case {
        const WidgetRecord *from, *to;
        bool repaints;
    };
    // Moving between sliders, or between a slider and nothing, needs no repaint. As soon as
    // another kind of record is entered or left, the hover look may change and the window is
    // painted again.
    const Case cases[] = {
        {&slider, nullptr, false}, {nullptr, &slider, false}, {&slider, &other_slider, false},
        {&slider, &button, true},  {&button, &slider, true},  {nullptr, &plain, true},
        {&plain, nullptr, true},   {nullptr, nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(hover_repaints(c.from, c.to), c.repaints);

    // Over nothing, a visible tooltip goes as well; over a record without a text, the step is
    // merely to drop a pending one. A record with a text arms its tooltip, unless the flag says to
    // keep what is there.
    EXPECT_EQ(tooltip_step(nullptr, false), TooltipStep::HideAll);
    EXPECT_EQ(tooltip_step(&plain, false), TooltipStep::DropPending);
    EXPECT_EQ(tooltip_step(&button, false), TooltipStep::Arm);
    EXPECT_EQ(tooltip_step(&button, true), TooltipStep::Keep);
}

TEST(AxisScrolling, FactorsAndOffsets) {
    EXPECT_EQ(axis_factor(0u), 10.0f);  // wheel
    EXPECT_EQ(axis_factor(1u), 1.0f);   // finger
    EXPECT_EQ(axis_factor(2u), 1.0f);   // continuous
    EXPECT_EQ(axis_factor(std::nullopt), 1.0f);

    struct Case {
        ScrollAxis axis;
        std::pair<float, float> start;
        float dx, dy;
        std::pair<float, float> end;
        // Taken from a default ScrollRegion, so cases that leave it out scroll without an upper
        // limit.
        std::pair<float, float> reach = ScrollRegion{}.reach;  // unbounded
    };
    // The upper limit is in effect the larger of the reach and the present offset: 100 + 150 stops
    // at 120, while 300 with a reach of 120 stays at 300 instead of jumping back, and 15 up brings
    // it to 285. A vertical region ignores dx, but a horizontal one also takes dy, so that a plain
    // wheel can scroll it.
    const Case cases[] = {
        {ScrollAxis::Vertical, {0, 0}, 0, 150, {0, 150}},
        {ScrollAxis::Vertical, {0, 20}, 7, -150, {0, 0}},  // never below 0
        {ScrollAxis::Horizontal, {0, 0}, 0, 15, {15, 0}},  // a vertical wheel scrolls sideways
        {ScrollAxis::Horizontal, {30, 0}, -10, -30, {0, 0}},
        {ScrollAxis::Both, {5, 5}, 10, -10, {15, 0}},
        // Never past what the content allowed at the last paint; one already past it (the
        // content shrank) only comes back.
        {ScrollAxis::Vertical, {0, 100}, 0, 150, {0, 120}, {0, 120}},
        {ScrollAxis::Vertical, {0, 120}, 0, 150, {0, 120}, {0, 120}},
        {ScrollAxis::Both, {50, 0}, 30, 30, {60, 10}, {60, 10}},
        {ScrollAxis::Vertical, {0, 300}, 0, 15, {0, 300}, {0, 120}},
        {ScrollAxis::Vertical, {0, 300}, 0, -15, {0, 285}, {0, 120}},
        {ScrollAxis::Vertical, {0, 0}, 0, -15, {0, 0}, {0, 120}},
    };
    for (const Case& c : cases) {
        std::pair<float, float> offset = c.start;
        // The result tells whether the offset changed, not whether there was input: pushing on at
        // the end returns false.
        const bool moved = scroll_offset_by(offset, ScrollRegion{.axis = c.axis, .reach = c.reach}, c.dx, c.dy);
        EXPECT_EQ(offset, c.end) << c.start.second << " by " << c.dy;
        EXPECT_EQ(moved, c.end != c.start);
    }
}

TEST(AxisScrolling, InnermostAndOutermostRegions) {
    // The order matters, since both lookups rely on nested regions standing before those around
    // them: one finds the innermost region at the point, the other the outermost.
    const std::vector<ScrollRegion> regions = {
        {.rect = {10, 10, 50, 50}, .target = 4},   // nested first
        {.rect = {0, 0, 100, 100}, .target = 1},
    };
    // 60 is the far edge of the nested region, 10 + 50, and still belongs to it; at 61 the outer
    // one is the innermost left. A point outside both gives null, so callers have to check before
    // using the result.
    EXPECT_EQ(innermost_region_at(regions, 60, 60)->target, 4u) << "edges included";
    EXPECT_EQ(scroll_region_at(regions, 60, 60)->target, 1u);
    EXPECT_EQ(innermost_region_at(regions, 61, 60)->target, 1u);
    EXPECT_EQ(innermost_region_at(regions, 101, 0), nullptr);
    EXPECT_EQ(scroll_region_at(regions, 101, 0), nullptr);
}

}  // namespace
}  // namespace tovik
