// The damage rules on hand-made record lists: what a partial repaint repaints, what a full
// software repaint tells the compositor, and which records a rebuilt view changed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "draw/damage.hpp"
#include "draw/gles.hpp"

namespace tovik {
namespace {

using testing::ElementsAre;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

WidgetRecord record(WidgetIndex index, Rect bounds, WidgetKind kind = WidgetKind::Pressable{}) {
    return WidgetRecord{.kind = std::move(kind), .bounds = bounds, .index = index, .hit_rect = inflated(bounds, 2)};
}

WidgetKind slider(float value) { return WidgetKind::Slider{.value = value}; }

// A surface painted with three buttons and a slider, nothing focused, hovered or pressed.
SurfaceState painted_surface() {
    SurfaceState surface = new_surface_state(PendingLayer{}, "", 0.0f);
    surface.records = {record(0, {10, 10, 100, 40}), record(2, {10, 60, 100, 40}), record(4, {10, 110, 100, 40}),
                       record(6, {10, 160, 100, 20}, slider(0.5f)), record(7, {10, 190, 100, 20}, slider(0.2f))};
    surface.full_repaint = false;
    return surface;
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
    SurfaceState surface = painted_surface();
    EXPECT_TRUE(partial_damage(surface, 400, 400).empty());

    surface.painted_hover = 0;
    surface.hover = 2;
    EXPECT_THAT(partial_damage(surface, 400, 400), ElementsAre(Rect{8, 8, 104, 44}, Rect{8, 58, 104, 44}));

    // Focus comes first; an unchanged state adds nothing; a missing record is skipped.
    surface.painted_focus = 4;
    surface.focus = 99;
    EXPECT_THAT(partial_damage(surface, 400, 400),
                ElementsAre(Rect{8, 108, 104, 44}, Rect{8, 8, 104, 44}, Rect{8, 58, 104, 44}));
    surface.painted_hover = 2;
    surface.painted_focus = 99;
    EXPECT_TRUE(partial_damage(surface, 400, 400).empty());

    // Extents off the surface are dropped.
    surface.painted_hover = 0;
    EXPECT_THAT(partial_damage(surface, 400, 30), ElementsAre(Rect{8, 8, 104, 22}));
}

TEST(Damage, HoverMovingBetweenSlidersRepaintsNothing) {
    SurfaceState surface = painted_surface();
    surface.painted_hover = 6;
    surface.hover = 7;
    EXPECT_TRUE(partial_damage(surface, 400, 400).empty());
    surface.hover = 0;  // from a slider to a button: only the button
    EXPECT_THAT(partial_damage(surface, 400, 400), ElementsAre(Rect{8, 8, 104, 44}));
}

TEST(Damage, PartialRepaintNeedsStrictlyLessThanHalf) {
    EXPECT_TRUE(partial_repaint_fits(4999.0, 100, 100));
    EXPECT_FALSE(partial_repaint_fits(5000.0, 100, 100));
    const std::vector<Rect> rects{{0, 0, 50, 50}, {50, 50, 50, 50}};
    EXPECT_EQ(area(rects), 5000.0);
}

TEST(BufferDamage, IsTheWholeSurfaceUnlessOnlyStatesChangedOnAnUnmovedLayout) {
    const SurfaceState painted = painted_surface();
    const auto damage = [&](const SurfaceState& surface, std::vector<WidgetRecord> records,
                            WidgetStates now = {.hover = 2}, uint32_t h = 400) {
        return buffer_damage(surface, now, records, {}, 400, h);
    };

    // The hovered widget's extent in both lists, grown by a pixel.
    EXPECT_THAT(damage(painted, painted.records), ElementsAre(Rect{7, 57, 106, 46}, Rect{7, 57, 106, 46}));

    SurfaceState full = painted_surface();
    full.full_repaint = true;
    EXPECT_TRUE(damage(full, painted.records).empty());

    std::vector<WidgetRecord> fewer = painted.records;
    fewer.pop_back();
    EXPECT_TRUE(damage(painted, fewer).empty());

    std::vector<WidgetRecord> moved = painted.records;
    moved[4].bounds.y += 0.5f;  // within the tolerance
    EXPECT_FALSE(damage(painted, moved).empty());
    moved[4].bounds.y += 0.01f;
    EXPECT_TRUE(damage(painted, moved).empty());

    // No focused, hovered or pressed widget: nothing to go by.
    EXPECT_TRUE(damage(painted, painted.records, {}).empty());

    // Sliders count here, and every present index adds, equal or not.
    SurfaceState sliding = painted_surface();
    sliding.painted_hover = 6;
    EXPECT_THAT(damage(sliding, painted.records, {.hover = 6}), testing::SizeIs(4));

    // Cut to the surface after growing.
    SurfaceState top = painted_surface();
    top.records[0].hit_rect = {0, 0, 50, 30};
    EXPECT_THAT(damage(top, top.records, {.focus = 0}, 20), ElementsAre(Rect{0, 0, 52, 20}, Rect{0, 0, 52, 20}));
}

TEST(BufferDamage, HalfTheSurfaceStillDamagesOnlyTheRectangles) {
    SurfaceState surface = new_surface_state(PendingLayer{}, "", 0.0f);
    surface.full_repaint = false;
    // The focused widget's extent in both lists, grown by a pixel: twice 100 × 25 of a 100 × 100
    // surface, exactly half (the sum counts each rectangle).
    surface.records = {WidgetRecord{.bounds = {1, 1, 98, 23}, .index = 0, .hit_rect = {1, 1, 98, 23}}};
    EXPECT_THAT(buffer_damage(surface, {.focus = 0}, surface.records, {}, 100, 100),
                ElementsAre(Rect{0, 0, 100, 25}, Rect{0, 0, 100, 25}));
    surface.records[0].hit_rect.height = 24;
    EXPECT_TRUE(buffer_damage(surface, {.focus = 0}, surface.records, {}, 100, 100).empty());
}

TEST(ChangedExtents, FindWidgetsAndItemsARebuiltViewChanged) {
    SurfaceState surface = painted_surface();
    surface.records[1].kind = WidgetKind::Switch{.on = 0};
    surface.a11y_items = {A11yItem{.label = "Address", .rect = {0, 300, 200, 20}}};

    std::vector<WidgetRecord> records = surface.records;
    std::vector<A11yItem> items = surface.a11y_items;
    // New callbacks alone change nothing that shows.
    std::get<WidgetKind::Slider>(records[3].kind).on_change = [](float) { return Msg{}; };
    EXPECT_THAT(changed_extents(surface, records, items), testing::Optional(testing::IsEmpty()));

    std::get<WidgetKind::Switch>(records[1].kind).on = 1;
    items[0].label = "Elsewhere";
    EXPECT_THAT(changed_extents(surface, records, items),
                testing::Optional(ElementsAre(surface.records[1].hit_rect, records[1].hit_rect, Rect{0, 300, 200, 20},
                                              Rect{0, 300, 200, 20})));

    // The buffer damage of a full repaint takes them in, grown.
    EXPECT_THAT(buffer_damage(surface, {}, records, items, 400, 400), testing::SizeIs(4));

    items.push_back(A11yItem{});
    EXPECT_EQ(changed_extents(surface, records, items), std::nullopt);
    EXPECT_TRUE(buffer_damage(surface, {.hover = 0}, records, items, 400, 400).empty());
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
