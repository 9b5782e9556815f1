#pragma once
// Seat tracking: every wl_seat the compositor announces is bound (seats present at start within
// one version range, later ones within another) with its name and capabilities. The owner hears
// of new seats, of each capabilities event with what the seat had before, and of removals.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/global_list.hpp"
#include "platform/wayland/proxy.hpp"
#include "platform/wayland/registry.hpp"

namespace tovik::platform {

class Seat {
public:
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;

    wl_seat* wl() const { return m_seat.get(); }
    uint32_t global_name() const { return m_global_name; }
    const std::string& name() const { return m_name; }
    uint32_t capabilities() const { return m_capabilities; }  // WL_SEAT_CAPABILITY_* bits

private:
    friend class Seats;
    friend struct SeatListeners;
    Seat() = default;

    WlPtr<wl_seat> m_seat;
    uint32_t m_global_name = 0;
    std::string m_name;
    uint32_t m_capabilities = 0;
    class Seats* m_owner = nullptr;
};

class Seats final {
public:
    struct Handlers {
        std::function<void(Seat&)> on_new{};  // bound, before its first event
        std::function<void(Seat&, uint32_t previous_capabilities)> on_capabilities{};
        std::function<void(Seat&)> on_removed{};  // before the seat is destroyed
    };

    Seats(Registry& registry, VersionRange at_start, VersionRange later, Handlers handlers);
    ~Seats();
    Seats(const Seats&) = delete;
    Seats& operator=(const Seats&) = delete;

    // In the order the compositor announced them.
    const std::vector<std::unique_ptr<Seat>>& list() const { return m_seats.items(); }
    Seat* first() const { return list().empty() ? nullptr : list().front().get(); }
    Seat* find(const wl_seat* seat) const { return m_seats.find(seat); }

private:
    friend struct SeatListeners;
    std::unique_ptr<Seat> make_seat(WlPtr<wl_seat> proxy, const Global& global);

    Handlers m_handlers;
    GlobalList<Seat> m_seats;  // last: it is told of the seats announced so far when made
};

}  // namespace tovik::platform
