// A pointer for the whole-program tests: a wlr virtual pointer on the compositor's first seat, or
// on the seat named by the third argument, driven by one command a line on standard input, each
// answered with "ok" once the compositor has it (or "error: ..." for a line it does not
// understand). Positions are absolute, within the output size given as the first two arguments.
//
//   move X Y        the pointer to (X, Y)
//   down | up       the left button
//   right           a press and release of the right button
//   wheel V         one vertical wheel step of V (surface units)
//   finger V        a vertical touchpad scroll of V
//   drop            the virtual pointer goes, with any button it holds down
//   new             a new virtual pointer after a drop
//
// The seat has the pointer capability while the helper has a pointer.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <linux/input-event-codes.h>
#include <time.h>
#include <wayland-client.h>

#include "seat_choice.hpp"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    e2e_helpers::SeatChoice seats;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto& globals = *static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0) globals.seats.bind(registry, name, version);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals.manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, version < 2 ? version : 2));
}

void global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry = {.global = global, .global_remove = global_remove};

uint32_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: virtual_pointer WIDTH HEIGHT [SEAT]\n");
        return 2;
    }
    const char* seat_name = argc == 4 ? argv[3] : nullptr;
    const auto width = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const auto height = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual_pointer: no compositor\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &globals);
    wl_display_roundtrip(display);
    if (!globals.manager) {
        std::fprintf(stderr, "virtual_pointer: the compositor has no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    globals.seat = globals.seats.take(display, seat_name);
    if (seat_name && !globals.seat) {
        std::fprintf(stderr, "virtual_pointer: the compositor has no seat named %s\n", seat_name);
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    wl_display_roundtrip(display);
    std::cout << "ok" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        const uint32_t t = now_ms();
        if (command == "drop" || command == "new") {
            if ((command == "drop") != (pointer != nullptr)) {
                std::cout << "error: " << command << (pointer ? " with a pointer" : " without a pointer") << std::endl;
                continue;
            }
            if (pointer) {
                zwlr_virtual_pointer_v1_destroy(pointer);
                pointer = nullptr;
            } else {
                pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
            }
            if (wl_display_roundtrip(display) < 0) {
                std::fprintf(stderr, "virtual_pointer: the connection failed\n");
                return 1;
            }
            std::cout << "ok" << std::endl;
            continue;
        }
        if (!pointer) {
            std::cout << "error: '" << command << "' without a pointer" << std::endl;
            continue;
        }
        if (command == "move") {
            uint32_t x = 0, y = 0;
            words >> x >> y;
            zwlr_virtual_pointer_v1_motion_absolute(pointer, t, x, y, width, height);
        } else if (command == "down" || command == "up") {
            zwlr_virtual_pointer_v1_button(pointer, t, BTN_LEFT,
                                           command == "down" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                             : WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (command == "right") {
            zwlr_virtual_pointer_v1_button(pointer, t, BTN_RIGHT, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            zwlr_virtual_pointer_v1_button(pointer, t, BTN_RIGHT, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (command == "wheel" || command == "finger") {
            double value = 0.0;
            words >> value;
            zwlr_virtual_pointer_v1_axis_source(
                pointer, command == "wheel" ? WL_POINTER_AXIS_SOURCE_WHEEL : WL_POINTER_AXIS_SOURCE_FINGER);
            zwlr_virtual_pointer_v1_axis(pointer, t, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_double(value));
        } else {
            std::cout << "error: unknown command '" << command << "'" << std::endl;
            continue;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "virtual_pointer: the connection failed\n");
            return 1;
        }
        std::cout << "ok" << std::endl;
    }
    if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    if (globals.seat) wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
