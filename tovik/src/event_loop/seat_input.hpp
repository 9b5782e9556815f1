#pragma once
// The seats' devices in the run: made and dropped as the seats' capabilities come and go and as
// seats are withdrawn, each handing its events to the input glue (event_loop/input/) with the
// part of the loop state that the glue is lent. The first seat's text-input object is a device
// of the same kind: made when the seat is there, kept for the seat's life.

#include <cstdint>

#include "event_loop/app_data.hpp"
#include "event_loop/input/input_context.hpp"

namespace tovik {

// What the input glue is lent of `app_data`: its surfaces, the input state and the loop's
// requests, with the maker of the first seat's text-input object.
InputContext input_context(AppData& app_data);

// A capabilities event of `seat`, which had `previous` before (WL_SEAT_CAPABILITY_* bits): each
// capability gained, in the order keyboard, pointer, touch, makes its device unless one exists;
// each lost drops the device if it is this seat's, and takes it from the first other seat that
// has the capability.
void seat_capabilities(AppData& app_data, const platform::Seat& seat, uint32_t previous);

// `seat` was withdrawn (it is out of the seat list): its devices are replaced as if it had lost
// every capability.
void seat_removed(AppData& app_data, const platform::Seat& seat);

// The first seat has its text-input object from the moment it is there; when that seat goes, the
// next first seat gets one.
void text_input_seat_added(AppData& app_data, const platform::Seat& seat);
void text_input_seat_removed(AppData& app_data, const platform::Seat& seat);

}  // namespace tovik
