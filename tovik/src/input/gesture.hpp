#pragma once
// A press on a surface, of a pointer's left button or of the first finger of a touch down on the
// surface, each device holding its own, and the recogniser both share: the press itself, the
// drag step that follows the pointer or finger (slider values, scroll drags with their dead zone
// and overscroll pull, swipe and pull progress under an axis lock), the release's
// classification, and the press-and-hold of text edits.
// Everything works on the records and scroll regions of the surface's last paint, in physical
// pixels; a slider callback's message is handed back for the application.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/reactor.hpp"
#include "widget/activation.hpp"
#include "widget/msg.hpp"
#include "widget/record.hpp"

namespace tovik {

using Point = std::pair<float, float>;
using ScrollOffsets = std::unordered_map<WidgetIndex, std::pair<float, float>>;

inline constexpr auto kHoldDelay = std::chrono::milliseconds(500);

enum class AxisLock : uint8_t { Vertical, Horizontal, Undecided };

struct DragRegion {
    uint64_t target = 0;
    ScrollAxis axis = ScrollAxis::Vertical;
    bool operator==(const DragRegion&) const = default;
};

struct GestureState {
    std::optional<WidgetIndex> pressed{};      // topmost record hit by the press
    std::optional<WidgetIndex> slider{};       // the pressed slider, whose value follows the press
    std::optional<WidgetIndex> hold_target{};  // the pressed text edit, for the press-and-hold
    std::vector<DragRegion> drag_regions{};    // the scroll regions under the press, innermost first
    std::optional<platform::TimePoint> hold_start{};
    uint64_t drag_target = 0;                    // the region a scroll drag moves
    std::optional<ScrollAxis> drag_axis{};       // none: no region under the press
    std::optional<Point> press_point{};          // moved along by scroll drags
    std::optional<Point> hold_point{};
    float overscroll = 0.0f;     // vertical drag beyond the start of the region
    bool drag_started = false;   // the scroll drag left its dead zone
    bool scroll_moved = false;   // the scroll drag moved more than 8 pixels in one step
    bool horizontal_moved = false;
    bool vertical_moved = false;
    bool pointer_press = false;  // from the pointer, not a finger
    AxisLock axis_lock = AxisLock::Undecided;
};

// The thresholds of a surface of physical size width × height.
struct GestureConfig {
    float swipe_up_fraction = 0.6f;
    float pull_down_fraction = 0.15f;
    float pull_zone_fraction = 1.0f;
    float swipe_horizontal_fraction = 0.5f;
    float release_fraction = 0.25f;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct DragOutcome {
    enum class Kind : uint8_t { Nothing, Progress, Slider, Scrolled, Pull };
    Kind kind = Kind::Nothing;
    std::optional<float> swipe_up{}, pull_down{}, horizontal{};  // Progress
    float progress = 0.0f;                                       // Pull
};

struct GestureOutcome {
    enum class Kind : uint8_t {
        SwipeLeft = 1,
        SwipeRight,
        SwipeUp,
        PullDown,
        PullReleased,
        HorizontalCancelled,
        Cancelled,
        Message,
        TapOutside,
        WindowAction,
    };
    Kind kind = Kind::Cancelled;
    bool reached = false;  // PullReleased
    Msg message{};         // Message
    WindowControlKind window_action = WindowControlKind::Minimize;  // WindowAction
};

// The remembered single click of the double-click detector, shared by every surface, widget and
// device.
struct LastClick {
    std::optional<platform::TimePoint> time{};
    std::optional<std::pair<float, float>> position{};
};

// True when a click at (x, y) at `now` completes a double click: at most 400 whole milliseconds
// and 6 pixels after the remembered one, which is then forgotten; otherwise this click is
// remembered.
bool register_click(LastClick& last, platform::TimePoint now, float x, float y);

// The value of a slider record under (x, y), 0 to 1.
float slider_value(const WidgetRecord& record, float x, float y);

// Starts a press at (x, y) at `now`; gives the topmost record hit. A slider's change message
// goes to `messages`.
std::optional<WidgetIndex> begin_press(GestureState& gesture, std::span<const WidgetRecord> records,
                                       std::span<const ScrollRegion> regions, float x, float y,
                                       platform::TimePoint now, std::vector<Msg>& messages);

// One movement of the press to (x, y).
DragOutcome drag_step(GestureState& gesture, std::span<const WidgetRecord> records, ScrollOffsets& offsets,
                      const GestureConfig& config, float x, float y, std::vector<Msg>& messages);

// The release at (x, y): what the press amounted to, in order. A release over the record that was
// pressed activates it, unless the press became a drag, a swipe or a scroll on the way.
std::vector<GestureOutcome> finish_gesture(GestureState& gesture, std::span<const WidgetRecord> records,
                                           const GestureConfig& config, float x, float y);

// A text edit's hold that fired: the widget and where.
struct Hold {
    WidgetIndex widget = 0;
    Point point{};
};

// The press-and-hold's deadline, while one runs.
std::optional<platform::TimePoint> hold_deadline(const GestureState& gesture);

// Ends a hold that is at least 500 ms old at `now`, giving it when it names a widget.
std::optional<Hold> take_expired_hold(GestureState& gesture, platform::TimePoint now);

// How long the loop may wait for the nearest deadline: the shortest remaining time, at least 0;
// none without deadlines.
std::optional<std::chrono::nanoseconds> wait_timeout(std::span<const platform::TimePoint> deadlines,
                                                     platform::TimePoint now);

}  // namespace tovik
