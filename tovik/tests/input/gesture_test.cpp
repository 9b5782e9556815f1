/*
 * Plays presses, motions and releases into the gesture functions and checks the messages, outcomes
 * and scroll offsets they give. A Press owns what those functions share: begin_press fills the
 * gesture state, drag_step advances it with each motion, and finish_gesture turns it into outcomes
 * and ends it, so the calls have to come in that order. Widgets are found by index among the
 * records passed to each call. Time is an argument too, which lets the hold and timeout tests run
 * without waiting.
 */
#include "input/gesture.hpp"

#include <any>
#include <chrono>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

using namespace std::chrono_literals;
using Kind = GestureOutcome::Kind;
using platform::TimePoint;

// The distances in the tests are worked out from this size: half the width is 960, 0.6 of the
// height is 648, 0.15 of it is 162 and a quarter is 270. Another size would need new coordinates
// throughout.
const GestureConfig kConfig{.width = 1920, .height = 1080};
const TimePoint kNow{100s};

// Bounds and hit rectangle are the same, so it makes no difference to a test which of them a
// function reads.
WidgetRecord at(WidgetIndex index, Rect rect, WidgetKind kind = WidgetKind::Pressable{}) {
    return WidgetRecord{.kind = std::move(kind), .bounds = rect, .index = index, .hit_rect = rect};
}

// One press through its motions to its release, as the pointer would make it.
struct Press {
    std::vector<WidgetRecord> records{};
    std::vector<ScrollRegion> regions{};
    ScrollOffsets offsets{};
    GestureState gesture{};
    std::vector<Msg> messages{};

    // Returns the index of the record hit, or nothing on empty space. The press counts as the
    // pointer's; a test that wants a finger changes the flag afterwards.
    std::optional<WidgetIndex> down(float x, float y) {
        auto hit = begin_press(gesture, records, regions, x, y, kNow, messages);
        gesture.pointer_press = true;
        return hit;
    }
    DragOutcome move(float x, float y) { return drag_step(gesture, records, offsets, kConfig, x, y, messages); }
    // Keeps just the kinds, in order. Tests that need a message, a window action or the reached
    // flag call finish_gesture themselves.
    std::vector<Kind> up(float x, float y) {
        std::vector<Kind> kinds;
        for (const GestureOutcome& outcome : finish_gesture(gesture, records, kConfig, x, y)) kinds.push_back(outcome.kind);
        return kinds;
    }
    // A straight drag in steps of at most 4 pixels.
    void drag(float x0, float y0, float x1, float y1) {
        // The longer axis sets the number of steps: 40 pixels give 40 / 4 + 1 = 11 steps of about
        // 3.6. A distance of 0 still gives one step, so a tap sends a motion on the spot. Small
        // steps matter because one big jump would cross several thresholds at once. Each point is
        // worked out from the start, so rounding errors do not add up.
        const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)) / 4.0f) + 1;
        for (int i = 1; i <= steps; ++i)
            move(x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(steps),
                 y0 + (y1 - y0) * static_cast<float>(i) / static_cast<float>(steps));
    }
};

TEST(Gesture, ReleasesOnATallSurface) {
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        bool on_button;
        std::vector<Kind> outcomes;
    };
    // The thresholds themselves count as reached: 900 - 252 = 648 is a swipe up and 647 is not;
    // 262 - 100 = 162 is a pull down and 161 is not; 960 pixels sideways are enough in either
    // direction. The button has no callback here, so a tap on it gives no outcome.
    const Case cases[] = {
        {"tap on empty space", 500, 500, 500, 500, false, {Kind::Cancelled, Kind::TapOutside}},
        {"tap on a button", 50, 50, 50, 50, true, {}},
        {"swipe up of 0.6 of the height", 500, 900, 500, 252, false, {Kind::SwipeUp}},
        {"swipe up just short", 500, 900, 500, 253, false, {Kind::Cancelled}},
        {"pull down of 0.15 of the height", 500, 100, 500, 262, false, {Kind::PullDown}},
        {"pull down just short", 500, 100, 500, 261, false, {Kind::Cancelled}},
        {"swipe left of half the width", 1500, 500, 540, 505, false, {Kind::SwipeLeft}},
        {"swipe right of half the width", 100, 500, 1060, 490, false, {Kind::SwipeRight}},
        // Short of half the width on empty space: the same release is then classified vertically.
        {"horizontal swipe cut short", 800, 500, 1000, 500, false, {Kind::HorizontalCancelled, Kind::Cancelled}},
        {"horizontal swipe cut short on a button", 50, 50, 250, 50, true, {Kind::HorizontalCancelled}},
    };
    for (const Case& c : cases) {
        Press p{.records = {at(1, {0, 0, 100, 100})}};
        const float x0 = c.x0, y0 = c.y0;
        EXPECT_EQ(p.down(x0, y0).has_value(), c.on_button) << c.name;
        p.drag(x0, y0, c.x1, c.y1);
        EXPECT_EQ(p.up(c.x1, c.y1), c.outcomes) << c.name;
        // Whatever the outcome, the release clears the press, so the next one starts from a clean
        // state.
        EXPECT_FALSE(p.gesture.pressed) << c.name;
        EXPECT_FALSE(p.gesture.press_point) << c.name;
    }
}

// The release rule: a release over the record that was pressed activates it, once; a release
// elsewhere, or a press that became a swipe or a scroll on the way, activates nothing.
TEST(Gesture, ReleaseOverThePressedRecordActivates) {
    struct Step {
        float x, y;
    };
    struct Case {
        const char* name;
        std::vector<Step> path;  // press at the first point, release at the last
        bool in_scroll_region;
        std::vector<Kind> outcomes;
    };
    // A button at 0..100 × 0..100 and a check box at 200..300 × 0..100.
    const Case cases[] = {
        {"click on the button", {{50, 50}, {50, 50}}, false, {Kind::Message}},
        {"a wobble inside the dead zone", {{50, 50}, {56, 54}, {52, 50}}, false, {Kind::Message}},
        {"released on empty space", {{50, 50}, {150, 50}}, false, {Kind::HorizontalCancelled}},
        {"released on the other widget", {{50, 50}, {250, 50}}, false, {Kind::HorizontalCancelled}},
        {"a vertical drag back onto the button", {{50, 50}, {50, 90}, {50, 40}}, false, {Kind::Cancelled}},
        {"a sideways drag back onto the button", {{50, 50}, {90, 50}, {40, 50}}, false, {Kind::HorizontalCancelled}},
        {"click in a scroll region", {{50, 50}, {50, 50}}, true, {Kind::Message}},
        {"a scroll drag", {{50, 50}, {50, 70}}, true, {Kind::PullReleased}},
        // Out of the dead zone across the region's axis: no step scrolled 8 pixels, but it is a drag.
        {"a drag out of the dead zone", {{50, 50}, {59, 50}}, true, {}},
        {"released on nothing in a scroll region", {{50, 50}, {150, 50}}, true, {}},
    };
    for (const Case& c : cases) {
        // Counts calls of the callback itself, not just outcomes: a release that is rejected must
        // not run on_press at all, since the application may do work in it.
        int presses = 0;
        Press p{.records = {at(1, {0, 0, 100, 100}, WidgetKind::Pressable{.on_press = [&] { ++presses; return Msg(7); }}),
                            at(2, {200, 0, 100, 100}, WidgetKind::Checkbox{.on_toggle = [](bool on) { return Msg(on); }})}};
        // The region covers the whole surface and no offset is set, so the content stands at its
        // top. Dragging 20 pixels down therefore cannot scroll and becomes overscroll, which is
        // why the scroll drag ends in PullReleased.
        if (c.in_scroll_region) p.regions = {{.rect = {0, 0, 1920, 1080}, .target = 9, .axis = ScrollAxis::Vertical}};
        p.down(c.path.front().x, c.path.front().y);
        // Moves along the path leg by leg, so the motions on the way count. Looking at the end
        // points alone could not tell a drag that comes back onto the button from a click.
        for (size_t k = 1; k < c.path.size(); ++k) p.drag(c.path[k - 1].x, c.path[k - 1].y, c.path[k].x, c.path[k].y);
        EXPECT_EQ(p.up(c.path.back().x, c.path.back().y), c.outcomes) << c.name;
        EXPECT_EQ(presses, c.outcomes == std::vector<Kind>{Kind::Message} ? 1 : 0) << c.name;
    }
}

// What one release over each kind of record gives.
TEST(Gesture, ActivationOfEachKind) {
    // Presses and releases at the same point without a motion in between, so that what comes out
    // depends on the kind of record alone.
    const auto release_on = [](WidgetKind kind) {
        Press p{.records = {at(1, {0, 0, 100, 100}, std::move(kind))}};
        p.down(50, 50);
        return finish_gesture(p.gesture, p.records, kConfig, 50, 50);
    };
    // Expects exactly one message. Otherwise it returns a string, on which the any_cast to the
    // expected type throws and fails the test, instead of reading from an empty list.
    const auto message = [&](WidgetKind kind) -> std::any {
        auto outcomes = release_on(std::move(kind));
        if (outcomes.size() != 1 || outcomes[0].kind != Kind::Message) return std::string("no message");
        return outcomes[0].message;
    };
    // The callback receives the state to change to: a switch that is off gets true, and the
    // checked box below gets false.
    EXPECT_EQ(std::any_cast<bool>(message(WidgetKind::Switch{.on = 0, .on_toggle = [](bool on) { return Msg(on); }})), true)
        << "the new state";
    EXPECT_EQ(std::any_cast<bool>(message(WidgetKind::Checkbox{.on = 1, .on_toggle = [](bool on) { return Msg(on); }})),
              false);
    EXPECT_EQ(std::any_cast<int>(message(WidgetKind::Radio{.on = 1, .on_select = [] { return Msg(3); }})), 3);
    EXPECT_EQ(std::any_cast<int>(message(WidgetKind::ListItem{.on_press = [] { return Msg(4); }})), 4);
    EXPECT_EQ(std::any_cast<int>(message(WidgetKind::Link{.on_press = [] { return Msg(5); }})), 5);
    EXPECT_EQ(std::any_cast<int>(message(WidgetKind::WindowControl{.on_press = [] { return Msg(6); }})), 6);

    // A window control without a callback acts on the window itself.
    auto own = release_on(WidgetKind::WindowControl{.action = WindowControlKind::Maximize});
    // Without a callback there is no message to carry the request, so the outcome names the action
    // and its receiver has to carry it out.
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].kind, Kind::WindowAction);
    EXPECT_EQ(own[0].window_action, WindowControlKind::Maximize);

    // No callback, an empty message, or a kind without activation: nothing.
    EXPECT_TRUE(release_on(WidgetKind::Pressable{}).empty());
    EXPECT_TRUE(release_on(WidgetKind::Switch{}).empty());
    // The callback does run here; what is dropped is the empty Msg it returns.
    EXPECT_TRUE(release_on(WidgetKind::Pressable{.on_press = [] { return Msg(); }}).empty());
    EXPECT_TRUE(release_on(WidgetKind::TextEdit{}).empty());
    EXPECT_TRUE(release_on(WidgetKind::Plain{}).empty());
}

TEST(Gesture, AxisLockDecidesPastEightPixels) {
    Press p;
    p.down(500, 500);
    // Exactly 8 pixels is still undecided; the ninth decides.
    DragOutcome still = p.move(508, 500);
    EXPECT_EQ(p.gesture.axis_lock, AxisLock::Undecided);
    EXPECT_EQ(still.pull_down, 0.0f) << "undecided: a pull of nothing";
    // 9 across against 3 down locks the axis horizontally. Progress is measured against half the
    // width, 960, so 1.0 is the distance that completes a swipe.
    DragOutcome sideways = p.move(509, 503);
    EXPECT_EQ(p.gesture.axis_lock, AxisLock::Horizontal);
    ASSERT_TRUE(sideways.horizontal);
    EXPECT_FLOAT_EQ(*sideways.horizontal, 9.0f / 960.0f);
    EXPECT_FALSE(sideways.swipe_up);
    // 400 pixels up from the start is far more than the sideways 9, yet the lock holds until the
    // release.
    DragOutcome up = p.move(509, 100);
    EXPECT_FALSE(up.swipe_up) << "a horizontal lock gives no vertical progress";
    EXPECT_FALSE(p.gesture.vertical_moved);
    // Short sideways on empty space: the release is then classified vertically too.
    EXPECT_EQ(p.up(509, 100), (std::vector<Kind>{Kind::HorizontalCancelled, Kind::Cancelled}));
}

TEST(Gesture, SliderFollowsThePressAndCommitsOnRelease) {
    std::vector<float> changes, commits;
    WidgetKind::Slider slider{
        .on_change = [&](float v) { changes.push_back(v); return Msg(v); },
        .on_commit = [&](float v) { commits.push_back(v); return Msg(); },  // no message
        .knob = 20.0f};
    Press p{.records = {at(3, {100, 0, 220, 40}, slider)}};
    // The press itself already sends the first change, so one press and two motions make three.
    // The knob's centre travels 200 of the 220 pixels, from 110 to 310: 160 gives 50 / 200 = 0.25,
    // and 1000 is clamped to 1.
    ASSERT_EQ(p.down(160, 20), 3u);
    EXPECT_EQ(p.move(210, 20).kind, DragOutcome::Kind::Slider);
    EXPECT_EQ(p.move(1000, 20).kind, DragOutcome::Kind::Slider);
    EXPECT_EQ(changes, (std::vector<float>{0.25f, 0.5f, 1.0f})) << "(x - (100 + 10)) / 200, clamped";
    EXPECT_EQ(p.messages.size(), 3u);
    EXPECT_EQ(std::any_cast<float>(p.messages[1]), 0.5f);
    // The value comes from the release point, not from the last motion: x 0 is clamped to 0
    // although the slider stood at 1. The commit callback runs once even though its empty message
    // leaves no outcome.
    EXPECT_TRUE(p.up(0, 20).empty()) << "a commit without a message adds nothing";
    EXPECT_EQ(commits, (std::vector<float>{0.0f}));
    EXPECT_FALSE(p.gesture.slider);

    // A vertical slider measures from the top; a record gone since the press does nothing.
    Press v{.records = {at(4, {0, 100, 20, 200}, WidgetKind::Slider{.on_commit = [](float x) { return Msg(x); },
                                                                      .vertical = true})}};
    v.down(10, 150);
    // y 200 is the middle of the track from 100 to 300, hence 0.5.
    auto outcomes = finish_gesture(v.gesture, v.records, kConfig, 10, 200);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::Message);
    EXPECT_EQ(std::any_cast<float>(outcomes[0].message), 0.5f);
    v.down(10, 150);
    // The records may be rebuilt while a press is under way. The gesture then no longer finds its
    // slider, so both the motion and the release have to come to nothing.
    v.records.clear();
    EXPECT_EQ(v.move(10, 200).kind, DragOutcome::Kind::Nothing);
    EXPECT_TRUE(v.up(10, 200).empty());
}

TEST(Gesture, ScrollDragDeadZoneOverscrollAndPull) {
    Press p{.regions = {{.rect = {0, 0, 1920, 1080}, .target = 9, .axis = ScrollAxis::Vertical}}};
    p.offsets[9] = {0, 40};
    p.down(500, 500);
    // 7 pixels down do not scroll yet, but they are not lost: the next step scrolls by the full 20
    // pixels since the press, from 40 to 20.
    EXPECT_EQ(p.move(505, 507).kind, DragOutcome::Kind::Nothing) << "inside the dead zone";
    EXPECT_EQ(p.offsets[9], std::pair(0.0f, 40.0f));
    EXPECT_EQ(p.move(505, 520).kind, DragOutcome::Kind::Scrolled);  // 20 down: content follows
    EXPECT_EQ(p.offsets[9], std::pair(0.0f, 20.0f));
    DragOutcome pull = p.move(505, 600);  // 80 more: 20 scrolls, 60 goes to overscroll
    EXPECT_EQ(pull.kind, DragOutcome::Kind::Pull);
    EXPECT_FLOAT_EQ(pull.progress, 60.0f / 1080.0f);
    EXPECT_EQ(p.offsets[9].second, 0.0f);
    p.move(505, 560);  // back up 40: uses the overscroll first
    EXPECT_EQ(p.gesture.overscroll, 20.0f);
    EXPECT_EQ(p.offsets[9].second, 0.0f);
    p.move(505, 530);  // 30 more up: 20 from overscroll, then 10 of scrolling
    EXPECT_EQ(p.offsets[9].second, 10.0f);
    EXPECT_EQ(p.up(505, 530), std::vector<Kind>{}) << "no overscroll left: nothing to release";

    // A pull of a quarter of the height is reached.
    Press q{.regions = p.regions};
    // No offset is set, so the content is at its top and the whole drag of 271 pixels turns into
    // overscroll, just over the 270 that a quarter of 1080 asks for.
    q.down(500, 100);
    q.drag(500, 100, 500, 100 + 270 + 1);
    auto outcomes = finish_gesture(q.gesture, q.records, kConfig, 500, 371);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::PullReleased);
    EXPECT_TRUE(outcomes[0].reached);
}

TEST(Gesture, DragPicksTheFirstRegionThatSuitsItsDirection) {
    // Regions are listed innermost first. The press takes the vertical one, but 20 pixels left
    // against 2 down suit the horizontal one, so the drag changes over to it. Moving left scrolls
    // forward: 100 + 20 = 120.
    Press p{.regions = {{.rect = {0, 0, 500, 500}, .target = 2, .axis = ScrollAxis::Vertical},
                        {.rect = {0, 0, 1000, 1000}, .target = 1, .axis = ScrollAxis::Horizontal}}};
    p.offsets[1] = {100, 0};
    p.down(100, 100);
    EXPECT_EQ(p.gesture.drag_target, 2u) << "the innermost at the press";
    p.move(80, 102);
    EXPECT_EQ(p.gesture.drag_target, 1u);
    EXPECT_EQ(p.gesture.drag_axis, ScrollAxis::Horizontal);
    EXPECT_EQ(p.offsets[1].first, 120.0f);
}

TEST(Gesture, HoldFiresOnceAndNeverAfterRelease) {
    Press p{.records = {at(5, {0, 0, 300, 40}, WidgetKind::TextEdit{})}};
    p.down(10, 10);
    // The limit is inclusive: 499 ms is too early and 500 ms fires. Taking the hold also removes
    // its deadline, otherwise a loop waiting for it would wake up again at once.
    EXPECT_EQ(hold_deadline(p.gesture), kNow + 500ms);
    EXPECT_FALSE(take_expired_hold(p.gesture, kNow + 499ms));
    std::optional<Hold> hold = take_expired_hold(p.gesture, kNow + 500ms);
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->widget, 5u);
    EXPECT_EQ(hold->point, Point(10, 10));
    EXPECT_FALSE(take_expired_hold(p.gesture, kNow + 900ms)) << "once per press";
    EXPECT_FALSE(hold_deadline(p.gesture));

    p.down(10, 10);
    p.up(10, 10);
    EXPECT_FALSE(take_expired_hold(p.gesture, kNow + 1s)) << "the release ends the hold";

    // A finger or the pointer moving more than 6 pixels cancels it: a drag selects, it does not
    // open the menu.
    for (bool pointer : {false, true}) {
        p.down(10, 10);
        // Overrides the flag that down() has set, so the same motions are tried as a finger and as
        // the pointer.
        p.gesture.pointer_press = pointer;
        p.move(16, 10);
        EXPECT_TRUE(hold_deadline(p.gesture)) << "6 pixels keep it";
        p.move(16.1f, 10);
        EXPECT_FALSE(hold_deadline(p.gesture)) << (pointer ? "pointer" : "finger");
    }
}

TEST(WaitTimeout, NearestDeadlineSaturatingAtZero) {
    // No deadline at all means nothing to wait for, which must stay distinct from zero, the answer
    // for a deadline that has passed.
    EXPECT_EQ(wait_timeout({}, kNow), std::nullopt);
    const TimePoint hold_started = kNow - 200ms;
    // A hold begun 200 ms ago with a delay of 500 ms is due in 300 ms, ahead of the 600 ms one. In
    // the second set the deadline 5 ms ago is the nearest, and its negative rest becomes 0.
    const TimePoint deadlines[] = {hold_started + kHoldDelay, kNow + 600ms};
    EXPECT_EQ(wait_timeout(deadlines, kNow), std::chrono::nanoseconds(300ms));
    const TimePoint passed[] = {kNow + 1s, kNow - 5ms};
    EXPECT_EQ(wait_timeout(passed, kNow), std::chrono::nanoseconds::zero());
}

}  // namespace
}  // namespace tovik
