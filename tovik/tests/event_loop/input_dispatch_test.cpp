// Pointer and touch events of one seat through the dispatch functions, on a main surface with the
// records a paint would have left; the compositor only gives the surface its wl_surface.

#include <any>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "draw/text_edit.hpp"
#include "event_loop/seat_events/surface_press.hpp"
#include "event_loop/seat_events/pointer_routing.hpp"
#include "event_loop/seat_events/touch.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/turn.hpp"
#include "../support/test_seat.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using P = platform::PointerEvent;
using T = platform::TouchEvent;

class RecordingApp final : public App {
public:
    std::vector<float> received;
    std::string app_id() const override { return "org.example.input"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
    void on_message(Msg message) override { received.push_back(std::any_cast<float>(message)); }
};

WidgetRecord record(WidgetIndex index, Rect rect, WidgetKind kind, std::optional<std::string> tooltip = {}) {
    return WidgetRecord{.tooltip = std::move(tooltip), .kind = std::move(kind), .bounds = rect, .index = index,
                        .hit_rect = inflated(rect, 4.0f)};
}

struct Fixture {
    test_support::SurfaceServer wayland;
    AppData data{new_surface_state(wayland.layer(), "", 0.0f)};
    SeatInput& seat = test_support::entered_seat(data);
    InputContext input = input_context(data, &seat);
    RecordingApp* app = nullptr;

    Fixture() {
        auto owned = std::make_unique<RecordingApp>();
        app = owned.get();
        data.app = std::move(owned);
        SurfaceState& main = data.surfaces.main;
        main.width = 540;
        main.height = 960;
        main.buffer_scale = 2;  // physical 1080 × 1920
        main.paint.records = {
            record(1, {100, 100, 200, 80}, WidgetKind::Pressable{}, "Saves"),
            record(2, {100, 300, 400, 40}, WidgetKind::Slider{.on_change = [](float v) { return Msg(v); }}),
            record(3, {100, 400, 400, 60}, WidgetKind::TextEdit{}),
        };
        main.paint.scroll_regions = {{.rect = {0, 1000, 1080, 600}, .target = 7, .axis = ScrollAxis::Vertical}};
        settle();
    }
    // As after a paint: nothing due. Never configured, so a turn paints nothing.
    void settle() { data.surfaces.main.redraw = {.configured = false, .dirty = false, .full_repaint = false}; }
    SurfaceState& main() { return data.surfaces.main; }
    void pointer(std::vector<P> events) { pointer_dispatch(input, events); }
    // A down that names no surface is on the main surface.
    void touch(std::vector<T> events) {
        for (T& event : events)
            if (event.kind == T::Kind::Down && !event.surface) event.surface = main_wl();
        touch_dispatch(input, events);
    }
    wl_surface* main_wl() const { return data.surfaces.main.role.wl_surface(); }
    const Finger* finger(int32_t id) const {
        const auto it = seat.touch.fingers.find(id);
        return it == seat.touch.fingers.end() ? nullptr : &it->second;
    }
    // The finger that presses the main surface.
    std::optional<int32_t> pressing_finger() const {
        for (const auto& [id, finger] : seat.touch.fingers)
            if (finger.press) return id;
        return std::nullopt;
    }
};

// Surface-local positions: half the physical ones at scale 2.
P motion(double x, double y) { return {.kind = P::Kind::Motion, .x = x, .y = y}; }
P button(P::Kind kind, double x, double y, uint32_t code = kLeftButton) {
    return {.kind = kind, .x = x, .y = y, .serial = 5, .button = code};
}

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
    // Outside every region, or where nothing moves, a step changes nothing; nothing goes below 0.
    Fixture f;
    f.data.cache.view_dirty = f.data.cache.overlays_dirty = false;
    f.pointer({{.kind = P::Kind::Axis, .x = 10, .y = 10, .vertical = 3.0}});
    EXPECT_FALSE(f.data.cache.view_dirty || f.data.cache.overlays_dirty || f.main().redraw.dirty);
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

// The text edit holds "hello world", on a canvas to measure it.
struct HelloEdit {
    SurfaceState& main;

    explicit HelloEdit(SurfaceState& surface) : main(surface) {
        main.target.canvas = std::make_unique<Canvas>(Canvas::make_software(412, 100));
        std::get<WidgetKind::TextEdit>(main.paint.records[2].kind).text = "hello world";
    }
    // Surface-local x, half the physical, of a point `prefix` into the field's text.
    double x_after(std::string_view prefix) const {
        const Canvas& canvas = *main.target.canvas;
        return (120.0 + canvas.measure_text(prefix, single_line_font_size(canvas, std::nullopt))) / 2.0;
    }
    // Anchor and caret.
    std::pair<size_t, size_t> selection() const {
        return std::pair(main.input.edits.selection_anchors.at(3), main.input.edits.cursors.at(3));
    }
};
using Range = std::pair<size_t, size_t>;  // anchor, caret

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

T touch_down(int32_t id, double x, double y) { return {.kind = T::Kind::Down, .serial = 9, .id = id, .x = x, .y = y}; }
T touch_motion(int32_t id, double x, double y) { return {.kind = T::Kind::Motion, .id = id, .x = x, .y = y}; }
T touch_up(int32_t id) { return {.kind = T::Kind::Up, .id = id}; }

// Each device counts its own clicks, as in GTK: a tap where the pointer just clicked places the
// caret, and a second tap makes the double tap that selects the word.
TEST(TouchDispatch, ATapAfterAClickIsASingleOne) {
    Fixture f;
    const HelloEdit edit(f.main());
    const double x = edit.x_after("hello wo");
    f.pointer({motion(x, 215), button(P::Kind::Press, x, 215), button(P::Kind::Release, x, 215)});
    f.touch({touch_down(1, x, 215), touch_up(1)});
    EXPECT_EQ(edit.selection(), Range(8, 8));
    f.touch({touch_down(1, x, 215), touch_up(1)});
    EXPECT_EQ(edit.selection(), Range(6, 11));
}

TEST(TouchDispatch, SecondFingerOnlyMovesTouchPoints) {
    Fixture f;
    f.touch({touch_down(1, 300, 300)});
    const GestureState pressed = *f.finger(1)->press;
    f.touch({touch_down(2, 20, 20), touch_motion(2, 40, 60)});
    EXPECT_EQ(f.finger(2)->position, std::pair(80.0f, 120.0f));
    EXPECT_FALSE(f.finger(2)->press);
    EXPECT_EQ(f.finger(1)->press->press_point, pressed.press_point);
    EXPECT_EQ(f.pressing_finger(), 1);
    f.touch({touch_up(2)});
    EXPECT_FALSE(f.finger(2));
    EXPECT_EQ(f.pressing_finger(), 1);
    EXPECT_EQ(f.data.input.last_input.serial, 9u);

    // Lifting the first finger releases the press while another is down.
    f.touch({touch_down(3, 20, 20), touch_up(1)});
    EXPECT_EQ(f.pressing_finger(), std::nullopt);
    EXPECT_EQ(f.seat.touch.fingers.size(), 1u);
}

TEST(TouchDispatch, ReleaseIsAtTheFingersOwnPosition) {
    Fixture f;
    // A swipe up of 1300 of 1920 physical pixels; the pointer then moves back near the press
    // point before the finger lifts. Released where the pointer is, it would be cancelled.
    f.touch({touch_down(1, 500, 950), touch_motion(1, 500, 300)});
    f.pointer({motion(500, 940)});
    f.main().redraw.frame_pending = true;
    f.touch({touch_up(1)});
    EXPECT_FALSE(f.main().redraw.frame_pending) << "a swipe up is drawn without waiting for the frame callback";
}

TEST(TouchDispatch, CancelMidDragResetsWithoutRedrawing) {
    Fixture f;
    f.touch({touch_down(1, 300, 300), touch_down(2, 10, 10)});
    f.touch({touch_motion(1, 300, 200)});
    EXPECT_TRUE(f.finger(1)->press->vertical_moved);
    f.settle();
    f.touch({{.kind = T::Kind::Cancel}});
    EXPECT_TRUE(f.seat.touch.fingers.empty()) << "both fingers and the first one's press";
    EXPECT_FALSE(f.main().redraw.dirty);
    EXPECT_FALSE(reset_touch_state(f.input)) << "nothing left";
}

// A tap of the primary finger activates the button it lifts from; a second finger's tap, a
// cancel, or a finger slid off the button activates nothing.
TEST(TouchDispatch, OnlyTheFingerThatPressedActivatesOnItsRelease) {
    Fixture f;
    std::get<WidgetKind::Pressable>(f.main().paint.records[0].kind).on_press = [] { return Msg(1.0f); };
    f.touch({touch_down(1, 100, 60), touch_up(1)});  // physical (200, 120): the button
    EXPECT_EQ(f.data.pending_messages.size(), 1u);
    f.data.pending_messages.clear();

    f.touch({touch_down(1, 5, 5), touch_down(2, 100, 60), touch_up(2), touch_up(1)});
    EXPECT_TRUE(f.data.pending_messages.empty()) << "the second finger";
    f.touch({touch_down(1, 100, 60), {.kind = T::Kind::Cancel}});
    EXPECT_TRUE(f.data.pending_messages.empty()) << "a cancel";
    f.touch({touch_down(1, 100, 60), touch_motion(1, 100, 90), touch_motion(1, 100, 200), touch_up(1)});
    EXPECT_TRUE(f.data.pending_messages.empty()) << "slid off";

    // The pointer's click does the same, and the message reaches the application with the turn.
    f.pointer({motion(100, 60), button(P::Kind::Press, 100, 60), button(P::Kind::Release, 100, 60)});
    ASSERT_EQ(f.data.pending_messages.size(), 1u);
    finish_turn(f.data);
    EXPECT_EQ(f.app->received, std::vector<float>{1.0f});
}

// A finger is followed from its down on a surface of the toolkit's: one whose down was on a
// surface that went before it was read (the compositor names none), or never seen, reaches no
// surface.
TEST(TouchDispatch, AFingerWithoutADownOnAKnownSurfaceReachesNoSurface) {
    Fixture f;
    f.touch({touch_motion(42, 1, 1)});
    EXPECT_TRUE(f.seat.touch.fingers.empty());
    f.touch({touch_up(42)});
    std::get<WidgetKind::Pressable>(f.main().paint.records[0].kind).on_press = [] { return Msg(1.0f); };
    const std::vector<T> gone_surface = {touch_down(1, 100, 60), touch_up(1)};  // over the button
    touch_dispatch(f.input, gone_surface);
    EXPECT_FALSE(f.main().input.focus);
    EXPECT_TRUE(f.data.pending_messages.empty());
    EXPECT_TRUE(f.seat.touch.fingers.empty());
}

}  // namespace
}  // namespace tovik
