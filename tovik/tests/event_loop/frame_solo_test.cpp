// The frame step on software canvases with the full fixture theme active: which repaint a surface
// gets, what a partial repaint draws and leaves alone, and what draw_frame does with surfaces it
// cannot hand to a compositor (these tests have none; the sway tests do the rest).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../support/assets.hpp"
#include "../support/trace.hpp"
#include "draw/damage.hpp"
#include "event_loop/frame.hpp"
#include "render/setup.hpp"
#include "theme/active.hpp"

namespace tovik {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using testing::StartsWith;

constexpr uint32_t kWidth = 412, kHeight = 800;

Length px(float v) { return Length{.value = v}; }

Element item(std::string title, std::string key, float height = 48) {
    return Element::ListItem{.title = std::move(title), .key = WidgetId(key), .height = px(height)};
}

// Three list items over a switch and a line of text.
Element tree(bool switched = false) {
    return Element::Column{.children = {item("One", "one"), item("Two", "two"), item("Three", "three"),
                                        Element::Switch{.label = "Lights", .key = WidgetId("lights"), .on = switched},
                                        Element::Text{.text = "http://192.0.2.7:8080"}},
                           .spacing = px(16),
                           .padding = px(24)};
}

struct Frame {
    std::optional<Repaint> repaint;
    std::vector<Rect> damage;
    std::vector<std::string> trace;
};

// A surface drawn as the frame step draws it, on a canvas made as the first full repaint makes it.
struct Surface {
    explicit Surface(uint32_t w = kWidth, uint32_t h = kHeight, int32_t scale = 1, float title_bar = 0.0f) {
        state.width = w / static_cast<uint32_t>(scale);
        state.height = h / static_cast<uint32_t>(scale);
        state.buffer_scale = scale;
        state.title_bar_height = title_bar;
        state.canvas.emplace(Canvas::make_software(w, h));
        state.canvas->set_scale(static_cast<float>(scale));
    }

    Frame frame(const Element& element, Color background = bg_page_color(), bool debug_layout = false) {
        Frame out;
        out.repaint = plan_repaint(state, state.canvas->width(), state.canvas->height());
        if (!out.repaint) return out;
        auto trace = std::make_shared<CanvasTrace>();
        state.canvas->set_trace(trace);
        out.damage = paint_surface(state, *out.repaint, element, background, debug_layout, true);
        state.canvas->set_trace(nullptr);
        out.trace = test_support::TraceWriter(active_palette()).lines(*trace);
        return out;
    }
    WidgetIndex index(std::string_view key) const { return find_widget_by_key(state.records, WidgetId(key))->index; }
    Rect extent(std::string_view key) const { return find_widget_by_key(state.records, WidgetId(key))->hit_rect; }
    std::vector<uint8_t> pixels() const {
        const auto p = state.canvas->software()->pixels();
        return {p.begin(), p.end()};
    }

    SurfaceState state = new_surface_state(PendingLayer{}, "Frame test", 0.0f);
};

// Whether two canvases' pixels differ only inside `rects` (whole pixels).
bool same_outside(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width,
                  const std::vector<Rect>& rects) {
    for (size_t at = 0; at < a.size(); at += 4) {
        const auto x = static_cast<float>((at / 4) % width), y = static_cast<float>((at / 4) / width);
        const bool inside = std::ranges::any_of(
            rects, [&](Rect r) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; });
        if (!inside && !std::equal(a.begin() + at, a.begin() + at + 4, b.begin() + at)) return false;
    }
    return true;
}

// The image a fresh surface paints in full with the same states.
std::vector<uint8_t> painted_in_full(const Element& element, const SurfaceState& like, Color background) {
    Surface fresh;
    fresh.state.focus = like.focus;
    fresh.state.hover = like.hover;
    fresh.frame(element, background);
    return fresh.pixels();
}

class FrameStep : public testing::Test {
protected:
    static void SetUpTestSuite() { set_active_theme(Theme(*test_support::full_theme(ThemeMode::Light).theme)); }
};

TEST_F(FrameStep, HoverChangesRepaintOnlyTheDamagedRectangles) {
    Surface surface;
    const Frame first = surface.frame(tree());
    ASSERT_TRUE(first.repaint);
    EXPECT_FALSE(first.repaint->partial);
    EXPECT_FALSE(surface.state.full_repaint);

    // Nothing changed: nothing to paint.
    EXPECT_FALSE(surface.frame(tree()).repaint);

    const std::vector<uint8_t> before = surface.pixels();
    surface.state.hover = surface.index("two");
    const Rect two = snap_to_pixels(surface.extent("two"), kWidth, kHeight);
    const Frame hovered = surface.frame(tree());
    ASSERT_TRUE(hovered.repaint);
    EXPECT_TRUE(hovered.repaint->partial);
    EXPECT_THAT(hovered.repaint->damage, ElementsAre(two));
    EXPECT_THAT(hovered.damage, ElementsAre(two));
    const std::string rect = test_support::TraceWriter::rect(two);
    EXPECT_THAT(hovered.trace, testing::IsSupersetOf(std::vector<std::string>{"clip " + rect, "clear-rects " + rect, "clear bg-page"}));
    EXPECT_EQ(hovered.trace.front(), "clip " + rect);
    EXPECT_EQ(hovered.trace.back(), "noclip");
    EXPECT_NE(surface.pixels(), before);
    EXPECT_TRUE(same_outside(before, surface.pixels(), kWidth, {two}));
    EXPECT_EQ(surface.pixels(), painted_in_full(tree(), surface.state, bg_page_color()));
    EXPECT_EQ(surface.state.painted_hover, surface.index("two"));

    // Moving on repaints the old and the new button.
    const std::vector<uint8_t> on_two = surface.pixels();
    surface.state.hover = surface.index("three");
    const Rect three = snap_to_pixels(surface.extent("three"), kWidth, kHeight);
    const Frame moved = surface.frame(tree());
    EXPECT_THAT(moved.damage, ElementsAre(two, three));
    EXPECT_TRUE(same_outside(on_two, surface.pixels(), kWidth, {two, three}));
    EXPECT_EQ(surface.pixels(), painted_in_full(tree(), surface.state, bg_page_color()));
}

TEST_F(FrameStep, RepaintsInFullWhenAskedOrWhenThereIsNothingToRepaintInPart) {
    Surface surface;
    surface.frame(tree());
    surface.state.hover = surface.index("one");

    surface.state.full_repaint = true;  // as every configure asks
    EXPECT_FALSE(plan_repaint(surface.state, kWidth, kHeight)->partial);
    surface.state.full_repaint = false;
    EXPECT_FALSE(plan_repaint(surface.state, kWidth, kHeight + 1)->partial) << "the canvas has another size";
    EXPECT_TRUE(plan_repaint(surface.state, kWidth, kHeight)->partial);
    const std::vector<WidgetRecord> records = std::exchange(surface.state.records, {});
    EXPECT_FALSE(plan_repaint(surface.state, kWidth, kHeight)->partial) << "never painted with records";
    surface.state.records = records;

    // An item covering half the surface or more takes the full path.
    for (const auto& [height, partial] : {std::pair{397.0f, true}, std::pair{398.0f, false}}) {
        SCOPED_TRACE(height);
        Surface big(400, 800);
        const Element one = Element::Column{.children = {item("Big", "big", height)}};
        big.frame(one);
        big.state.hover = big.index("big");
        // The extent grows the item by 2 pixels on each side and is cut at the surface's top and
        // sides: 400 × (height + 2) pixels, under half for 397 and half for 398.
        EXPECT_EQ(big.frame(one).repaint->partial, partial);
    }
}

TEST_F(FrameStep, DebugOutlinesOnlyOnFullRepaints) {
    Surface surface;
    const Frame full = surface.frame(tree(), bg_page_color(), true);
    for (const WidgetRecord& record : surface.state.records) {
        EXPECT_THAT(full.trace, Contains("stroke " + test_support::TraceWriter::rect(record.bounds) + " #ff0000ff r0 w1.5"));
    }
    surface.state.hover = surface.index("one");
    const Frame partial = surface.frame(tree(), bg_page_color(), true);
    EXPECT_TRUE(partial.repaint->partial);
    EXPECT_THAT(partial.trace, Not(Contains(testing::HasSubstr("#ff0000ff"))));
}

TEST_F(FrameStep, TranslucentBackgroundsAreNotLaidOverTheOldPixelsAgain) {
    const Color glass{0.2f, 0.4f, 0.6f, 0.5f};
    Surface surface;
    surface.frame(tree(), glass);
    for (int k = 0; k < 4; ++k) {
        surface.state.hover = k % 2 == 0 ? std::optional(surface.index("one")) : std::nullopt;
        EXPECT_TRUE(surface.frame(tree(), glass).repaint->partial);
    }
    EXPECT_EQ(surface.pixels(), painted_in_full(tree(), surface.state, glass));

    // An overlay's transparent background leaves the rectangles clear.
    Surface overlay;
    overlay.frame(tree(), {});
    overlay.state.hover = overlay.index("one");
    EXPECT_THAT(overlay.frame(tree(), {}).trace, Not(Contains(StartsWith("clear #"))));
}

TEST_F(FrameStep, ARebuiltViewRepaintsEveryWidgetItChanged) {
    Surface surface;
    surface.frame(tree(false));
    const Rect lights = snap_to_pixels(surface.extent("lights"), kWidth, kHeight);
    surface.state.hover = surface.index("one");
    const Rect one = snap_to_pixels(surface.extent("one"), kWidth, kHeight);
    const Frame frame = surface.frame(tree(true));
    EXPECT_TRUE(frame.repaint->partial);
    EXPECT_THAT(frame.damage, ElementsAre(one, lights, lights));
    EXPECT_EQ(surface.pixels(), painted_in_full(tree(true), surface.state, bg_page_color()));

    // A full software repaint of an unmoved layout tells the compositor of the hovered button
    // (from both paints, as the painted and the current hover) and of the changed switch.
    const std::vector<Rect> damage = paint_surface(surface.state, Repaint{}, tree(false), bg_page_color(), false, true);
    const Rect extent = surface.extent("lights");
    const Rect grown{extent.x - 1, extent.y - 1, extent.width + 2, extent.height + 2};
    EXPECT_THAT(damage, testing::SizeIs(6));
    EXPECT_EQ(damage.back(), grown);
}

TEST_F(FrameStep, TitleBarSitsAboveTheContentAndGivesTheCloseBox) {
    Surface surface(824, 1600, 2, 36.0f);
    surface.frame(tree());
    EXPECT_EQ(surface.state.close_box, (Rect{824 - 72, 8, 56, 56}));
    EXPECT_GE(surface.state.records.front().bounds.y, 72.0f);

    Surface layer;
    layer.state.close_box = {1, 2, 3, 4};
    layer.frame(tree());
    EXPECT_EQ(layer.state.close_box, Rect{});
}

// The loop state around one main surface, with the caches filled and no compositor.
struct Loop {
    Loop() : app_data(new_surface_state(PendingLayer{}, "", 0.0f)) {
        app_data.view_cache = tree();
        app_data.overlays_cache.emplace();
    }
    void draw() { draw_frame(app_data); }
    AppData app_data;
};

TEST_F(FrameStep, DrawFrameClearsDirtyUnlessTheFrameFailed) {
    Loop loop;
    SurfaceState& main = loop.app_data.main_surface;
    main.configured = main.dirty = true;

    // A size of 0 draws nothing and is done with.
    loop.draw();
    EXPECT_FALSE(main.dirty);

    // Without a target nothing reaches the compositor: drawn again next turn, never waiting.
    main.width = 100;
    main.height = 100;
    main.dirty = true;
    loop.draw();
    EXPECT_TRUE(main.dirty);
    EXPECT_FALSE(main.frame_pending);
    EXPECT_TRUE(loop.app_data.frame_callbacks.empty());

    // Waiting for a frame callback, or not dirty: not drawn.
    main.frame_pending = true;
    main.width = 0;
    loop.draw();
    EXPECT_TRUE(main.dirty);

    // Lock surfaces never wait for a callback; overlays without a surface are skipped.
    loop.app_data.output_surfaces.push_back({nullptr, new_surface_state(PendingLayer{}, "", 0.0f)});
    SurfaceState& lock = loop.app_data.output_surfaces.back().state;
    lock.configured = lock.dirty = true;
    OverlaySpec unmade{};
    unmade.id = OverlayId{7};
    loop.app_data.overlays_cache->push_back(std::move(unmade));
    loop.draw();
    EXPECT_FALSE(lock.dirty);
    EXPECT_FALSE(lock.frame_pending);
    EXPECT_TRUE(loop.app_data.frame_callbacks.empty());
}

TEST_F(FrameStep, EmptyCachesStopTheProgram) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            Loop loop;
            loop.app_data.view_cache.reset();
            loop.draw();
        },
        testing::ExitedWithCode(101), "view cache populated");
    EXPECT_EXIT(
        {
            Loop loop;
            loop.app_data.overlays_cache.reset();
            loop.draw();
        },
        testing::ExitedWithCode(101), "overlays cache populated");
}

}  // namespace
}  // namespace tovik
