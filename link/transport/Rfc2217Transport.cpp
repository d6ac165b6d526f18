#include "link/transport/Rfc2217Transport.h"

namespace kestrune {

OpenOutcome Rfc2217Transport::Open(const std::string& portName) {
    OpenOutcome out;
    out.error = OpenError::Unreachable;
    out.detail = portName + ": network serial ports are not available in this build yet";
    return out;
}

}  // namespace kestrune
