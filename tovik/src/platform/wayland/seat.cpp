#include "platform/wayland/seat.hpp"

#include <algorithm>

namespace tovik::platform {

struct SeatListeners {
    static constexpr wl_seat_listener kSeat = {
        .capabilities =
            [](void* data, wl_seat*, uint32_t capabilities) {
                auto& self = *static_cast<Seat*>(data);
                uint32_t previous = self.m_capabilities;
                self.m_capabilities = capabilities;
                if (auto& handler = self.m_owner->m_handlers.on_capabilities)
                    handler(self, previous);
            },
        .name =
            [](void* data, wl_seat*, const char* name) {
                static_cast<Seat*>(data)->m_name = name;
            },
    };
};

Seats::Seats(Registry& registry, VersionRange at_start, VersionRange later, Handlers handlers)
    : m_registry(registry), m_at_start(at_start), m_later(later), m_handlers(std::move(handlers)) {
    registry.subscribe(*this);
}

Seats::~Seats() { m_registry.unsubscribe(*this); }

Seat* Seats::find(const wl_seat* seat) const {
    for (const auto& candidate : m_seats) {
        if (candidate->wl() == seat) return candidate.get();
    }
    return nullptr;
}

void Seats::global_added(Registry& registry, const Global& global, bool at_start) {
    if (global.interface != wl_seat_interface.name) return;
    auto bound = registry.bind<wl_seat>(global, at_start ? m_at_start : m_later);
    if (!bound) return;
    std::unique_ptr<Seat> seat(new Seat());
    seat->m_seat = std::move(*bound);
    seat->m_global_name = global.name;
    seat->m_owner = this;
    wl_seat_add_listener(seat->wl(), &SeatListeners::kSeat, seat.get());
    m_seats.push_back(std::move(seat));
    if (m_handlers.on_new) m_handlers.on_new(*m_seats.back());
}

void Seats::global_removed(Registry&, const Global& global) {
    auto it = std::find_if(m_seats.begin(), m_seats.end(), [&](const auto& seat) {
        return seat->m_global_name == global.name;
    });
    if (it == m_seats.end()) return;
    std::unique_ptr<Seat> seat = std::move(*it);
    m_seats.erase(it);
    if (m_handlers.on_removed) m_handlers.on_removed(*seat);
}

}  // namespace tovik::platform
