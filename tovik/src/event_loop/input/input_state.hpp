#pragma once
// What the input glue keeps between events, beside each surface's own (input/surface_input.hpp):
// the pointer's and the keyboard's state, the surfaces they are on, the input method's object and
// the focus waiting for a widget key.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "event_loop/ids.hpp"
#include "event_loop/text_editing/text_input.hpp"
#include "input/gesture.hpp"
#include "input/key_rules.hpp"
#include "platform/reactor.hpp"
#include "platform/wayland/input_events.hpp"
#include "widget/record.hpp"

namespace tovik {

// The hover tooltip armed by the pointer, shown once its deadline has passed.
struct PendingTooltip {
    std::string text;
    SurfaceTarget target = SurfaceTarget::main();
    platform::TimePoint deadline{};
    WidgetIndex widget_index = 0;
    Rect bounds{};  // the widget's laid-out rectangle, physical pixels of its surface
};

// The tooltip on screen.
struct ShownTooltip {
    std::string text;
    SurfaceTarget target = SurfaceTarget::main();
    Rect bounds{};
};

// What the pointer and touch keep between events.
struct PointerInput {
    std::pair<float, float> pointer_position{};  // physical pixels of the pointer's surface
    uint32_t pointer_enter_serial = 0;            // every cursor shape request carries it
    uint32_t last_input_serial = 0;               // of the last left press or touch down
    CursorShape sent_cursor_shape = CursorShape::NotGiven;  // NotGiven: none since the last enter
    LastClick last_click{};
    std::optional<PendingTooltip> pending_tooltip{};
    std::optional<ShownTooltip> shown_tooltip{};
    std::unordered_map<int32_t, SurfaceTarget> touch_targets{};  // the surface of each finger
};

// The key the toolkit repeats: a copy of its press, the surface it was meant for, the interval
// fixed at the press and its timer in the loop.
struct HeldKey {
    platform::KeyEvent key;
    SurfaceTarget target = SurfaceTarget::main();
    std::chrono::milliseconds interval{};
    platform::SourceToken timer{};
};

// What the keyboard keeps between events.
struct KeyboardInput {
    bool shift_held = false;  // the effective modifiers, as of the last modifiers event
    bool ctrl_held = false;
    RepeatSettings repeat{};
    std::optional<HeldKey> held_key{};  // at most one key repeats
};

// A request to focus the widget with this key as soon as a surface shows it.
struct PendingFocusKey {
    WidgetId key;
    bool view_asked = false;  // a new view was asked for because no surface showed the key
};

struct InputState {
    PointerInput pointer;
    KeyboardInput keys;
    // Where keys and pointer events go.
    SurfaceTarget keyboard_focus = SurfaceTarget::main();
    SurfaceTarget pointer_target = SurfaceTarget::main();
    // The input method's object of the first seat.
    TextInputState text_input;
    // The edit that the input method changed since its change callback was last called
    // (event_loop/input/input_method.hpp).
    std::optional<std::pair<SurfaceTarget, WidgetIndex>> input_method_unheard;
    std::optional<PendingFocusKey> pending_focus_key;
};

}  // namespace tovik
