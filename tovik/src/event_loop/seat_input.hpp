#pragma once
// The seats' devices in the run: made and dropped as the seats' capabilities come and go and as
// seats are withdrawn, each handing its events to the input handlers.

#include <cstdint>

#include "event_loop/app_data.hpp"

namespace tovik {

// A capabilities event of `seat`, which had `previous` before (WL_SEAT_CAPABILITY_* bits): each
// capability gained, in the order keyboard, pointer, touch, makes its device unless one exists;
// each lost drops the device if it is this seat's, and takes it from the first other seat that
// has the capability.
void seat_capabilities(AppData& app_data, const platform::Seat& seat, uint32_t previous);

// `seat` was withdrawn (it is out of the seat list): its devices are replaced as if it had lost
// every capability.
void seat_removed(AppData& app_data, const platform::Seat& seat);

}  // namespace tovik
