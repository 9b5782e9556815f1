#pragma once
// Seat tracking: every wl_seat the compositor announces is bound (seats present at start within
// one version range, later ones within another) with its name and capabilities. The owner hears
// of new seats, of each capabilities event with what the seat had before, and of removals.
//
// The seat's devices: a Pointer hands over its events one frame at a time (wl_pointer.frame,
// seat version 5 and later; older seats deliver each event at once), the horizontal and vertical
// axis of one frame joined into one event with the frame's axis source; a Touch hands over the
// events of one touch frame, and a cancel at once. The keyboard is in keyboard.hpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/wayland/global_list.hpp"
#include "platform/wayland/input_events.hpp"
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

// Gathers the raw wl_pointer events into frames. Without frames (`framed` false) every event is
// a frame of its own.
class PointerFrames {
public:
    using Deliver = std::function<void(std::span<const PointerEvent>)>;
    PointerFrames(bool framed, Deliver deliver) : m_framed(framed), m_deliver(std::move(deliver)) {}

    void enter(uint32_t serial, wl_surface* surface, double x, double y);
    void leave(uint32_t serial, wl_surface* surface);
    void motion(uint32_t time, double x, double y);
    void button(uint32_t serial, uint32_t time, uint32_t button, bool pressed);
    void axis(uint32_t time, uint32_t axis, double value);  // WL_POINTER_AXIS_*
    void axis_source(uint32_t source);
    void frame();

private:
    void push(PointerEvent event);

    bool m_framed;
    Deliver m_deliver;
    std::vector<PointerEvent> m_events;
    std::optional<size_t> m_axis;  // the joined axis event of the frame being gathered
    std::optional<uint32_t> m_source;
    wl_surface* m_surface = nullptr;
    double m_x = 0.0, m_y = 0.0;
};

class Pointer {
public:
    // A wl_pointer of `seat` whose frames go to `deliver`; none when the seat no longer has one.
    static std::unique_ptr<Pointer> create(wl_seat* seat, PointerFrames::Deliver deliver);
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    wl_pointer* wl() const { return m_pointer.get(); }

private:
    friend struct PointerListeners;
    Pointer(bool framed, PointerFrames::Deliver deliver) : m_frames(framed, std::move(deliver)) {}

    PointerFrames m_frames;
    WlPtr<wl_pointer> m_pointer;
};

// Gathers the raw wl_touch events into frames: handed over at wl_touch.frame, or at once when
// the last finger is lifted; a cancel drops what was gathered and is handed over alone.
class TouchFrames {
public:
    using Deliver = std::function<void(std::span<const TouchEvent>)>;
    explicit TouchFrames(Deliver deliver) : m_deliver(std::move(deliver)) {}

    void push(TouchEvent event);
    void frame();

private:
    Deliver m_deliver;
    std::vector<TouchEvent> m_events;
    std::vector<int32_t> m_down;  // the fingers the compositor reported down
};

class Touch {
public:
    static std::unique_ptr<Touch> create(wl_seat* seat, TouchFrames::Deliver deliver);
    Touch(const Touch&) = delete;
    Touch& operator=(const Touch&) = delete;

    wl_touch* wl() const { return m_touch.get(); }

private:
    friend struct TouchListeners;
    explicit Touch(TouchFrames::Deliver deliver) : m_frames(std::move(deliver)) {}

    TouchFrames m_frames;
    WlPtr<wl_touch> m_touch;
};

}  // namespace tovik::platform
