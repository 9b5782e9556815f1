#pragma once
// One seat of the run: what each of its devices keeps between events (the pointer with the press
// it began, the fingers of its touch with theirs, the keyboard with its repeat), its text input,
// and its protocol objects, which only the seat's life (event_loop/seat/seat_life.hpp) and the
// loop's requests see. What a device began is its own: another device's events neither move nor
// end it, and it ends with its device.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "event_loop/ids.hpp"
#include "event_loop/text_editing/text_input_state.hpp"
#include "input/gesture.hpp"
#include "input/key_rules.hpp"
#include "platform/reactor.hpp"
#include "platform/wayland/input_events.hpp"
#include "widget/record.hpp"

namespace tovik {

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
    std::optional<Press> press{};                     // until its release or its loss
    Point position{};                                 // physical pixels of the pointer's surface
    uint32_t enter_serial = 0;                        // every cursor shape request carries it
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
    bool shift_held = false;                        // the effective modifiers, as of the last modifiers event
    bool ctrl_held = false;
    RepeatSettings repeat{};
    std::optional<HeldKey> held_key{};  // at most one key repeats
};

// The seat's protocol objects (event_loop/seat/seat_devices.hpp), made and dropped by its life;
// the glue never sees them.
struct SeatDevices;
struct SeatDevicesDeleter {
    void operator()(SeatDevices* devices) const;
};

struct SeatInput {
    wl_seat* wl = nullptr;
    PointerInput pointer;
    TouchInput touch;
    KeyboardInput keyboard;
    TextInputState text_input;
    // This seat's text-input object, made on demand; a seat of no run has none.
    MakeTextInput make_text_input = [] { return std::unexpected(TextInputUnavailable::NoSeat); };
    std::unique_ptr<SeatDevices, SeatDevicesDeleter> devices;
};

}  // namespace tovik
