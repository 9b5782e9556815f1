/*
 * Turns the callbacks libwayland makes for seats, pointers and touch devices into calls on C++
 * objects. The listener tables find their object through the data pointer given when the listener
 * was added, so a Seat, Pointer or Touch must keep its address while its proxy lives. Seats holds
 * the seats in a GlobalList and passes news of them to optional handlers. Pointer and Touch feed
 * PointerFrames and TouchFrames, which collect events and pass them to a deliver callback during
 * event dispatch. The span it gets points at local storage, so the callback must copy what it
 * wants to keep.
 */
#include "platform/wayland/seat.hpp"

namespace tovik::platform {

// A struct, so that Seat and Seats can name it a friend: the callbacks reach private members.
// libwayland keeps only a pointer to a listener table, so the table has to be static.
struct SeatListeners {
    static constexpr wl_seat_listener kSeat = {
        .capabilities =
            [](void* data, wl_seat*, uint32_t capabilities) {
                auto& self = *static_cast<Seat*>(data);
                uint32_t previous = self.m_capabilities;
                // Stored before the handler runs, which therefore reads the new bits from the seat
                // and gets the old ones as its argument. When a seat with pointer and keyboard (1
                // | 2 = 3) loses the keyboard, capabilities() is 1 and previous is 3. At the first
                // event previous is 0.
                self.m_capabilities = capabilities;
                if (auto& handler = self.m_owner->m_handlers.on_capabilities)
                    handler(self, previous);
            },
        .name =
            [](void* data, wl_seat*, const char* name) {
                // The string is only good during the callback, so it is copied. A seat bound below
                // version 2 gets no name event and its name stays empty.
                static_cast<Seat*>(data)->m_name = name;
            },
    };
};

// on_new can run before this constructor returns, so a handler must not rely on the caller already
// having its Seats.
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
                          // Calling an empty std::function throws, so a handler the owner left out
                          // is skipped.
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
    // The listener gets the heap object's address, which does not change when the unique_ptr is
    // moved. m_owner must be set by the time events are dispatched, as the capabilities callback
    // follows it unchecked.
    wl_seat_add_listener(seat->wl(), &SeatListeners::kSeat, seat.get());
    return seat;
}

}  // namespace tovik::platform

namespace tovik::platform {

void PointerFrames::push(PointerEvent event) {
    m_events.push_back(std::move(event));
    if (!m_framed) frame();
}

// Motion, button and axis events name no surface, and the last two no position either; what is
// stored here fills them in.
void PointerFrames::enter(uint32_t serial, wl_surface* surface, double x, double y) {
    m_surface = surface;
    m_x = x;
    m_y = y;
    push({.kind = PointerEvent::Kind::Enter, .surface = surface, .x = x, .y = y, .serial = serial});
}

void PointerFrames::leave(uint32_t serial, wl_surface* surface) {
    // wl_pointer.leave brings no position, so the last known one is used. The surface is forgotten
    // only after the event is made.
    push({.kind = PointerEvent::Kind::Leave, .surface = surface, .x = m_x, .y = m_y, .serial = serial});
    m_surface = nullptr;
}

void PointerFrames::motion(uint32_t time, double x, double y) {
    m_x = x;
    m_y = y;
    push({.kind = PointerEvent::Kind::Motion, .surface = m_surface, .x = x, .y = y, .time = time});
}

void PointerFrames::button(uint32_t serial, uint32_t time, uint32_t button, bool pressed) {
    push({.kind = pressed ? PointerEvent::Kind::Press : PointerEvent::Kind::Release,
          .surface = m_surface,
          .x = m_x,
          .y = m_y,
          .serial = serial,
          .time = time,
          .button = button});
}

// Vertical 10, horizontal 4 and vertical 5 within one frame add 15 and 4 to a single event, which
// keeps the time and the place in the order of the first of them.
void PointerFrames::axis(uint32_t time, uint32_t axis, double value) {
    if (!m_axis) {
        // An index and not a pointer, because a later event of the frame may make the vector
        // reallocate.
        m_axis = m_events.size();
        m_events.push_back({.kind = PointerEvent::Kind::Axis, .surface = m_surface, .x = m_x, .y = m_y, .time = time});
    }
    PointerEvent& joined = m_events[*m_axis];
    (axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL ? joined.horizontal : joined.vertical) += value;
    if (!m_framed) frame();
}

// Held until frame(), since the source may arrive before the axis event it belongs to.
void PointerFrames::axis_source(uint32_t source) { m_source = source; }

void PointerFrames::frame() {
    if (m_axis) m_events[*m_axis].axis_source = m_source;
    std::vector<PointerEvent> events = std::move(m_events);
    // Everything is reset before the callback runs, so events that arrive during it start a new
    // frame. clear() is needed because a moved-from vector has no guaranteed content.
    m_events.clear();
    m_axis.reset();
    m_source.reset();
    // A frame that brought only a source or an axis stop has gathered nothing and is not
    // delivered.
    if (!events.empty() && m_deliver) m_deliver(events);
}

struct PointerListeners {
    static Pointer& self(void* data) { return *static_cast<Pointer*>(data); }

    static constexpr wl_pointer_listener kPointer = {
        .enter = [](void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) { self(data).m_frames.enter(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y)); },
        .leave = [](void* data, wl_pointer*, uint32_t serial,
                    wl_surface* surface) { self(data).m_frames.leave(serial, surface); },
        .motion = [](void* data, wl_pointer*, uint32_t time, wl_fixed_t x,
                     wl_fixed_t y) { self(data).m_frames.motion(time, wl_fixed_to_double(x), wl_fixed_to_double(y)); },
        .button =
            [](void* data, wl_pointer*, uint32_t serial, uint32_t time, uint32_t button, uint32_t state) {
                self(data).m_frames.button(serial, time, button, state == WL_POINTER_BUTTON_STATE_PRESSED);
            },
        .axis = [](void* data, wl_pointer*, uint32_t time, uint32_t axis,
                   wl_fixed_t value) { self(data).m_frames.axis(time, axis, wl_fixed_to_double(value)); },
        .frame = [](void* data, wl_pointer*) { self(data).m_frames.frame(); },
        .axis_source = [](void* data, wl_pointer*, uint32_t source) { self(data).m_frames.axis_source(source); },
        .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
        .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
        .axis_value120 = [](void*, wl_pointer*, uint32_t, int32_t) {},
    };
};

std::unique_ptr<Pointer> Pointer::create(wl_seat* seat, PointerFrames::Deliver deliver) {
    // A wl_pointer takes its seat's version. At version 4 no frame event would ever come, and
    // events held back for one would never be delivered.
    const bool framed = proxy_version(seat) >= WL_POINTER_FRAME_SINCE_VERSION;
    std::unique_ptr<Pointer> pointer(new Pointer(framed, std::move(deliver)));
    pointer->m_pointer.reset(wl_seat_get_pointer(seat));
    if (!pointer->m_pointer) return nullptr;
    wl_pointer_add_listener(pointer->wl(), &PointerListeners::kPointer, pointer.get());
    return pointer;
}

void TouchFrames::push(TouchEvent event) {
    switch (event.kind) {
    case TouchEvent::Kind::Cancel: {
        m_events.clear();
        // A cancel ends every touch, and no Up follows for these fingers. Left in the list, they
        // would keep a later last Up from finding it empty.
        m_down.clear();
        const TouchEvent cancel = event;
        if (m_deliver) m_deliver(std::span(&cancel, 1));
        return;
    }
    case TouchEvent::Kind::Down: m_down.push_back(event.id); break;
    case TouchEvent::Kind::Up: std::erase(m_down, event.id); break;
    default: break;
    }
    // With fingers 0 and 1 down, lifting 0 leaves 1 in the list and the event waits for the frame;
    // lifting 1 empties it. The Up is added first so that it goes out with its batch, and the
    // wl_touch.frame that follows then finds nothing to deliver.
    const bool last_lifted = event.kind == TouchEvent::Kind::Up && m_down.empty();
    m_events.push_back(event);
    if (last_lifted) frame();
}

void TouchFrames::frame() {
    std::vector<TouchEvent> events = std::move(m_events);
    m_events.clear();
    if (!events.empty() && m_deliver) m_deliver(events);
}

struct TouchListeners {
    static TouchFrames& frames(void* data) { return static_cast<Touch*>(data)->m_frames; }

    static constexpr wl_touch_listener kTouch = {
        .down =
            [](void* data, wl_touch*, uint32_t serial, uint32_t time, wl_surface* surface, int32_t id, wl_fixed_t x,
               wl_fixed_t y) {
                frames(data).push({.kind = TouchEvent::Kind::Down,
                                   .serial = serial,
                                   .time = time,
                                   .surface = surface,
                                   .id = id,
                                   .x = wl_fixed_to_double(x),
                                   .y = wl_fixed_to_double(y)});
            },
        .up =
            [](void* data, wl_touch*, uint32_t serial, uint32_t time, int32_t id) {
                // The protocol gives Up no surface or position, and Motion no surface, so the
                // receiver has to remember them by id from the Down.
                frames(data).push({.kind = TouchEvent::Kind::Up, .serial = serial, .time = time, .id = id});
            },
        .motion =
            [](void* data, wl_touch*, uint32_t time, int32_t id, wl_fixed_t x, wl_fixed_t y) {
                frames(data).push({.kind = TouchEvent::Kind::Motion,
                                   .time = time,
                                   .id = id,
                                   .x = wl_fixed_to_double(x),
                                   .y = wl_fixed_to_double(y)});
            },
        .frame = [](void* data, wl_touch*) { frames(data).frame(); },
        .cancel = [](void* data, wl_touch*) { frames(data).push({.kind = TouchEvent::Kind::Cancel}); },
        .shape =
            [](void* data, wl_touch*, int32_t id, wl_fixed_t, wl_fixed_t) {
                // Only the finger's id is passed on; the axis lengths, like the angle of an
                // orientation event, are dropped.
                frames(data).push({.kind = TouchEvent::Kind::Shape, .id = id});
            },
        .orientation =
            [](void* data, wl_touch*, int32_t id, wl_fixed_t) {
                frames(data).push({.kind = TouchEvent::Kind::Orientation, .id = id});
            },
    };
};

// Needs no version check as Pointer::create does: wl_touch has had its frame event from version 1.
std::unique_ptr<Touch> Touch::create(wl_seat* seat, TouchFrames::Deliver deliver) {
    std::unique_ptr<Touch> touch(new Touch(std::move(deliver)));
    touch->m_touch.reset(wl_seat_get_touch(seat));
    if (!touch->m_touch) return nullptr;
    wl_touch_add_listener(touch->wl(), &TouchListeners::kTouch, touch.get());
    return touch;
}

}  // namespace tovik::platform
