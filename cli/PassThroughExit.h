#pragma once

#include "device/CISMDevice.h"
#include "modbus/ModbusLink.h"

namespace kestrune::cli {

// A command that asked the device to pass its maintenance line through (to the radio, to the
// I/O coprocessor) ends the pass-through before it lets go of the port, whatever happened on
// the way: with a break on the live line. When the line went away during the command (a network
// connection dropped, an adapter pulled and put back) or the command's own sequence closed it,
// the port is opened again first, so that the break reaches the device and not a dead
// connection. A device that is not passing through takes the break as nothing.

// The break of the device model's commands, when the device was asked for pass-through during
// the session (answered or not).
inline constexpr int kPassThroughExitBreakMs = 500;

// For commands over the device model: ends a pass-through the session asked for.
void EndPassThrough(CISMDevice& device);

// For the calibration program's link (kestrune iocal): ends the pass-through on the link's
// port, which is opened again by name when it is closed or no longer takes a break, then
// closed.
void EndPassThrough(CModbusLink& link, Clock& clock);

}  // namespace kestrune::cli
