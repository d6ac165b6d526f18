#pragma once

#include <functional>
#include <memory>
#include <string>

#include "link/transport/SerialTransport.h"

namespace kestrune {

// Why an open failed, for the caller's message.
// Denied: the system refused the user access to the port (on Linux: not in the "dialout" group).
enum class OpenError { None, NotFound, Busy, Refused, Denied, Unreachable, BadName };

struct OpenOutcome {
    std::unique_ptr<SerialTransport> transport;  // null on failure
    OpenError error = OpenError::None;
    std::string detail;  // the system's own words, for logs and messages
};

// Opens the line a port name stands for:
//   "COMn" or "COMn:"        /dev/ttyS{n-1} on Linux, \\.\COMn on Windows
//   "ttyUSB0"                /dev/ttyUSB0 (a bare device name)
//   "/dev/pts/3"             the path as it is
//   "rfc2217://host:port"    a network serial port
//   "scheme:rest"            a registered scheme, e.g. "sim:" for simulated devices
// One trailing colon is dropped first. The line is opened exclusively.
OpenOutcome OpenSerialTransport(const std::string& portName);

// Opens the line a port name stands for. OpenSerialTransport is one; the simulator registers
// one per scheme, and tests hand their own to the objects that open ports.
using TransportOpener = std::function<OpenOutcome(const std::string& portName)>;

// Whether the port can be opened now, for the lists of available ports. A network port is
// connected and released without any line setting sent: the probe must not change the rate of a
// line that another program is using through the same device server.
bool ProbeSerialTransport(const std::string& portName);

// Lets another library (the simulator) serve names "scheme:...". The opener receives the whole
// name. Registering the same scheme again replaces the opener.
void RegisterTransportScheme(const std::string& scheme, TransportOpener opener);
void UnregisterTransportScheme(const std::string& scheme);

// The OS device path a "COMn", bare or absolute name maps to (after the trailing colon is
// dropped); empty for network and scheme names.
std::string DevicePathForPortName(const std::string& portName);

}  // namespace kestrune
