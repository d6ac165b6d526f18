#pragma once

#include <string>

#include "link/transport/TransportFactory.h"

namespace kestrune {

// A network serial port reached over Telnet with the com-port option (RFC 2217).
class Rfc2217Transport {
public:
    // Opens "rfc2217://host:port".
    static OpenOutcome Open(const std::string& portName);
};

}  // namespace kestrune
