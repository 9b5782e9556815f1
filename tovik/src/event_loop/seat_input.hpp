#pragma once
// The seat's devices in the run: made and dropped as a seat's capabilities come and go, each
// handing its events to the input handlers.

#include <cstdint>

#include "event_loop/app_data.hpp"

namespace tovik {

// A capabilities event of `seat`, which had `previous` before (WL_SEAT_CAPABILITY_* bits): each
// capability gained, in the order keyboard, pointer, touch, makes its device unless one exists;
// each lost drops it.
void seat_capabilities(AppData& app_data, const platform::Seat& seat, uint32_t previous);

}  // namespace tovik
