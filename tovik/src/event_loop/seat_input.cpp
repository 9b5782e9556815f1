#include "event_loop/seat_input.hpp"

#include <wayland-client-protocol.h>

#include <cstdlib>

#include "event_loop/input/gestures.hpp"
#include "event_loop/input/key_routing.hpp"
#include "event_loop/input/pointer_routing.hpp"
#include "event_loop/input/touch.hpp"
#include "platform/diag.hpp"

namespace tovik {
namespace {

constexpr uint32_t kCapabilities[] = {WL_SEAT_CAPABILITY_KEYBOARD, WL_SEAT_CAPABILITY_POINTER,
                                      WL_SEAT_CAPABILITY_TOUCH};

const platform::Seat*& seat_of(Devices& devices, uint32_t capability) {
    switch (capability) {
    case WL_SEAT_CAPABILITY_KEYBOARD: return devices.keyboard_seat;
    case WL_SEAT_CAPABILITY_POINTER: return devices.pointer_seat;
    default: return devices.touch_seat;
    }
}

void new_capability(AppData& app_data, const platform::Seat& seat, uint32_t capability) {
    Devices& devices = app_data.devices;
    switch (capability) {
    case WL_SEAT_CAPABILITY_KEYBOARD:
        if (devices.keyboard) return;
        devices.keyboard = platform::Keyboard::create(seat.wl(), compose_locale(std::getenv),
                                                      [&app_data](const platform::KeyboardEvent& event) {
                                                          keyboard_dispatch(app_data, event);
                                                      });
        if (!devices.keyboard) return;
        break;
    case WL_SEAT_CAPABILITY_POINTER:
        if (devices.pointer) return;
        devices.pointer = platform::Pointer::create(seat.wl(), [&app_data](std::span<const platform::PointerEvent> events) {
            pointer_dispatch(app_data, events);
        });
        if (!devices.pointer) return;
        if (app_data.globals.cursor_shape_manager)
            devices.cursor_shape.reset(
                wp_cursor_shape_manager_v1_get_pointer(app_data.globals.cursor_shape_manager.get(), devices.pointer->wl()));
        else if (!devices.cursor_images && app_data.globals.compositor && app_data.globals.shm)
            devices.cursor_images = std::make_unique<platform::CursorImages>(
                app_data.globals.compositor.get(), app_data.globals.shm->wl(), platform::cursor_theme_settings(std::getenv));
        break;
    case WL_SEAT_CAPABILITY_TOUCH:
        if (devices.touch) return;
        if (reset_touch_state(app_data))
            warn("[tovik] touch capability re-added — cleared touch state stranded across the gap");
        devices.touch = platform::Touch::create(seat.wl(), [&app_data](std::span<const platform::TouchEvent> events) {
            touch_dispatch(app_data, events);
        });
        if (!devices.touch) return;
        break;
    default: return;
    }
    seat_of(devices, capability) = &seat;
}

void drop_device(AppData& app_data, uint32_t capability) {
    Devices& devices = app_data.devices;
    seat_of(devices, capability) = nullptr;
    switch (capability) {
    case WL_SEAT_CAPABILITY_KEYBOARD:
        // No leave comes for a keyboard that went: a held key must not go on repeating.
        devices.keyboard.reset();
        keyboard_gone(app_data);
        break;
    case WL_SEAT_CAPABILITY_POINTER: devices.pointer.reset(); break;
    case WL_SEAT_CAPABILITY_TOUCH:
        devices.touch.reset();
        if (reset_touch_state(app_data)) warn("[tovik] touch capability removed mid-gesture — reset stale touch state");
        break;
    default: break;
    }
}

// The device of `capability` is `gone`'s: it is dropped, and made again from the first other
// seat that has the capability.
void replace_device(AppData& app_data, uint32_t capability, const platform::Seat& gone) {
    drop_device(app_data, capability);
    if (!app_data.globals.seats) return;
    for (const auto& other : app_data.globals.seats->list()) {
        if (other.get() == &gone || !(other->capabilities() & capability)) continue;
        new_capability(app_data, *other, capability);
        return;
    }
}

}  // namespace

void seat_capabilities(AppData& app_data, const platform::Seat& seat, uint32_t previous) {
    const uint32_t now = seat.capabilities();
    for (uint32_t capability : kCapabilities) {
        const bool had = previous & capability, has = now & capability;
        if (has && !had) new_capability(app_data, seat, capability);
        if (had && !has && seat_of(app_data.devices, capability) == &seat) replace_device(app_data, capability, seat);
    }
}

void seat_removed(AppData& app_data, const platform::Seat& seat) {
    for (uint32_t capability : kCapabilities)
        if (seat_of(app_data.devices, capability) == &seat) replace_device(app_data, capability, seat);
}

}  // namespace tovik
