// One seat's pointer through the dispatch functions on a main surface (support/routed_surface.hpp):
// enter, hover and tooltip, the press with its focus, slider messages, the wheel, a text edit's
// hold, clicks and drags.

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "event_loop/seat_events/surface_press.hpp"
#include "event_loop/turn.hpp"
#include "../../support/routed_surface.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using namespace test_support;
using Fixture = RoutedSurface;

TEST(PointerDispatch, AnEnterIsWhereThePointerIs) {
    Fixture f;
    f.pointer({motion(5, 5)});
    // Left elsewhere, back straight over the button with no motion.
    f.pointer({{.kind = P::Kind::Leave}, {.kind = P::Kind::Enter, .surface = f.main_wl(), .x = 100, .y = 60, .serial = 9}});
    EXPECT_EQ(f.seat.pointer.position, std::pair(200.0f, 120.0f));
    EXPECT_EQ(f.main().input.hover, 1u);
    EXPECT_EQ(f.seat.pointer.enter_serial, 9u);
}

TEST(PointerDispatch, HoverRepaintsAndArmsTheTooltipWithTheBounds) {
    Fixture f;
    f.pointer({motion(100, 60)});  // physical (200, 120): the button
    EXPECT_EQ(f.main().input.hover, 1u);
    EXPECT_TRUE(f.main().redraw.dirty);
    EXPECT_FALSE(f.main().redraw.full_repaint) << "a hover change repaints in part";
    ASSERT_TRUE(f.data.input.pending_tooltip);
    EXPECT_EQ(f.data.input.pending_tooltip->text, "Saves");
    EXPECT_EQ(f.data.input.pending_tooltip->bounds, (Rect{100, 100, 200, 80}));
    EXPECT_EQ(f.seat.pointer.position, std::pair(200.0f, 120.0f));

    const platform::TimePoint deadline = f.data.input.pending_tooltip->deadline;
    f.pointer({motion(101, 61)});
    EXPECT_EQ(f.data.input.pending_tooltip->deadline, deadline) << "the same widget keeps its deadline";
    EXPECT_LE(*loop_timeout(f.data.input, platform::Clock::now()), 600ms);

    // Leaving the window drops the armed tooltip but keeps the hover.
    f.pointer({{.kind = P::Kind::Leave}});
    EXPECT_FALSE(f.data.input.pending_tooltip);
    EXPECT_EQ(f.main().input.hover, 1u);
    EXPECT_EQ(loop_timeout(f.data.input, platform::Clock::now()), std::nullopt) << "nothing left to wake for";

    // A shown tooltip goes when the pointer, back on the window, moves onto nothing.
    f.data.input.shown_tooltip = ShownTooltip{.text = "Saves"};
    f.data.cache.overlays_dirty = false;
    f.pointer({{.kind = P::Kind::Enter, .surface = f.main_wl(), .x = 10, .y = 10}, motion(10, 10)});
    EXPECT_FALSE(f.main().input.hover);
    EXPECT_FALSE(f.data.input.shown_tooltip);
    EXPECT_TRUE(f.data.cache.overlays_dirty);
}

TEST(PointerDispatch, PressFocusesAndShowsInTheDamageRule) {
    Fixture f;
    f.pointer({motion(100, 60), button(P::Kind::Press, 100, 60)});
    ASSERT_TRUE(f.seat.pointer.press);
    EXPECT_EQ(f.seat.pointer.press->gesture.pressed, 1u);
    EXPECT_EQ(f.main().input.focus, 1u);
    EXPECT_EQ(f.main().current_states().pressed, std::vector<WidgetIndex>{1});
    EXPECT_EQ(f.data.input.last_input.serial, 5u);
    EXPECT_TRUE(f.seat.pointer.press->gesture.pointer_press);
    f.pointer({button(P::Kind::Release, 100, 60)});
    EXPECT_FALSE(f.seat.pointer.press);
    EXPECT_EQ(f.main().current_states().pressed, std::vector<WidgetIndex>{});

    // A press on nothing clears the focus.
    f.pointer({motion(5, 5), button(P::Kind::Press, 5, 5)});
    EXPECT_EQ(f.main().input.focus, std::nullopt);
}

TEST(PointerDispatch, SliderMessagesReachTheApplicationAtTheTurnsEnd) {
    Fixture f;
    // The slider spans x 96 to 504 physical; no knob.
    f.pointer({motion(50, 160), button(P::Kind::Press, 50, 160)});
    f.pointer({motion(150, 160)});
    f.pointer({button(P::Kind::Release, 150, 160)});
    // The press and the drag; the release commits, and this slider takes no commit.
    ASSERT_EQ(f.data.pending_messages.size(), 2u);
    f.settle();
    f.data.cache.view_dirty = false;
    finish_turn(f.data);
    ASSERT_EQ(f.app->received.size(), 2u);
    EXPECT_FLOAT_EQ(f.app->received[0], 4.0f / 408.0f);
    EXPECT_FLOAT_EQ(f.app->received[1], 204.0f / 408.0f);
    EXPECT_TRUE(f.data.pending_messages.empty());
    EXPECT_TRUE(f.data.cache.view_dirty) << "the view is built again after the messages";
    EXPECT_TRUE(f.main().redraw.dirty && f.main().redraw.rebuilt) << "what the rebuilt view changed is repainted";
    EXPECT_FALSE(f.main().redraw.full_repaint);
}

TEST(PointerDispatch, WheelAndTouchpadScrollTheRegionUnderThePointer) {
    struct Case {
        std::optional<uint32_t> source;
        float offset;
    };
    for (const Case& c : {Case{0u, 150.0f}, Case{1u, 15.0f}, Case{std::nullopt, 15.0f}}) {
        Fixture f;
        f.data.cache.view_dirty = false;
        f.pointer({motion(300, 600), {.kind = P::Kind::Axis, .x = 300, .y = 600, .vertical = 15.0, .axis_source = c.source}});
        EXPECT_EQ(f.main().paint.scroll_offsets[7], std::pair(0.0f, c.offset));
        // The paint finds the region's viewport moved.
        EXPECT_TRUE(f.main().redraw.dirty);
        EXPECT_FALSE(f.main().redraw.full_repaint);
        EXPECT_FALSE(f.data.cache.view_dirty);
    }
    // Outside every region the view is rebuilt, and the paint takes what it changed.
    Fixture f;
    f.data.cache.view_dirty = f.data.cache.overlays_dirty = false;
    f.pointer({{.kind = P::Kind::Axis, .x = 10, .y = 10, .vertical = 3.0}});
    EXPECT_TRUE(f.data.cache.view_dirty && f.data.cache.overlays_dirty);
    EXPECT_TRUE(f.main().redraw.rebuilt);
    EXPECT_FALSE(f.main().redraw.full_repaint);
    // Where nothing moves a step changes nothing; nothing goes below 0.
    f.main().redraw = {.full_repaint = false};
    f.pointer({{.kind = P::Kind::Axis, .x = 300, .y = 600, .vertical = -40.0, .axis_source = 0u}});
    EXPECT_EQ(f.main().paint.scroll_offsets[7], std::pair(0.0f, 0.0f));
    EXPECT_FALSE(f.main().redraw.dirty);
}

TEST(PointerDispatch, TextEditHoldFiresOnceFromTheLoop) {
    Fixture f;
    f.pointer({motion(150, 215), button(P::Kind::Press, 150, 215)});
    const platform::TimePoint started = *f.seat.pointer.press->gesture.hold_start;
    EXPECT_LE(*loop_timeout(f.data.input, started + 200ms), 300ms);
    f.settle();
    fire_expired_holds(f.input, started + 499ms);
    EXPECT_FALSE(f.main().redraw.dirty);
    fire_expired_holds(f.input, started + 500ms);
    EXPECT_TRUE(f.main().redraw.dirty && f.main().redraw.full_repaint);
    EXPECT_FALSE(f.seat.pointer.press->gesture.hold_start);
    EXPECT_EQ(loop_timeout(f.data.input, started + 600ms), std::nullopt);
}

TEST(PointerDispatch, ClicksAndDragsOnATextEditMoveItsCaretAndSelection) {
    Fixture f;
    SurfaceState& main = f.main();
    const HelloEdit edit(main);
    const auto x_after = [&](std::string_view prefix) { return edit.x_after(prefix); };
    const auto selection = [&] { return edit.selection(); };
    const auto click = [&](double x) { f.pointer({motion(x, 215), button(P::Kind::Press, x, 215)}); };
    const auto release = [&](double x) { f.pointer({button(P::Kind::Release, x, 215)}); };

    click(x_after("hello wo"));
    EXPECT_EQ(main.input.focus, 3u);
    EXPECT_EQ(selection(), Range(8, 8));
    release(x_after("hello wo"));
    // Farther than a double click's reach: the caret moves, and a drag selects up to the pointer.
    click(x_after("he"));
    EXPECT_EQ(selection(), Range(2, 2));
    f.pointer({motion(x_after("hello w"), 215)});
    EXPECT_EQ(selection(), Range(2, 7));
    EXPECT_TRUE(main.redraw.full_repaint);
    release(x_after("hello w"));
    // Two presses at one place select the word.
    click(x_after("hello wor"));
    release(x_after("hello wor"));
    click(x_after("hello wor"));
    EXPECT_EQ(selection(), Range(6, 11));
    release(x_after("hello wor"));
}

// A press on an edit that has no focus yet reads it as it was shown, scrolled to its start, and
// not as the focus it takes leaves it, its caret at the end of its text.
TEST(PointerDispatch, AClickOnAnEditWithoutTheFocusLandsWhereItWasShown) {
    Fixture f;
    SurfaceState& main = f.main();
    main.target.canvas = std::make_unique<Canvas>(Canvas::make_software(1080, 1920));
    const Canvas& canvas = *main.target.canvas;
    auto& edit = std::get<WidgetKind::TextEdit>(main.paint.records[2].kind);
    // Surface-local x, half the physical, of a point `prefix` into the field's text.
    const auto x_after = [&](std::string_view prefix, float size) {
        return (120.0 + canvas.measure_text(prefix, size)) / 2.0;
    };
    const auto click = [&](double x, double y) {
        f.pointer({motion(x, y), button(P::Kind::Press, x, y), button(P::Kind::Release, x, y)});
        return main.input.edits.cursors.at(3);
    };

    // A multi-line field showing one row of a hundred lines: its first row.
    std::string lines;
    for (int k = 0; k < 100; ++k) lines += "line " + std::to_string(k) + "\n";
    edit.text = lines;
    edit.multiline = true;
    EXPECT_EQ(click(x_after("li", MULTILINE_FONT_SIZE), 211), 2u);

    // A single line longer than the field: its start.
    main.input.focus.reset();
    main.input.edits = {};
    edit.text = std::string(500, 'a');
    edit.multiline = false;
    EXPECT_EQ(click(x_after("aaa", single_line_font_size(canvas, std::nullopt)), 215), 3u);
}

}  // namespace
}  // namespace tovik
