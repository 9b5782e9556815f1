/*
 * Shares one keyboard, one pointer and one touch device among all seats, and remembers which seat
 * each came from. Gained capabilities fill empty places; a lost capability or a withdrawn seat
 * empties the place and searches the seat list for a successor. Each device callback builds a new
 * InputContext from the AppData it captured by reference, so that AppData must outlive the
 * devices. The text-input object follows the first seat separately, through makers that are run
 * when an object is wanted.
 */
#include "event_loop/seat_input.hpp"

#include <wayland-client-protocol.h>

#include <cstdlib>

#include "event_loop/input/gestures.hpp"
#include "event_loop/input/input_method.hpp"
#include "event_loop/input/key_routing.hpp"
#include "event_loop/input/pointer_routing.hpp"
#include "event_loop/input/touch.hpp"
#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/wayland/text_input.hpp"

namespace tovik {
namespace {

// Each entry is a single bit, so a mask test picks out one device; the array order is the order in
// which one event's changes are applied.
constexpr uint32_t kCapabilities[] = {WL_SEAT_CAPABILITY_KEYBOARD, WL_SEAT_CAPABILITY_POINTER,
                                      WL_SEAT_CAPABILITY_TOUCH};

// The text-input object of `seat` (none: no seat), its events going to text_input_dispatch.
std::expected<SeatTextInput, TextInputUnavailable> make_text_input(AppData& app_data, const platform::Seat* seat) {
    if (!app_data.globals.text_input_manager) return std::unexpected(TextInputUnavailable::NoManager);
    if (seat == nullptr) return std::unexpected(TextInputUnavailable::NoSeat);
    auto made = platform::TextInput::create(app_data.globals.text_input_manager.get(), seat->wl(),
                                            [&app_data](const platform::TextInputEvent& event) {
                                                InputContext input = input_context(app_data);
                                                text_input_dispatch(input, event);
                                            });
    // A failed creation is logged here, because the caller gets the same NoSeat as when there is
    // no seat at all.
    if (!made) {
        warnf("tovik: activate_text_input: {}", made.error());
        return std::unexpected(TextInputUnavailable::NoSeat);
    }
    return SeatTextInput{.object = std::move(*made), .seat = seat->wl()};
}

// The maker keeps the pointer it was given, so it must be run while that seat still exists;
// input_context instead looks the first seat up at each run.
MakeTextInput text_input_maker(AppData& app_data, const platform::Seat* seat) {
    return [&app_data, seat] { return make_text_input(app_data, seat); };
}

const platform::Seat* first_seat(const AppData& app_data) {
    return app_data.globals.seats ? app_data.globals.seats->first() : nullptr;
}

// Returned by reference so that callers can read, set and clear the owner through one lookup.
// Whatever is not keyboard or pointer falls to touch, so pass only values from kCapabilities.
const platform::Seat*& seat_of(Devices& devices, uint32_t capability) {
    switch (capability) {
    case WL_SEAT_CAPABILITY_KEYBOARD: return devices.keyboard_seat;
    case WL_SEAT_CAPABILITY_POINTER: return devices.pointer_seat;
    default: return devices.touch_seat;
    }
}

// The first seat to offer a capability keeps it: if seat A's keyboard exists and seat B gains one,
// this returns early and A stays the owner. B is considered again when A's keyboard goes, through
// replace_device.
void new_capability(AppData& app_data, const platform::Seat& seat, uint32_t capability) {
    Devices& devices = app_data.devices;
    switch (capability) {
    case WL_SEAT_CAPABILITY_KEYBOARD:
        if (devices.keyboard) return;
        devices.keyboard = platform::Keyboard::create(seat.wl(), compose_locale(std::getenv),
                                                      [&app_data](const platform::KeyboardEvent& event) {
                                                          InputContext input = input_context(app_data);
                                                          keyboard_dispatch(input, event);
                                                      });
        if (!devices.keyboard) return;
        break;
    case WL_SEAT_CAPABILITY_POINTER:
        if (devices.pointer) return;
        devices.pointer = platform::Pointer::create(seat.wl(), [&app_data](std::span<const platform::PointerEvent> events) {
            InputContext input = input_context(app_data);
            pointer_dispatch(input, events);
        });
        if (!devices.pointer) return;
        // A shape object is made from one particular wl_pointer, so each new pointer gets its own.
        // The image fallback depends on no pointer and is loaded once, then kept across pointer
        // changes.
        if (app_data.globals.cursor_shape_manager)
            devices.cursor_shape.reset(
                wp_cursor_shape_manager_v1_get_pointer(app_data.globals.cursor_shape_manager.get(), devices.pointer->wl()));
        else if (!devices.cursor_images && app_data.globals.compositor && app_data.globals.shm)
            devices.cursor_images = std::make_unique<platform::CursorImages>(
                app_data.globals.compositor.get(), app_data.globals.shm->wl(), platform::cursor_theme_settings(std::getenv));
        break;
    case WL_SEAT_CAPABILITY_TOUCH:
        if (devices.touch) return;
        // Cleared before the new device can send events, so that a finger id left from the old one
        // is not taken for a finger of the new one.
        if (InputContext input = input_context(app_data); reset_touch_state(input))
            warn("[tovik] touch capability re-added — cleared touch state stranded across the gap");
        devices.touch = platform::Touch::create(seat.wl(), [&app_data](std::span<const platform::TouchEvent> events) {
            InputContext input = input_context(app_data);
            touch_dispatch(input, events);
        });
        if (!devices.touch) return;
        break;
    default: return;
    }
    // Reached only when the device was made; after a failed creation the seat is not recorded as
    // owner, and its later loss of the capability replaces nothing.
    seat_of(devices, capability) = &seat;
}

void drop_device(AppData& app_data, uint32_t capability) {
    Devices& devices = app_data.devices;
    seat_of(devices, capability) = nullptr;
    switch (capability) {
    case WL_SEAT_CAPABILITY_KEYBOARD: {
        // No leave comes for a keyboard that went: a held key must not go on repeating.
        devices.keyboard.reset();
        InputContext input = input_context(app_data);
        keyboard_gone(input);
        break;
    }
    case WL_SEAT_CAPABILITY_POINTER: devices.pointer.reset(); break;
    case WL_SEAT_CAPABILITY_TOUCH:
        // The device goes before its state, so no further event of it can add a finger after the
        // reset.
        devices.touch.reset();
        if (InputContext input = input_context(app_data); reset_touch_state(input))
            warn("[tovik] touch capability removed mid-gesture — reset stale touch state");
        break;
    default: break;
    }
}

// The device of `capability` is `gone`'s: it is dropped, and made again from the first other
// seat that has the capability.
void replace_device(AppData& app_data, uint32_t capability, const platform::Seat& gone) {
    // Dropping must come first, as new_capability returns at once while a device exists.
    drop_device(app_data, capability);
    if (!app_data.globals.seats) return;
    for (const auto& other : app_data.globals.seats->list()) {
        // The seat is skipped by address, whatever capabilities it still reports.
        if (other.get() == &gone || !(other->capabilities() & capability)) continue;
        new_capability(app_data, *other, capability);
        return;
    }
}

}  // namespace

InputContext input_context(AppData& app_data) {
    // The first seat is looked up when the object is made: a context can outlive the call it
    // was made for (a key repeat's timer keeps one), and a seat can go meanwhile.
    return InputContext{.surfaces = app_data.surfaces,
                        .state = app_data.input,
                        .loop = LoopRequests(app_data),
                        .make_text_input = [&app_data] { return make_text_input(app_data, first_seat(app_data)); }};
}

void seat_capabilities(AppData& app_data, const platform::Seat& seat, uint32_t previous) {
    const uint32_t now = seat.capabilities();
    for (uint32_t capability : kCapabilities) {
        // With pointer 1, keyboard 2 and touch 4, going from 3 to 6 leaves the keyboard alone,
        // replaces the pointer if this seat owns it, and then makes a touch device if none exists.
        const bool had = previous & capability, has = now & capability;
        if (has && !had) new_capability(app_data, seat, capability);
        if (had && !has && seat_of(app_data.devices, capability) == &seat) replace_device(app_data, capability, seat);
    }
}

// Must run while `seat` is still alive: it clears the owner pointers that would otherwise dangle.
void seat_removed(AppData& app_data, const platform::Seat& seat) {
    for (uint32_t capability : kCapabilities)
        if (seat_of(app_data.devices, capability) == &seat) replace_device(app_data, capability, seat);
}

// Seats that come while an object exists have none: the object is the first seat's. The seats
// present at start are announced before the run's seat list is stored, so the seat comes along.
void text_input_seat_added(AppData& app_data, const platform::Seat& seat) {
    prepare_text_input(app_data.input.text_input, text_input_maker(app_data, &seat));
}

void text_input_seat_removed(AppData& app_data, const platform::Seat& seat) {
    // The seat has to be out of the list by now, or first_seat could return the one that is
    // leaving.
    if (forget_text_input_seat(app_data.input.text_input, seat.wl()))
        prepare_text_input(app_data.input.text_input, text_input_maker(app_data, first_seat(app_data)));
}

}  // namespace tovik
