#pragma once

#include <memory>
#include <string>

#include "sim/DevSimOptions.h"
#include "sim/SerialPeer.h"

namespace kestrune::sim {

// Builds the simulated device one group of options describes: the configuration from the
// family's defaults, the config file's device keys, the --family and --baud options and the
// --io-baud, --io-mode and --io-address options (as the io_* keys, after the file's); for a
// wireless I/O client (family 3) the I/O coprocessor sits on the device side of the routing
// matrix and answers the microcontroller's settings commands. With coprocessorOnly the peer is
// that coprocessor alone, a Modbus slave at its own settings. Null with a message on a bad
// option or config key.
std::shared_ptr<SerialPeer> BuildSimulatedDevice(const DeviceOptions& options, std::string& error);

// The config-file keys of the device, for --help.
std::string SimulatedDeviceHelp();

}  // namespace kestrune::sim
