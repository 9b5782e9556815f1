#pragma once
// What the input glue keeps between events, beside each surface's own (input/surface_input.hpp):
// one object per seat with what its devices keep and the surfaces they are on, the tooltip, the
// input method's unheard change and the focus waiting for a widget key.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "event_loop/ids.hpp"
#include "event_loop/text_editing/text_input_state.hpp"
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

// A press a pointer's left button or a finger began, on the surface it began on: what it hit,
// its drag, its press-and-hold. Only the device that began it moves, releases or cancels it.
struct Press {
    SurfaceTarget surface = SurfaceTarget::main();
    GestureState gesture{};
};

// What one seat's pointer keeps between events.
struct PointerInput {
    // The surface the pointer entered; none before the first enter, after a leave, and once that
    // surface went: its events are dropped until the next enter.
    std::optional<SurfaceTarget> surface{};
    std::optional<Press> press{};  // until its release or its loss
    Point position{};              // physical pixels of the pointer's surface
    uint32_t enter_serial = 0;     // every cursor shape request carries it
    CursorShape sent_cursor = CursorShape::NotGiven;  // NotGiven: none since the last enter
    LastClick last_click{};
};

// A finger on a surface of the toolkit's, from its down to its up.
struct Finger {
    SurfaceTarget surface = SurfaceTarget::main();
    Point position{};  // its last, physical pixels of its surface
    // The first finger of a touch down on a surface presses it; the others are only followed.
    std::optional<GestureState> press{};
};

// What one seat's touch keeps between events.
struct TouchInput {
    std::unordered_map<int32_t, Finger> fingers{};
    LastClick last_click{};  // a double tap is two taps of one touch
};

// The key the toolkit repeats: a copy of its press, the surface it was meant for, the interval
// fixed at the press and its timer in the loop.
struct HeldKey {
    platform::KeyEvent key;
    SurfaceTarget target = SurfaceTarget::main();
    std::chrono::milliseconds interval{};
    platform::SourceToken timer{};
};

// What one seat's keyboard keeps between events.
struct KeyboardInput {
    SurfaceTarget surface = SurfaceTarget::main();  // where its keys go
    bool shift_held = false;  // the effective modifiers, as of the last modifiers event
    bool ctrl_held = false;
    RepeatSettings repeat{};
    std::optional<HeldKey> held_key{};  // at most one key repeats
};

// The seat's protocol objects (its wl_keyboard, wl_pointer and wl_touch, its cursor-shape
// device), made and dropped by event_loop/seat_input.cpp; the glue never sees them.
struct SeatDevices;
struct SeatDevicesDeleter {
    void operator()(SeatDevices* devices) const;
};

// One seat: its devices, what each of them keeps between events, and its text-input object.
// What a device began (a press, a repeat, fingers) ends with it.
struct SeatInput {
    wl_seat* seat = nullptr;
    PointerInput pointer;
    TouchInput touch;
    KeyboardInput keys;
    TextInputState text_input;
    // This seat's text-input object, made on demand; a seat of no run has none.
    MakeTextInput make_text_input = [] { return std::unexpected(TextInputUnavailable::NoSeat); };
    std::unique_ptr<SeatDevices, SeatDevicesDeleter> devices;
};

// A request to focus the widget with this key as soon as a surface shows it.
struct PendingFocusKey {
    WidgetId key;
    bool view_asked = false;  // a new view was asked for because no surface showed the key
};

// The serial of the last left press or touch down, with its seat: a popup's grab and a copy
// name it.
struct LastInput {
    uint32_t serial = 0;
    wl_seat* seat = nullptr;
};

struct InputState {
    // In the order the compositor announced them; a seat keeps its place while it exists, so
    // its devices' callbacks and its repeat timer hold it by reference.
    std::list<SeatInput> seats;
    LastInput last_input;
    // The one tooltip, armed by whichever pointer hovers.
    std::optional<PendingTooltip> pending_tooltip{};
    std::optional<ShownTooltip> shown_tooltip{};
    // The edit that the input method changed since its change callback was last called
    // (event_loop/seat_events/input_method.hpp).
    std::optional<std::pair<SurfaceTarget, WidgetIndex>> input_method_unheard;
    std::optional<PendingFocusKey> pending_focus_key;

    // The seat whose input method is composing, the first if several are: its composition is
    // drawn in the focused edit of the surface its keyboard is on.
    const SeatInput* composing_seat() const {
        for (const SeatInput& seat : seats)
            if (seat.text_input.preedit) return &seat;
        return nullptr;
    }

    // The surface the first seat's keyboard is on: the window focus the accessibility tree shows.
    SurfaceTarget keyboard_focus() const { return seats.empty() ? SurfaceTarget::main() : seats.front().keys.surface; }
};

// Calls f(surface, gesture) for every press held, each seat's pointer first, then its fingers.
template <typename State, typename F>
    requires std::same_as<std::remove_const_t<State>, InputState>
void for_each_press(State& state, F&& f) {
    for (auto& seat : state.seats) {
        if (seat.pointer.press) f(seat.pointer.press->surface, seat.pointer.press->gesture);
        for (auto& [id, finger] : seat.touch.fingers)
            if (finger.press) f(finger.surface, *finger.press);
    }
}

}  // namespace tovik
