#include "platform/wayland/seat.hpp"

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
    : m_handlers(std::move(handlers)),
      m_seats(registry,
              {
                  .at_start = at_start,
                  .later = later,
                  .make =
                      [this](WlPtr<wl_seat> proxy, const Global& global) {
                          return make_seat(std::move(proxy), global);
                      },
                  .on_added =
                      [this](Seat& seat) {
                          if (m_handlers.on_new) m_handlers.on_new(seat);
                      },
                  .on_removed =
                      [this](Seat& seat) {
                          if (m_handlers.on_removed) m_handlers.on_removed(seat);
                      },
              }) {}

Seats::~Seats() = default;

std::unique_ptr<Seat> Seats::make_seat(WlPtr<wl_seat> proxy, const Global& global) {
    std::unique_ptr<Seat> seat(new Seat());
    seat->m_seat = std::move(proxy);
    seat->m_global_name = global.name;
    seat->m_owner = this;
    wl_seat_add_listener(seat->wl(), &SeatListeners::kSeat, seat.get());
    return seat;
}

}  // namespace tovik::platform
