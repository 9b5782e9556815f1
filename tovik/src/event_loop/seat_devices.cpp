/*
 * Frees the SeatDevices object that a SeatInput owns.
 */
#include "event_loop/seat_devices.hpp"

namespace tovik {

void SeatDevicesDeleter::operator()(SeatDevices* devices) const { delete devices; }

}  // namespace tovik
