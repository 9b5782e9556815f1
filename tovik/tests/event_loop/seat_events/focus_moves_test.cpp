// The focus request by key at the end of a turn, over a main surface and one overlay with the
// records a paint would have left.

#include "event_loop/seat_events/focus_moves.hpp"
#include "event_loop/seat/seat_life.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovik {
namespace {

constexpr OverlayId OVERLAY{4};

WidgetRecord keyed(WidgetIndex index, std::optional<std::string> key) {
    std::optional<WidgetId> id;
    if (key) id = WidgetId(*key);
    return WidgetRecord{.kind = WidgetKind::Pressable{}, .index = index, .key = id};
}

struct Fixture {
    AppData data{new_surface_state(PendingLayer{}, "", 0.0f)};
    InputContext input = input_context(data);

    Fixture(std::vector<WidgetRecord> main, std::vector<WidgetRecord> overlay) {
        data.surfaces.main.paint.records = std::move(main);
        data.surfaces.overlays.emplace(OVERLAY, new_surface_state(PendingLayer{}, "", 0.0f));
        this->overlay().paint.records = std::move(overlay);
        settle();
    }
    SurfaceState& overlay() { return data.surfaces.surface_mut(SurfaceTarget::overlay(OVERLAY)); }
    void settle() {
        data.cache.view_dirty = data.cache.overlays_dirty = false;
        for (SurfaceState* surface : {&data.surfaces.main, &overlay()}) surface->redraw = {.full_repaint = false};
    }
};

TEST(FocusPendingKey, TheFirstSurfaceShowingTheKeyGetsTheFocus) {
    struct Case {
        const char* name;
        std::vector<WidgetRecord> main, overlay;
        std::optional<WidgetIndex> main_focus, overlay_focus;
    };
    const Case cases[] = {
        {"main", {keyed(0, "a"), keyed(1, "name"), keyed(2, "name")}, {}, 1, std::nullopt},
        {"overlay", {keyed(0, "a"), keyed(1, std::nullopt)}, {keyed(0, "b"), keyed(5, "name")}, std::nullopt, 5},
        {"both: the main surface first", {keyed(3, "name")}, {keyed(5, "name")}, 3, std::nullopt},
        {"a longer key is another key", {keyed(0, "names")}, {keyed(0, "nam")}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.main, c.overlay);
        f.data.input.pending_focus_key = PendingFocusKey{.key = WidgetId("name")};
        focus_pending_key(f.input, false);
        EXPECT_EQ(f.data.surfaces.main.input.focus, c.main_focus);
        EXPECT_EQ(f.overlay().input.focus, c.overlay_focus);
        const bool found = c.main_focus || c.overlay_focus;
        EXPECT_EQ(f.data.input.pending_focus_key.has_value(), !found);
        // The surface that got the focus shows it; unshown, the key asks for a new view of the
        // main surface.
        EXPECT_EQ(f.data.surfaces.main.redraw.focus_shown, c.main_focus.has_value());
        EXPECT_EQ(f.data.surfaces.main.redraw.full_repaint, !found);
        EXPECT_EQ(f.overlay().redraw.focus_shown, c.overlay_focus.has_value());
        EXPECT_FALSE(f.overlay().redraw.full_repaint);
        EXPECT_EQ(f.data.cache.view_dirty, !found);
    }
}

TEST(FocusPendingKey, AnUnshownKeyAsksForOneViewAndWaitsForDrawnTurns) {
    Fixture f({keyed(0, "a")}, {});
    f.data.input.pending_focus_key = PendingFocusKey{.key = WidgetId("later")};
    focus_pending_key(f.input, false);
    EXPECT_TRUE(f.data.input.pending_focus_key);
    EXPECT_TRUE(f.data.cache.view_dirty);
    EXPECT_TRUE(f.data.surfaces.main.redraw.dirty && f.data.surfaces.main.redraw.full_repaint);

    // The new view still lacks it: the key waits, and nothing is marked again.
    for (bool drew : {true, false, true}) {
        f.settle();
        focus_pending_key(f.input, drew);
        EXPECT_TRUE(f.data.input.pending_focus_key);
        EXPECT_FALSE(f.data.cache.view_dirty);
        EXPECT_FALSE(f.data.surfaces.main.redraw.dirty);
    }

    // A later paint shows it, on the overlay here; the turn that drew it focuses it.
    f.overlay().paint.records = {keyed(2, "later")};
    focus_pending_key(f.input, false);
    EXPECT_TRUE(f.data.input.pending_focus_key) << "no paint, no new records to look at";
    focus_pending_key(f.input, true);
    EXPECT_FALSE(f.data.input.pending_focus_key);
    EXPECT_EQ(f.overlay().input.focus, 2u);
}

}  // namespace
}  // namespace tovik
