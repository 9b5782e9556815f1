#pragma once
// The seat a virtual-device helper puts its device on: the compositor's seat of a given name
// (sway's `seat seat1 ...` makes one), or its first seat when no name is given.

#include <cstdint>
#include <list>
#include <string>

#include <wayland-client.h>

namespace e2e_helpers {

class SeatChoice {
public:
    // For each wl_seat the registry announces; its name comes with the next round trip.
    void bind(wl_registry* registry, uint32_t name, uint32_t version) {
        auto* seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version < 2 ? version : 2));
        m_seats.push_back({seat, {}});
        wl_seat_add_listener(seat, &kListener, &m_seats.back().name);
    }

    // The seat named `wanted`, or the first one when `wanted` is null; null when there is none.
    // Every other seat is released.
    wl_seat* take(wl_display* display, const char* wanted) {
        wl_display_roundtrip(display);
        wl_seat* chosen = nullptr;
        for (const Named& seat : m_seats) {
            if (!chosen && (!wanted || seat.name == wanted))
                chosen = seat.seat;
            else
                wl_seat_destroy(seat.seat);
        }
        m_seats.clear();
        return chosen;
    }

private:
    struct Named {
        wl_seat* seat;
        std::string name;
    };

    static constexpr wl_seat_listener kListener = {
        .capabilities = [](void*, wl_seat*, uint32_t) {},
        .name = [](void* data, wl_seat*, const char* name) { *static_cast<std::string*>(data) = name; },
    };

    std::list<Named> m_seats;  // each listener holds its name's address
};

}  // namespace e2e_helpers
