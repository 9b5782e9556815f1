#pragma once
// What the input glue keeps between events, beside each surface's own (input/surface_input.hpp):
// the seats (event_loop/seat/seat_input.hpp), the tooltip, the serial of the last press, the
// input method's unheard change and the focus waiting for a widget key.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "event_loop/ids.hpp"
#include "event_loop/seat/seat_input.hpp"
#include "input/gesture.hpp"
#include "platform/reactor.hpp"
#include "platform/wayland/fwd.hpp"
#include "widget/record.hpp"

namespace tovik {

// The hover tooltip armed by the pointer, shown once its deadline has passed.
struct PendingTooltip {
    std::string text;
    SurfaceTarget target = SurfaceTarget::main();
    platform::TimePoint deadline{};
    WidgetIndex widget_index = 0;
    Rect bounds{};  // the widget's laid-out rectangle, physical pixels of its surface
};

// The tooltip on screen.
struct ShownTooltip {
    std::string text;
    SurfaceTarget target = SurfaceTarget::main();
    Rect bounds{};
};

// A request to focus the widget with this key as soon as a surface shows it.
struct PendingFocusKey {
    WidgetId key;
    bool view_asked = false;  // a new view was asked for because no surface showed the key
};

// The serial of the last left press or touch down, with its seat: a popup's grab and a copy
// name it.
struct LastInput {
    uint32_t serial = 0;
    wl_seat* seat = nullptr;
};

struct InputState {
    // In the order the compositor announced them; a seat keeps its place while it exists, so
    // its devices' callbacks and its repeat timer hold it by reference.
    std::list<SeatInput> seats;
    LastInput last_input;
    // The one tooltip, armed by whichever pointer hovers.
    std::optional<PendingTooltip> pending_tooltip{};
    std::optional<ShownTooltip> shown_tooltip{};
    // The edit that the input method changed since its change callback was last called
    // (event_loop/seat_events/input_method.hpp).
    std::optional<std::pair<SurfaceTarget, WidgetIndex>> input_method_unheard;
    std::optional<PendingFocusKey> pending_focus_key;

    // The seat whose input method is composing, the first if several are: its composition is
    // drawn in the focused edit of the surface its keyboard is on.
    const SeatInput* composing_seat() const {
        for (const SeatInput& seat : seats)
            if (seat.text_input.preedit) return &seat;
        return nullptr;
    }

    // The surface the first seat's keyboard is on: the window focus the accessibility tree shows.
    SurfaceTarget keyboard_focus() const {
        return seats.empty() ? SurfaceTarget::main() : seats.front().keyboard.surface;
    }
};

// Calls f(surface, gesture) for every press held, each seat's pointer first, then its fingers.
template <typename State, typename F>
    requires std::same_as<std::remove_const_t<State>, InputState>
void for_each_press(State& state, F&& f) {
    for (auto& seat : state.seats) {
        if (seat.pointer.press) f(seat.pointer.press->surface, seat.pointer.press->gesture);
        for (auto& [id, finger] : seat.touch.fingers)
            if (finger.press) f(finger.surface, *finger.press);
    }
}

}  // namespace tovik
