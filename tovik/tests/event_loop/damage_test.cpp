// The damage rules on hand-made record lists: what a partial repaint repaints, what a full
// software repaint tells the compositor, and which records a rebuilt view changed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "event_loop/damage.hpp"
#include "event_loop/gles_frame.hpp"

namespace tovik {
namespace {

using testing::ElementsAre;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

WidgetRecord record(WidgetIndex index, Rect bounds, WidgetKind kind = WidgetKind::Pressable{}) {
    return WidgetRecord{.kind = std::move(kind), .bounds = bounds, .index = index, .hit_rect = inflated(bounds, 2)};
}

WidgetKind slider(float value) { return WidgetKind::Slider{.value = value}; }

// What a surface's last paint kept, the widget states it shows now, and whether a full repaint
// was asked for.
struct Painted {
    PaintState paint;
    WidgetStates now;
    bool full_repaint = false;
};

// A surface painted with three buttons and a slider, nothing focused, hovered or pressed.
Painted painted_surface() {
    Painted surface;
    surface.paint.records = {record(0, {10, 10, 100, 40}), record(2, {10, 60, 100, 40}), record(4, {10, 110, 100, 40}),
                             record(6, {10, 160, 100, 20}, slider(0.5f)), record(7, {10, 190, 100, 20}, slider(0.2f))};
    return surface;
}

std::vector<Rect> partial_damage(const Painted& surface, uint32_t width, uint32_t height, bool focus_shown = false) {
    return partial_damage(surface.paint, surface.now, focus_shown, width, height);
}

TEST(Damage, SnapsOutwardToWholePixelsInsideTheSurface) {
    struct Case {
        Rect in, out;
    };
    const Case cases[] = {
        {{1.5f, 2.25f, 3.0f, 4.5f}, {1, 2, 4, 5}},
        {{-3.5f, -1.0f, 10.0f, 5.0f}, {0, 0, 7, 4}},
        {{95.5f, 45.0f, 10.0f, 10.0f}, {95, 45, 5, 5}},  // cut at the 100 × 50 surface
        {{120, 60, 5, 5}, {120, 60, 0, 0}},              // outside: no size
        {{kNaN, kNaN, 10, 10}, {0, 0, 100, 50}},         // a NaN start is 0 and its end the edge
        {{5, 5, kNaN, 3}, {5, 5, 95, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snap_to_pixels(c.in, 100, 50), c.out)
            << c.in.x << "," << c.in.y << " " << c.in.width << "x" << c.in.height;
    }
}

TEST(Damage, PartialDamageHoldsTheExtentsOfChangedStatesOldThenNew) {
    Painted surface = painted_surface();
    EXPECT_TRUE(partial_damage(surface, 400, 400).empty());

    surface.paint.painted.hover = 0;
    surface.now.hover = 2;
    EXPECT_THAT(partial_damage(surface, 400, 400), ElementsAre(Rect{8, 8, 104, 44}, Rect{8, 58, 104, 44}));

    // Focus comes first; an unchanged state adds nothing; a missing record is skipped.
    surface.paint.painted.focus = 4;
    surface.now.focus = 99;
    EXPECT_THAT(partial_damage(surface, 400, 400),
                ElementsAre(Rect{8, 108, 104, 44}, Rect{8, 8, 104, 44}, Rect{8, 58, 104, 44}));
    surface.paint.painted.hover = 2;
    surface.paint.painted.focus = 99;
    EXPECT_TRUE(partial_damage(surface, 400, 400).empty());

    // Extents off the surface are dropped.
    surface.paint.painted.hover = 0;
    EXPECT_THAT(partial_damage(surface, 400, 30), ElementsAre(Rect{8, 8, 104, 22}));
}

// Each pointer and finger holds a press of its own: one that comes beside another, or goes while
// the other stays, repaints its own widget alone.
TEST(Damage, APressThatComesOrGoesRepaintsItsOwnWidget) {
    Painted surface = painted_surface();
    surface.paint.painted.pressed = {0};
    surface.now.pressed = {0, 2};
    EXPECT_THAT(partial_damage(surface, 400, 400), ElementsAre(Rect{8, 58, 104, 44}));
    surface.paint.painted.pressed = {0, 2};
    surface.now.pressed = {2};
    EXPECT_THAT(partial_damage(surface, 400, 400), ElementsAre(Rect{8, 8, 104, 44}));
}

TEST(Damage, HoverMovingBetweenSlidersRepaintsNothing) {
    Painted surface = painted_surface();
    surface.paint.painted.hover = 6;
    surface.now.hover = 7;
    EXPECT_TRUE(partial_damage(surface, 400, 400).empty());
    surface.now.hover = 0;  // from a slider to a button: only the button
    EXPECT_THAT(partial_damage(surface, 400, 400), ElementsAre(Rect{8, 8, 104, 44}));
}

// A slider shows its focus ring, and the focused widget is taken again when what shows the focus
// is asked for (its caret moved, or the keyboard came or went), once.
TEST(Damage, TheFocusIsShownOnSlidersAndWhenAskedFor) {
    const Rect button{8, 8, 104, 44}, slider{8, 158, 104, 24};
    struct Case {
        const char* name;
        std::optional<WidgetIndex> painted, now;
        bool focus_shown;
        std::vector<Rect> damage;
    };
    const Case cases[] = {
        {"onto a slider", 0, 6, false, {button, slider}},
        {"kept, nothing asked", 0, 0, false, {}},
        {"kept and shown", 0, 0, true, {button}},
        {"moved and shown", 0, 6, true, {button, slider}},
        {"nothing focused, shown", std::nullopt, std::nullopt, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Painted surface = painted_surface();
        surface.paint.painted.focus = c.painted;
        surface.now.focus = c.now;
        EXPECT_EQ(partial_damage(surface, 400, 400, c.focus_shown), c.damage);
    }
}

// A scroll whose offset is no longer the one its kept layer was drawn with repaints its viewport.
TEST(Damage, AScrollThatMovedRepaintsItsViewport) {
    Painted surface = painted_surface();
    surface.paint.scroll_regions = {{.rect = {0, 200, 400.5f, 100}, .target = 9}};
    surface.paint.layer_cache.emplace(9, KeptLayer{Canvas::make_software(1, 1), Rect{0, -40, 400, 900}});
    surface.paint.scroll_offsets[9] = {0.0f, 40.0f};
    EXPECT_TRUE(partial_damage(surface, 400, 400).empty()) << "as drawn";
    surface.paint.scroll_offsets[9] = {0.0f, 190.0f};
    EXPECT_THAT(partial_damage(surface, 400, 400), ElementsAre(Rect{0, 200, 400, 100}));
    surface.paint.scroll_offsets.erase(9);
    EXPECT_THAT(partial_damage(surface, 400, 400), ElementsAre(Rect{0, 200, 400, 100})) << "back to the top";
}

TEST(Damage, PartialRepaintNeedsStrictlyLessThanHalf) {
    EXPECT_TRUE(partial_repaint_fits(4999.0, 100, 100));
    EXPECT_FALSE(partial_repaint_fits(5000.0, 100, 100));
    const std::vector<Rect> rects{{0, 0, 50, 50}, {50, 50, 50, 50}};
    EXPECT_EQ(area(rects), 5000.0);
}

TEST(RebuiltDamage, StartsFromTheWidgetsWhoseLooksNoRecordTells) {
    // Buttons 0, 2 and 4, sliders 6 and 7; each rectangle is the hit rectangle grown by a pixel.
    const Rect first{7, 7, 106, 46}, second{7, 57, 106, 46}, third{7, 107, 106, 46};
    struct Case {
        const char* name;
        WidgetStates painted, now;
        std::vector<WidgetIndex> edited;
        std::vector<Rect> damage;
    };
    const Case cases[] = {
        {"nothing to start from", {}, {}, {}, {}},
        {"the focus, painted and now", {.focus = 0}, {.focus = 0}, {}, {first}},
        {"a focus that moved, old then new", {.focus = 0}, {.focus = 2}, {}, {first, second}},
        {"focus, hover and press, once each", {.focus = 0, .hover = 2}, {.focus = 0, .hover = 2, .pressed = {4}}, {},
         {first, second, third}},
        {"an edited widget without a state", {}, {}, {4}, {third}},
        {"sliders show their values in their records", {.focus = 6}, {.hover = 7}, {}, {}},
        {"a widget the last paint did not list", {.focus = 99}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Painted surface = painted_surface();
        surface.paint.painted = c.painted;
        TextEditState edits;
        for (WidgetIndex index : c.edited) edits.edit_buffers[index] = WipedText("typed");
        EXPECT_EQ(rebuilt_damage(surface.paint, c.now, edits, 400, 400), c.damage);
    }
    // Cut to the surface, and dropped where nothing of it is left.
    Painted surface = painted_surface();
    EXPECT_THAT(rebuilt_damage(surface.paint, {.focus = 2, .hover = 4}, {}, 400, 100), ElementsAre(Rect{7, 57, 106, 43}));
}

TEST(RebuiltDamage, AMultiLineFieldStartsFromTheCaretItsRowsLeaveOut) {
    // A multi-line field, 0, whose rows' looks tell its text and caret, over a single-line one, 2.
    Painted surface;
    surface.paint.records = {record(0, {10, 10, 300, 200}, WidgetKind::TextEdit{.text = "notes", .multiline = true}),
                             record(2, {10, 220, 300, 40}, WidgetKind::TextEdit{.text = "name"})};
    surface.paint.caret = Rect{40.5f, 30, 2, 20};
    const Rect caret{39, 29, 5, 22}, notes{7, 7, 306, 206}, name{7, 217, 306, 46};
    const auto damage = [&](WidgetStates painted, WidgetStates now, std::vector<WidgetIndex> edited) {
        surface.paint.painted = painted;
        TextEditState edits;
        for (WidgetIndex index : edited) edits.edit_buffers[index] = WipedText("typed");
        return rebuilt_damage(surface.paint, now, edits, 400, 400);
    };
    EXPECT_THAT(damage({.focus = 0}, {.focus = 0}, {0}), ElementsAre(caret)) << "typed into";
    EXPECT_THAT(damage({.focus = 2}, {.focus = 2}, {2}), ElementsAre(name)) << "a single line";
    EXPECT_THAT(damage({.focus = 0}, {.focus = 2}, {}), ElementsAre(notes, name)) << "its frame changes with the focus";
    EXPECT_THAT(damage({}, {}, {0}), ElementsAre(notes)) << "no caret to start from";
    surface.paint.records[0].kind = WidgetKind::TextEdit{.text = "notes", .multiline = true, .reveal = false};
    EXPECT_THAT(damage({.focus = 0}, {.focus = 0}, {0}), ElementsAre(notes)) << "masked, no rows";

    // A full repaint's damage takes what the rows' looks and the other records tell.
    surface.paint.records[0].kind = WidgetKind::TextEdit{.text = "notes", .multiline = true};
    surface.paint.painted = {.focus = 0};
    surface.paint.looks = {DrawnLook{.extent = {20, 16, 280, 36}, .look = 1},
                           DrawnLook{.extent = {20, 38, 280, 36}, .look = 2}};
    std::vector<WidgetRecord> records = surface.paint.records;
    std::get<WidgetKind::TextEdit>(records[0].kind).text = "notes typed";
    std::vector<DrawnLook> looks = surface.paint.looks;
    looks[1].look = 3;
    EXPECT_THAT(buffer_damage(surface.paint, false, {.focus = 0}, records, {}, looks, 400, 400),
                ElementsAre(Rect{19, 37, 282, 38}, Rect{19, 37, 282, 38}));
}

TEST(DamageLists, DropRepeatsAndWhatAnotherListCovers) {
    std::vector<Rect> rects{{0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 10, 10}, {5, 5, 10, 10}, {1, 1, 2, 2}};
    drop_repeats(rects);
    EXPECT_THAT(rects, ElementsAre(Rect{0, 0, 10, 10}, Rect{5, 5, 10, 10}, Rect{1, 1, 2, 2}));

    // Inside one rectangle of the other list, edges included; across two of them is not covered.
    const std::vector<Rect> repainted{{0, 0, 10, 10}, {10, 0, 10, 10}};
    std::vector<Rect> changed{{2, 2, 8, 8}, {0, 0, 10, 10}, {8, 2, 4, 4}, {12, 0, 8, 11}, {30, 30, 1, 1}};
    drop_covered(changed, repainted);
    EXPECT_THAT(changed, ElementsAre(Rect{8, 2, 4, 4}, Rect{12, 0, 8, 11}, Rect{30, 30, 1, 1}));

    // Within one list: a repeat once, a rectangle inside another not at all, wherever it stands.
    std::vector<Rect> found{{2, 2, 4, 4}, {0, 0, 10, 10}, {0, 0, 10, 10}, {9, 9, 4, 4}, {1, 1, 9, 9}};
    drop_inner(found);
    EXPECT_THAT(found, ElementsAre(Rect{0, 0, 10, 10}, Rect{9, 9, 4, 4}));
}

TEST(BufferDamage, IsTheWholeSurfaceUnlessOnlyStatesChangedOnAnUnmovedLayout) {
    const Painted painted = painted_surface();
    const auto damage = [&](const Painted& surface, std::vector<WidgetRecord> records,
                            WidgetStates now = {.hover = 2}, uint32_t h = 400) {
        return buffer_damage(surface.paint, surface.full_repaint, now, records, {}, {}, 400, h);
    };

    // The hovered widget's extent in both lists, grown by a pixel.
    EXPECT_THAT(damage(painted, painted.paint.records), ElementsAre(Rect{7, 57, 106, 46}, Rect{7, 57, 106, 46}));

    Painted full = painted_surface();
    full.full_repaint = true;
    EXPECT_TRUE(damage(full, painted.paint.records).empty());

    std::vector<WidgetRecord> fewer = painted.paint.records;
    fewer.pop_back();
    EXPECT_TRUE(damage(painted, fewer).empty());

    std::vector<WidgetRecord> moved = painted.paint.records;
    moved[4].bounds.y += 0.5f;  // within the tolerance
    EXPECT_FALSE(damage(painted, moved).empty());
    moved[4].bounds.y += 0.01f;
    EXPECT_TRUE(damage(painted, moved).empty());

    // No focused, hovered or pressed widget: nothing to go by.
    EXPECT_TRUE(damage(painted, painted.paint.records, {}).empty());

    // Sliders count here, and every present index adds, equal or not.
    Painted sliding = painted_surface();
    sliding.paint.painted.hover = 6;
    EXPECT_THAT(damage(sliding, painted.paint.records, {.hover = 6}), testing::SizeIs(4));

    // Cut to the surface after growing.
    Painted top = painted_surface();
    top.paint.records[0].hit_rect = {0, 0, 50, 30};
    EXPECT_THAT(damage(top, top.paint.records, {.focus = 0}, 20), ElementsAre(Rect{0, 0, 51, 20}, Rect{0, 0, 51, 20}));

    // Then outward to whole pixels, which a partial repaint of the other buffer clips to.
    Painted halves = painted_surface();
    halves.paint.records[0].hit_rect = {2.5f, 3.25f, 40, 20.5f};
    EXPECT_THAT(damage(halves, halves.paint.records, {.focus = 0}), ElementsAre(Rect{1, 2, 43, 23}, Rect{1, 2, 43, 23}));
}

TEST(BufferDamage, HalfTheSurfaceStillDamagesOnlyTheRectangles) {
    Painted surface;
    // The focused widget's extent in both lists, grown by a pixel: twice 100 × 25 of a 100 × 100
    // surface, exactly half (the sum counts each rectangle).
    surface.paint.records = {WidgetRecord{.bounds = {1, 1, 98, 23}, .index = 0, .hit_rect = {1, 1, 98, 23}}};
    EXPECT_THAT(buffer_damage(surface.paint, false, {.focus = 0}, surface.paint.records, {}, {}, 100, 100),
                ElementsAre(Rect{0, 0, 100, 25}, Rect{0, 0, 100, 25}));
    surface.paint.records[0].hit_rect.height = 24;
    EXPECT_TRUE(buffer_damage(surface.paint, false, {.focus = 0}, surface.paint.records, {}, {}, 100, 100).empty());
}

TEST(ChangedExtents, FindWidgetsAndItemsARebuiltViewChanged) {
    Painted surface = painted_surface();
    surface.paint.records[1].kind = WidgetKind::Switch{.on = 0};
    surface.paint.a11y_items = {A11yItem{.label = "Address", .rect = {0, 300, 200, 20}}};

    std::vector<WidgetRecord> records = surface.paint.records;
    std::vector<A11yItem> items = surface.paint.a11y_items;
    // New callbacks alone change nothing that shows.
    std::get<WidgetKind::Slider>(records[3].kind).on_change = [](float) { return Msg{}; };
    EXPECT_THAT(changed_extents(surface.paint, records, items, {}), testing::Optional(testing::IsEmpty()));

    std::get<WidgetKind::Switch>(records[1].kind).on = 1;
    items[0].label = "Elsewhere";
    EXPECT_THAT(changed_extents(surface.paint, records, items, {}),
                testing::Optional(ElementsAre(surface.paint.records[1].hit_rect, records[1].hit_rect, Rect{0, 300, 200, 20},
                                              Rect{0, 300, 200, 20})));

    // The buffer damage of a full repaint takes them in, grown.
    EXPECT_THAT(buffer_damage(surface.paint, false, {}, records, items, {}, 400, 400), testing::SizeIs(4));

    items.push_back(A11yItem{});
    EXPECT_EQ(changed_extents(surface.paint, records, items, {}), std::nullopt);
    EXPECT_TRUE(buffer_damage(surface.paint, false, {.hover = 0}, records, items, {}, 400, 400).empty());
}

TEST(FrameDamageHistory, GivesWhatChangedSinceTheFrameABufferHolds) {
    FrameDamageHistory history;
    EXPECT_EQ(history.since(0), std::nullopt) << "a buffer never drawn on";
    const Rect a{0, 0, 10, 10}, b{20, 20, 5, 5}, c{1, 2, 3, 4};
    EXPECT_EQ(history.record({}), 1u);  // the first frame is whole
    EXPECT_EQ(history.record(std::vector{a}), 2u);
    EXPECT_EQ(history.record(std::vector{b, c}), 3u);
    struct Case {
        uint64_t held;
        std::optional<std::vector<Rect>> since;
    };
    const Case cases[] = {
        {3, std::vector<Rect>{}},      // the last frame: nothing to repaint but the frame's own
        {2, std::vector<Rect>{b, c}},  // one frame behind: the other buffer's frame
        {1, std::vector<Rect>{a, b, c}},
        {0, std::nullopt},
        {4, std::nullopt},  // a frame that was never recorded
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.held);
        const std::optional<std::vector<Rect>> since = history.since(k.held);
        ASSERT_EQ(since.has_value(), k.since.has_value());
        if (since) {
            EXPECT_EQ(*since, *k.since);
        }
    }
    // A whole frame in between, or one older than the kept history, repaints everything.
    history.record({});
    EXPECT_EQ(history.since(3), std::nullopt);
    for (int i = 0; i < 4; ++i) history.record(std::vector{a});
    EXPECT_EQ(history.since(4), (std::vector<Rect>{a, a, a, a})) << "four frames are kept";
    EXPECT_EQ(history.since(3), std::nullopt);
}

TEST(WindowDamage, CountsRowsFromTheBottomOfTheWindow) {
    const auto rects = [](std::vector<Rect> damage) {
        std::vector<std::array<int32_t, 4>> out;
        for (const DamageRect& r : window_damage(damage, 1920)) out.push_back({r.x, r.y, r.width, r.height});
        return out;
    };
    using R = std::array<int32_t, 4>;
    EXPECT_THAT(rects({{10, 0, 48, 48}}), ElementsAre(R{10, 1872, 48, 48}));     // at the top
    EXPECT_THAT(rects({{0, 1872, 48, 48}}), ElementsAre(R{0, 0, 48, 48}));       // at the bottom
    EXPECT_THAT(rects({{2.5f, 10.5f, 3.2f, 4.2f}}), ElementsAre(R{2, 1905, 4, 5}));
    EXPECT_THAT(rects({{0, 1900, 10, 40}}), ElementsAre(R{0, 0, 10, 40}));        // below the edge: at 0
}

}  // namespace
}  // namespace tovik
