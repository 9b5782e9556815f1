// One seat's touch through the dispatch functions on a main surface (support/routed_surface.hpp):
// the finger that presses and the others, its release point, a cancel, and which finger
// activates.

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
