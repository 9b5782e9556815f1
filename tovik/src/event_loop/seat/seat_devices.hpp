#pragma once
// A seat's protocol objects: its wl_keyboard, wl_pointer and wl_touch as the seat's capabilities
// have them, and the cursor-shape device made for its pointer. Owned by the seat's SeatInput
// (event_loop/seat/seat_input.hpp), made and dropped by its life (event_loop/seat/seat_life.hpp).

#include <memory>

#include "platform/wayland/keyboard.hpp"
#include "platform/wayland/protocols/cursor_shape.hpp"
#include "platform/wayland/proxy.hpp"
#include "platform/wayland/seat.hpp"

namespace tovik {

struct SeatDevices {
    const platform::Seat* seat = nullptr;
    std::unique_ptr<platform::Keyboard> keyboard{};
    // Made with the pointer when the compositor has the cursor-shape manager, dropped before it.
    platform::WlPtr<wp_cursor_shape_device_v1> cursor_shape{};
    std::unique_ptr<platform::Pointer> pointer{};
    std::unique_ptr<platform::Touch> touch{};
};

}  // namespace tovik
