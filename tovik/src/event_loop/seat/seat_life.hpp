#pragma once
// The life of the run's seats: one SeatInput per wl_seat (event_loop/seat/seat_input.hpp), made
// when the seat is announced and dropped when it is withdrawn, with the devices its capabilities
// give it, each handing its events to the input glue (event_loop/seat_events/) with the part of
// the loop state that the glue is lent and its own seat. A seat's text-input object is made with
// the seat and kept for its life.

#include <cstdint>

#include "event_loop/app_data.hpp"
#include "event_loop/seat_events/input_context.hpp"

namespace tovik {

// What the input glue is lent of `app_data`: its surfaces, the input state and the loop's
// requests, with the seat whose device sent the event (none for what the turn does).
InputContext input_context(AppData& app_data, SeatInput* seat = nullptr);

// `seat` was announced: its SeatInput is made, with its text-input object.
void seat_added(AppData& app_data, const platform::Seat& seat);

// A capabilities event of `seat`, which had `previous` before (WL_SEAT_CAPABILITY_* bits): each
// capability gained, in the order keyboard, pointer, touch, makes the seat's device; each lost
// drops it, ending what the device began.
void seat_capabilities(AppData& app_data, const platform::Seat& seat, uint32_t previous);

// `seat` was withdrawn: its devices go as if it had lost every capability, then its SeatInput
// with its text-input object.
void seat_removed(AppData& app_data, const platform::Seat& seat);

// The SeatInput of `seat`; none for a seat the run does not know.
SeatInput* find_seat_input(InputState& input, const wl_seat* seat);

}  // namespace tovik
