/*
 * Turns the points of one press into slider messages, scroll offsets, swipe and pull progress, and
 * a final classification. begin_press fills a GestureState, each movement goes through drag_step,
 * and finish_gesture consumes the state, so the calls must come in that order. What lies under the
 * press picks the path: a slider takes the movement first, then a scroll region, and without
 * either it counts towards a swipe or pull. Flags set on the way tell the release whether it may
 * still activate the pressed widget. The hold functions share that state, while register_click and
 * wait_timeout stand apart from it.
 */
#include "input/gesture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tovik {
namespace {

constexpr float kDeadZone = 8.0f;
// Smaller than the dead zone: a press that wanders 7 pixels loses its hold but can still end as a
// tap.
constexpr float kHoldSlop = 6.0f;

bool suits(ScrollAxis axis, bool horizontal) {
    return axis == ScrollAxis::Both || axis == (horizontal ? ScrollAxis::Horizontal : ScrollAxis::Vertical);
}

// A slider's callback message for its value at (x, y), when the record still is a slider with
// that callback.
void slider_message(const WidgetRecord* record, float x, float y, ValueCallback WidgetKind::Slider::*callback,
                    std::vector<Msg>& messages) {
    // Lookups by index hand over null for a record that is gone, so this test must come before the
    // kind is read.
    if (!record) return;
    const auto* slider = std::get_if<WidgetKind::Slider>(&record->kind);
    if (!slider || !(slider->*callback)) return;
    Msg message = (slider->*callback)(slider_value(*record, x, y));
    // A callback may return an empty message, which is dropped here.
    if (message.has_value()) messages.push_back(std::move(message));
}

std::vector<GestureOutcome> as_outcomes(std::vector<Msg> messages) {
    std::vector<GestureOutcome> outcomes;
    for (Msg& message : messages)
        outcomes.push_back({.kind = GestureOutcome::Kind::Message, .message = std::move(message)});
    return outcomes;
}

// An Activation that is not a Msg is read as a WindowControlKind; a third alternative would make
// std::get throw.
void activation_outcome(const WidgetRecord& record, std::vector<GestureOutcome>& outcomes) {
    std::optional<Activation> activation = activate(record);
    if (!activation) return;
    if (Msg* message = std::get_if<Msg>(&*activation))
        outcomes.push_back({.kind = GestureOutcome::Kind::Message, .message = std::move(*message)});
    else
        outcomes.push_back({.kind = GestureOutcome::Kind::WindowAction, .window_action = std::get<WindowControlKind>(*activation)});
}

// Progress is measured from the fixed press point, so it shrinks again when the finger goes back.
// With height 800 and a swipe_up_fraction of 0.6, 240 pixels up give 240 / 480 = 0.5. Values may
// exceed 1.
DragOutcome swipe_progress(GestureState& g, const GestureConfig& config, float x, float y) {
    if (!g.press_point) return {};
    const auto [px, py] = *g.press_point;
    const float up = py - y, dx = x - px;
    // The first movement beyond 8 pixels on either axis settles the lock for the rest of the
    // press; equal distances lock vertically.
    if (g.axis_lock == AxisLock::Undecided && std::fmax(std::fabs(dx), std::fabs(up)) > kDeadZone)
        g.axis_lock = std::fabs(up) < std::fabs(dx) ? AxisLock::Horizontal : AxisLock::Vertical;
    const auto width = static_cast<float>(config.width), height = static_cast<float>(config.height);
    DragOutcome outcome{.kind = DragOutcome::Kind::Progress};
    // An undecided lock still reports vertical progress, so feedback starts inside the dead zone,
    // whereas horizontal progress waits for the lock.
    if (config.height > 0 && g.axis_lock != AxisLock::Horizontal) {
        if (up > 0.0f) {
            outcome.swipe_up = std::max(up / (height * config.swipe_up_fraction), 0.0f);
            // Beyond the dead zone the press no longer counts as a tap, and finish_gesture will
            // not activate the widget.
            if (up > kDeadZone) g.vertical_moved = true;
        } else if (py <= height * config.pull_zone_fraction) {
            outcome.pull_down = std::max(-up / (height * config.pull_down_fraction), 0.0f);
            if (std::fabs(up) > kDeadZone) g.vertical_moved = true;
        }
    }
    if (g.axis_lock == AxisLock::Horizontal && config.width > 0) {
        const float span = width * config.swipe_horizontal_fraction;
        outcome.horizontal = span > 0.0f ? dx / span : 0.0f;
        g.horizontal_moved = true;
    }
    if (!outcome.swipe_up && !outcome.pull_down && !outcome.horizontal) return {};
    return outcome;
}

// Moves the offset by the step since the last call, against the finger's direction. Needs
// g.drag_axis set, which drag_step checks before calling.
DragOutcome scroll_drag(GestureState& g, ScrollOffsets& offsets, const GestureConfig& config, float x, float y) {
    if (!g.press_point) return {};
    const float dx = x - g.press_point->first, dy = y - g.press_point->second;
    if (!g.drag_started) {
        // The press point stays put inside the dead zone, so the step that leaves it scrolls by
        // the whole distance so far.
        if (std::fabs(dx) <= kDeadZone && std::fabs(dy) <= kDeadZone) return {};
        const bool horizontal = std::fabs(dx) > std::fabs(dy);
        // Takes the innermost region that scrolls in the drag's main direction. When none does,
        // the target and axis begin_press chose stay, which is the innermost region. The choice is
        // made once and holds until the release.
        auto suitable = std::ranges::find_if(g.drag_regions, [&](const DragRegion& r) { return suits(r.axis, horizontal); });
        if (suitable != g.drag_regions.end()) {
            g.drag_target = suitable->target;
            g.drag_axis = suitable->axis;
        }
        g.drag_started = true;
    }
    const ScrollAxis axis = *g.drag_axis;
    auto& [ox, oy] = offsets.try_emplace(static_cast<WidgetIndex>(g.drag_target), 0.0f, 0.0f).first->second;
    if (axis != ScrollAxis::Vertical) ox = std::max(ox - dx, 0.0f);
    if (axis != ScrollAxis::Horizontal) {
        // Dragging down uses up the offset first and turns the rest into overscroll; dragging up
        // pays the overscroll back before it scrolls. With an offset of 30, a step of 50 down
        // leaves offset 0 and overscroll 20, and a step of 25 up then leaves overscroll 0 and
        // offset 5.
        if (dy >= 0.0f) {
            const float take = std::min(oy, dy);
            oy -= take;
            g.overscroll += dy - take;
        } else {
            const float take = std::min(g.overscroll, -dy);
            g.overscroll -= take;
            oy += -dy - take;
        }
    }
    const float moved = axis == ScrollAxis::Horizontal ? std::fabs(dx)
                        : axis == ScrollAxis::Vertical ? std::fabs(dy)
                                                       : std::hypot(dx, dy);
    if (moved > kDeadZone) g.scroll_moved = true;
    // Moving the press point along makes the next call see only its own step. For the same reason
    // the test against the dead zone above judges a single step, not the whole drag.
    g.press_point = Point(x, y);
    if (axis != ScrollAxis::Horizontal && g.overscroll > 0.0f && g.scroll_moved)
        return {.kind = DragOutcome::Kind::Pull,
                .progress = config.height > 0 ? g.overscroll / static_cast<float>(config.height) : 0.0f};
    return {.kind = DragOutcome::Kind::Scrolled};
}

}  // namespace

// A horizontal slider's value follows the knob's centre, which travels the width less one knob.
// With x 10, width 110 and knob 10, a press at 65 gives (65 - 15) / 100 = 0.5. A vertical one runs
// from 1 at the top to 0 at the bottom and leaves the knob out. The lower bound of 1 on the
// divisor keeps tiny rectangles from dividing by zero.
float slider_value(const WidgetRecord& record, float x, float y) {
    const Rect r = record.hit_rect;
    const auto* slider = std::get_if<WidgetKind::Slider>(&record.kind);
    const float knob = slider ? slider->knob : 0.0f;
    const float value = slider && slider->vertical ? 1.0f - (y - r.y) / std::max(r.height, 1.0f)
                                                   : (x - (r.x + knob / 2.0f)) / std::max(r.width - knob, 1.0f);
    return std::clamp(value, 0.0f, 1.0f);
}

bool register_click(LastClick& last, platform::TimePoint now, float x, float y) {
    if (last.time && last.position) {
        // A time earlier than the remembered one counts as no time elapsed.
        const auto elapsed = std::max(now - *last.time, platform::Clock::duration::zero());
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        const float distance = std::hypot(x - last.position->first, y - last.position->second);
        if (millis <= 400 && distance <= 6.0f) {
            // Forgetting the pair makes a third quick click start a new count instead of
            // completing another double click.
            last = {};
            return true;
        }
    }
    last = {now, std::pair(x, y)};
    return false;
}

std::optional<WidgetIndex> begin_press(GestureState& g, std::span<const WidgetRecord> records,
                                       std::span<const ScrollRegion> regions, float x, float y,
                                       platform::TimePoint now, std::vector<Msg>& messages) {
    const WidgetRecord* hit = record_at(records, x, y);
    g.press_point = Point(x, y);
    // Keeps each region under the point in the order given, innermost first, because the direction
    // that chooses between them is known only once the drag leaves its dead zone.
    g.drag_regions.clear();
    for (const ScrollRegion& region : regions)
        if (contains(region.rect, x, y)) g.drag_regions.push_back({region.target, region.axis});
    g.drag_target = g.drag_regions.empty() ? 0 : g.drag_regions.front().target;
    g.drag_axis = g.drag_regions.empty() ? std::nullopt : std::optional(g.drag_regions.front().axis);
    g.overscroll = 0.0f;
    g.drag_started = g.scroll_moved = g.horizontal_moved = g.vertical_moved = g.pointer_press = false;
    g.axis_lock = AxisLock::Undecided;
    g.pressed = hit ? std::optional(hit->index) : std::nullopt;

    const bool edit = hit && std::holds_alternative<WidgetKind::TextEdit>(hit->kind);
    // Only a text edit starts a hold; any other press clears what an earlier one left.
    g.hold_start = edit ? std::optional(now) : std::nullopt;
    g.hold_target = edit ? g.pressed : std::nullopt;
    g.hold_point = edit ? g.press_point : std::nullopt;

    const bool slider = hit && std::holds_alternative<WidgetKind::Slider>(hit->kind);
    g.slider = slider ? g.pressed : std::nullopt;
    // The value jumps to the pressed point at once, before any movement.
    if (slider) slider_message(hit, x, y, &WidgetKind::Slider::on_change, messages);
    return g.pressed;
}

DragOutcome drag_step(GestureState& g, std::span<const WidgetRecord> records, ScrollOffsets& offsets,
                      const GestureConfig& config, float x, float y, std::vector<Msg>& messages) {
    // A press that moves is a drag (a selection, for a pointer), not a hold: the context menu
    // must not open under it and take the next click.
    if (g.hold_point && std::hypot(x - g.hold_point->first, y - g.hold_point->second) > kHoldSlop) {
        g.hold_start.reset();
        g.hold_point.reset();
        g.hold_target.reset();
    }
    if (g.slider) {
        const WidgetRecord* record = record_by_index(records, *g.slider);
        // The slider may have left the records since the press; the movement is then swallowed
        // rather than passed on as a scroll or swipe.
        if (!record) return {};
        slider_message(record, x, y, &WidgetKind::Slider::on_change, messages);
        return {.kind = DragOutcome::Kind::Slider};
    }
    if (!g.drag_axis) return swipe_progress(g, config, x, y);
    return scroll_drag(g, offsets, config, x, y);
}

// Tests in order a slider commit, a scroll, a horizontal swipe, a vertical swipe or pull, and last
// a tap. The flags are taken out of the state first, so no early return leaves them for the next
// press.
std::vector<GestureOutcome> finish_gesture(GestureState& g, std::span<const WidgetRecord> records,
                                           const GestureConfig& config, float x, float y) {
    using Kind = GestureOutcome::Kind;
    const std::optional<WidgetIndex> pressed = std::exchange(g.pressed, std::nullopt);
    const std::optional<WidgetIndex> slider = std::exchange(g.slider, std::nullopt);
    const bool horizontal_moved = std::exchange(g.horizontal_moved, false);
    const bool vertical_moved = std::exchange(g.vertical_moved, false);
    g.pointer_press = false;
    g.hold_start.reset();
    g.hold_point.reset();
    g.hold_target.reset();
    const auto width = static_cast<float>(config.width), height = static_cast<float>(config.height);

    if (slider) {
        g.scroll_moved = false;
        g.press_point.reset();
        std::vector<Msg> messages;
        slider_message(record_by_index(records, *slider), x, y, &WidgetKind::Slider::on_commit, messages);
        return as_outcomes(std::move(messages));
    }

    const bool scroll_drag = std::exchange(g.drag_axis, std::nullopt).has_value();
    // A drag that never moved more than 8 pixels in one step goes on to the tests below, where
    // drag_started keeps it from activating the widget.
    if (scroll_drag && g.scroll_moved) {
        g.scroll_moved = false;
        g.press_point.reset();
        const float overscroll = std::exchange(g.overscroll, 0.0f);
        if (overscroll > 0.0f)
            return {{.kind = Kind::PullReleased, .reached = overscroll >= height * config.release_fraction}};
        return {};
    }
    g.scroll_moved = false;

    std::vector<GestureOutcome> outcomes;
    bool vertical = true;
    if (horizontal_moved) {
        // The distance at the release decides, not the furthest reached: at width 400 and fraction
        // 0.5, 200 pixels are needed, and coming back to 150 cancels.
        if (g.press_point && config.width > 0 &&
            std::fabs(x - g.press_point->first) >= width * config.swipe_horizontal_fraction) {
            const bool left = x - g.press_point->first < 0.0f;
            g.press_point.reset();
            return {{.kind = left ? Kind::SwipeLeft : Kind::SwipeRight}};
        }
        if (g.press_point) outcomes.push_back({.kind = Kind::HorizontalCancelled});
        // With nothing pressed, or with vertical movement before the lock, the vertical test still
        // follows, so HorizontalCancelled can precede another outcome.
        if (pressed && !vertical_moved) {
            g.press_point.reset();
            return outcomes;
        }
    } else if (pressed && !vertical_moved) {
        g.press_point.reset();
        // A still press on a widget skips the vertical test, which would otherwise report
        // Cancelled ahead of the activation.
        vertical = false;
    }

    if (vertical) {
        const std::optional<Point> press = std::exchange(g.press_point, std::nullopt);
        if (press) {
            const float up = press->second - y;
            if (up >= height * config.swipe_up_fraction) {
                outcomes.push_back({.kind = Kind::SwipeUp});
                return outcomes;
            }
            if (press->second <= height * config.pull_zone_fraction && -up >= height * config.pull_down_fraction) {
                outcomes.push_back({.kind = Kind::PullDown});
                return outcomes;
            }
            // A still press on empty space passes here too and gives Cancelled, then TapOutside.
            outcomes.push_back({.kind = Kind::Cancelled});
        }
        if (horizontal_moved || vertical_moved) return outcomes;
    }

    const WidgetRecord* hit = record_at(records, x, y);
    // Indices are compared because the records may have been painted anew since the press.
    // Releasing on another widget, or pressing empty space and releasing on a widget, activates
    // nothing.
    if (hit && pressed && hit->index == *pressed) {
        std::vector<Msg> messages;
        slider_message(hit, x, y, &WidgetKind::Slider::on_change, messages);
        for (GestureOutcome& outcome : as_outcomes(std::move(messages))) outcomes.push_back(std::move(outcome));
        // A scroll drag out of its dead zone is a drag, even when no step of it moved 8 pixels along
        // the region's axis.
        if (!g.drag_started) activation_outcome(*hit, outcomes);
    } else if (!hit && !pressed) {
        outcomes.push_back({.kind = Kind::TapOutside});
    }
    return outcomes;
}

std::optional<platform::TimePoint> hold_deadline(const GestureState& g) {
    if (!g.hold_start) return std::nullopt;
    return *g.hold_start + kHoldDelay;
}

// Uses the same delay as hold_deadline, so a loop that wakes exactly at the deadline finds the
// hold expired. Clearing the start makes it fire once per press.
std::optional<Hold> take_expired_hold(GestureState& g, platform::TimePoint now) {
    if (!g.hold_start || now - *g.hold_start < kHoldDelay) return std::nullopt;
    g.hold_start.reset();
    const std::optional<WidgetIndex> widget = std::exchange(g.hold_target, std::nullopt);
    if (!widget) return std::nullopt;
    return Hold{*widget, g.hold_point.value_or(Point(0.0f, 0.0f))};
}

std::optional<std::chrono::nanoseconds> wait_timeout(std::span<const platform::TimePoint> deadlines,
                                                     platform::TimePoint now) {
    std::optional<std::chrono::nanoseconds> timeout;
    for (platform::TimePoint deadline : deadlines) {
        // A deadline already past counts as zero, so with one 30 ms ahead and one 5 ms overdue the
        // wait is 0, never negative.
        const auto remaining = std::max<std::chrono::nanoseconds>(deadline - now, std::chrono::nanoseconds::zero());
        if (!timeout || remaining < *timeout) timeout = remaining;
    }
    return timeout;
}

}  // namespace tovik
