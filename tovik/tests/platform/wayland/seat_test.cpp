/*
 * Feeds pointer and touch events by hand to the two classes that gather them into frames, and
 * checks what is handed over and when. Calls add to a pending frame, and frame() passes it to a
 * callback as one batch. The tests copy each batch into a list, so the length of that list shows
 * when a delivery took place. Some deliveries do not wait for frame(): those of a pointer without
 * frame events, the last finger's lift and a cancel.
 */
#include "platform/wayland/seat.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tovik::platform {
namespace {

using Kind = PointerEvent::Kind;

// Keeps each delivery as its own vector. The span does not own its events, so they are copied
// during the call. The callback holds this object's address, so the recorder must outlive the
// frames it serves.
struct Recorder {
    std::vector<std::vector<PointerEvent>> frames;
    PointerFrames::Deliver deliver() {
        return [this](std::span<const PointerEvent> events) { frames.emplace_back(events.begin(), events.end()); };
    }
};

wl_surface* fake_surface(int& storage) { return reinterpret_cast<wl_surface*>(&storage); }

TEST(PointerFrames, OneFrameJoinsBothAxesAndKeepsItsSource) {
    Recorder recorder;
    PointerFrames frames(true, recorder.deliver());
    int storage = 0;
    frames.enter(7, fake_surface(storage), 10.0, 20.0);
    frames.motion(1, 12.5, 21.0);
    frames.axis(2, WL_POINTER_AXIS_VERTICAL_SCROLL, 15.0);
    frames.button(8, 3, 0x110, true);
    // Joins the vertical value already pending, although a button came in between: the axis event
    // keeps its earlier place, ahead of the press.
    frames.axis(2, WL_POINTER_AXIS_HORIZONTAL_SCROLL, -4.0);
    frames.axis_source(WL_POINTER_AXIS_SOURCE_FINGER);
    EXPECT_TRUE(recorder.frames.empty()) << "nothing is handed over before the frame event";
    frames.frame();

    ASSERT_EQ(recorder.frames.size(), 1u);
    const std::vector<PointerEvent>& events = recorder.frames[0];
    // Five events went in before the source; the two axis calls share one entry, which leaves
    // four.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, Kind::Enter);
    EXPECT_EQ(events[0].serial, 7u);
    EXPECT_EQ(events[1].kind, Kind::Motion);
    EXPECT_EQ(events[2].kind, Kind::Axis);
    EXPECT_EQ(events[2].vertical, 15.0);
    EXPECT_EQ(events[2].horizontal, -4.0);
    EXPECT_EQ(events[2].axis_source, WL_POINTER_AXIS_SOURCE_FINGER);
    // A button carries the last position and the entered surface.
    EXPECT_EQ(events[3].kind, Kind::Press);
    EXPECT_EQ(events[3].button, 0x110u);
    // The x comes from the motion to 12.5, not from the 10.0 of the enter.
    EXPECT_EQ(events[3].x, 12.5);
    EXPECT_EQ(events[3].surface, fake_surface(storage));

    // The next frame starts afresh: no source, no values left over.
    frames.axis(4, WL_POINTER_AXIS_VERTICAL_SCROLL, 1.0);
    frames.frame();
    ASSERT_EQ(recorder.frames.size(), 2u);
    ASSERT_EQ(recorder.frames[1].size(), 1u);
    EXPECT_EQ(recorder.frames[1][0].vertical, 1.0);
    EXPECT_EQ(recorder.frames[1][0].horizontal, 0.0);
    EXPECT_EQ(recorder.frames[1][0].axis_source, std::nullopt);
    frames.frame();
    EXPECT_EQ(recorder.frames.size(), 2u) << "an empty frame hands over nothing";
}

TEST(PointerFrames, WithoutFramesEveryEventGoesAtOnce) {
    Recorder recorder;
    // With false no frame() call is needed. The two axes are then not joined: each arrives alone,
    // with the other at 0.
    PointerFrames frames(false, recorder.deliver());
    frames.motion(1, 1.0, 2.0);
    frames.axis(2, WL_POINTER_AXIS_VERTICAL_SCROLL, 3.0);
    frames.axis(2, WL_POINTER_AXIS_HORIZONTAL_SCROLL, 5.0);
    ASSERT_EQ(recorder.frames.size(), 3u);
    EXPECT_EQ(recorder.frames[1][0].vertical, 3.0);
    EXPECT_EQ(recorder.frames[2][0].horizontal, 5.0);
    EXPECT_EQ(recorder.frames[2][0].vertical, 0.0);
}

TEST(TouchFrames, FramesTheLastLiftAndCancel) {
    std::vector<std::vector<TouchEvent>> delivered;
    TouchFrames frames([&](std::span<const TouchEvent> events) { delivered.emplace_back(events.begin(), events.end()); });
    using T = TouchEvent::Kind;
    frames.push({.kind = T::Down, .id = 1});
    frames.push({.kind = T::Down, .id = 2});
    frames.frame();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].size(), 2u);

    frames.push({.kind = T::Up, .id = 1});
    EXPECT_EQ(delivered.size(), 1u) << "a finger is still down";
    // Now no finger is down, so both lifts go out together, without a frame() call.
    frames.push({.kind = T::Up, .id = 2});
    ASSERT_EQ(delivered.size(), 2u) << "the last lift goes at once";
    EXPECT_EQ(delivered[1].size(), 2u);

    frames.push({.kind = T::Down, .id = 3});
    frames.push({.kind = T::Motion, .id = 3});
    // The pending Down and Motion are discarded and the cancel goes out alone, leaving nothing for
    // the frame() below to deliver.
    frames.push({.kind = T::Cancel});
    ASSERT_EQ(delivered.size(), 3u);
    ASSERT_EQ(delivered[2].size(), 1u) << "a cancel drops what was gathered";
    EXPECT_EQ(delivered[2][0].kind, T::Cancel);
    frames.frame();
    EXPECT_EQ(delivered.size(), 3u);
}

}  // namespace
}  // namespace tovik::platform
