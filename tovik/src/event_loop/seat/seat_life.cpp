/*
 * Turns the compositor's seat announcements, capability changes and withdrawals into SeatInput
 * entries with their devices. seat_added makes the entry and its text-input object,
 * seat_capabilities compares old and new bits to make or drop devices, and seat_removed runs the
 * same drops before it erases the entry. The device callbacks hold app_data and their SeatInput by
 * reference, so an entry must keep its address until its devices are gone, which the std::list
 * provides. Each callback builds a new InputContext for its event and hands it to the dispatch
 * function of that device.
 */
#include "event_loop/seat/seat_life.hpp"

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cstdlib>

#include "event_loop/seat/seat_devices.hpp"
#include "event_loop/seat_events/input_method.hpp"
#include "event_loop/seat_events/key_routing.hpp"
#include "event_loop/seat_events/pointer_routing.hpp"
#include "event_loop/seat_events/surface_press.hpp"
#include "event_loop/seat_events/touch.hpp"
#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/wayland/text_input.hpp"

namespace tovik {
namespace {

// seat_capabilities and seat_removed both walk this array, so it sets the order in which devices
// are made and dropped, and a capability bit that is not in it is ignored.
constexpr uint32_t kCapabilities[] = {WL_SEAT_CAPABILITY_KEYBOARD, WL_SEAT_CAPABILITY_POINTER,
                                      WL_SEAT_CAPABILITY_TOUCH};

// The text-input object of `seat`, its events going to text_input_dispatch with `owner`.
std::expected<SeatTextInput, TextInputUnavailable> make_text_input(AppData& app_data, const platform::Seat& seat,
                                                                   SeatInput& owner) {
    // The two failures stay distinct: a missing manager returns NoManager silently, a failed
    // creation returns NoSeat after a warning.
    if (!app_data.globals.text_input_manager) return std::unexpected(TextInputUnavailable::NoManager);
    auto made = platform::TextInput::create(app_data.globals.text_input_manager.get(), seat.wl(),
                                            [&app_data, &owner](const platform::TextInputEvent& event) {
                                                InputContext input = input_context(app_data, &owner);
                                                text_input_dispatch(input, event);
                                            });
    if (!made) {
        warnf("tovik: activate_text_input: {}", made.error());
        return std::unexpected(TextInputUnavailable::NoSeat);
    }
    return SeatTextInput{.object = std::move(*made), .seat = seat.wl()};
}

void new_capability(AppData& app_data, SeatInput& owner, uint32_t capability) {
    SeatDevices& devices = *owner.devices;
    const platform::Seat& seat = *devices.seat;
    switch (capability) {
    case WL_SEAT_CAPABILITY_KEYBOARD:
        // A device that already exists is kept, so asking twice for the same capability does not
        // replace it.
        if (devices.keyboard) return;
        devices.keyboard = platform::Keyboard::create(seat.wl(), compose_locale(std::getenv),
                                                      [&app_data, &owner](const platform::KeyboardEvent& event) {
                                                          InputContext input = input_context(app_data, &owner);
                                                          keyboard_dispatch(input, event);
                                                      });
        break;
    case WL_SEAT_CAPABILITY_POINTER:
        if (devices.pointer) return;
        devices.pointer =
            platform::Pointer::create(seat.wl(), [&app_data, &owner](std::span<const platform::PointerEvent> events) {
                InputContext input = input_context(app_data, &owner);
                pointer_dispatch(input, events);
            });
        // The creation can leave this empty, and the cursor-shape request below needs the
        // wl_pointer.
        if (!devices.pointer) return;
        // With the manager, each pointer gets a cursor-shape object of its own. Without it, one
        // set of cursor images is made in app_data for all seats, by the first pointer that finds
        // both the compositor and shm present.
        if (app_data.globals.cursor_shape_manager)
            devices.cursor_shape.reset(
                wp_cursor_shape_manager_v1_get_pointer(app_data.globals.cursor_shape_manager.get(), devices.pointer->wl()));
        else if (!app_data.devices.cursor_images && app_data.globals.compositor && app_data.globals.shm)
            app_data.devices.cursor_images = std::make_unique<platform::CursorImages>(
                app_data.globals.compositor.get(), app_data.globals.shm->wl(), platform::cursor_theme_settings(std::getenv));
        break;
    case WL_SEAT_CAPABILITY_TOUCH:
        if (devices.touch) return;
        // Old touch state must go before the new device exists, or its first events would meet
        // presses left from the previous one.
        if (InputContext input = input_context(app_data, &owner); reset_touch_state(input))
            warn("[tovik] touch capability re-added — cleared touch state stranded across the gap");
        devices.touch = platform::Touch::create(seat.wl(), [&app_data, &owner](std::span<const platform::TouchEvent> events) {
            InputContext input = input_context(app_data, &owner);
            touch_dispatch(input, events);
        });
        break;
    default: break;
    }
}

// No leave, release or cancel comes for a device that went: what it began ends here.
void drop_device(AppData& app_data, SeatInput& owner, uint32_t capability) {
    SeatDevices& devices = *owner.devices;
    InputContext input = input_context(app_data, &owner);
    switch (capability) {
    case WL_SEAT_CAPABILITY_KEYBOARD:
        // seat_removed asks for every capability in turn, so a device the seat does not have must
        // return before its cleanup runs.
        if (!devices.keyboard) return;
        // The device object goes first, so keyboard_gone already sees a seat without a keyboard.
        devices.keyboard.reset();
        keyboard_gone(input);
        break;
    case WL_SEAT_CAPABILITY_POINTER:
        if (!devices.pointer) return;
        // The cursor-shape object was made from this pointer, so it is destroyed before the
        // pointer.
        devices.cursor_shape.reset();
        devices.pointer.reset();
        pointer_gone(input);
        break;
    case WL_SEAT_CAPABILITY_TOUCH:
        if (!devices.touch) return;
        devices.touch.reset();
        if (reset_touch_state(input)) warn("[tovik] touch capability removed mid-gesture — reset stale touch state");
        break;
    default: break;
    }
}

}  // namespace

void SeatDevicesDeleter::operator()(SeatDevices* devices) const { delete devices; }

InputContext input_context(AppData& app_data, SeatInput* seat) {
    return InputContext{.surfaces = app_data.surfaces, .state = app_data.input, .loop = LoopRequests(app_data), .seat = seat};
}

SeatInput* find_seat_input(InputState& input, const wl_seat* seat) {
    // Seats are matched by the address of their wl_seat proxy.
    for (SeatInput& candidate : input.seats)
        if (candidate.wl == seat) return &candidate;
    return nullptr;
}

// The seats present at start are announced before the run's seat list is stored: nothing here
// may look the seat up in it.
void seat_added(AppData& app_data, const platform::Seat& seat) {
    // A list element does not move when others are added or erased, so this reference can be kept
    // by the closures below and by the device callbacks.
    SeatInput& owner = app_data.input.seats.emplace_back();
    owner.wl = seat.wl();
    owner.devices.reset(new SeatDevices{.seat = &seat});
    // Kept in the entry because a later focus move may have to make the object again. It holds
    // `seat` by reference, so the platform::Seat must outlive this entry.
    owner.make_text_input = [&app_data, &seat, &owner] { return make_text_input(app_data, seat, owner); };
    prepare_text_input(owner.text_input, owner.make_text_input);
}

void seat_capabilities(AppData& app_data, const platform::Seat& seat, uint32_t previous) {
    SeatInput* owner = find_seat_input(app_data.input, seat.wl());
    if (!owner) return;
    // `seat` must already carry the new bits when this is called, since only the old ones are
    // passed in.
    const uint32_t now = seat.capabilities();
    for (uint32_t capability : kCapabilities) {
        // With `previous` holding keyboard and pointer and `now` holding pointer and touch, the
        // keyboard is dropped, the pointer is left alone and touch is made.
        const bool had = previous & capability, has = now & capability;
        if (has && !had) new_capability(app_data, *owner, capability);
        if (had && !has) drop_device(app_data, *owner, capability);
    }
}

void seat_removed(AppData& app_data, const platform::Seat& seat) {
    std::list<SeatInput>& seats = app_data.input.seats;
    const auto it = std::ranges::find(seats, seat.wl(), &SeatInput::wl);
    if (it == seats.end()) return;
    for (uint32_t capability : kCapabilities) drop_device(app_data, *it, capability);
    // Its repeat timer holds the seat: none may outlive it, whatever armed it.
    InputContext input = input_context(app_data, &*it);
    cancel_key_repeat(input);
    // A popup grab or a copy would otherwise name a serial of the seat that went. A press from
    // another seat is kept.
    if (app_data.input.last_input.seat == seat.wl()) app_data.input.last_input = {};
    // Erased last, since the drops and the repeat cancelling above work through this entry.
    seats.erase(it);
}

}  // namespace tovik
