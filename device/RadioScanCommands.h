#pragma once

#include <cstdint>

namespace kestrune {

// The radio commands a channel search needs, answered by the radio in its command mode.
// Each returns 0 on success and 2 when the radio did not answer.
class RadioScanCommands {
public:
    virtual ~RadioScanCommands() = default;
    // Sets the radio to client mode.
    virtual int RadioBeginScan() = 0;
    virtual int RadioChangeChannel(int channel, bool alternate) = 0;
    // status receives 1 when the radio is in range of a host.
    virtual int RadioStatusRequest(uint8_t& status) = 0;
    virtual int RadioReadRssi(uint8_t& strength) = 0;
};

}  // namespace kestrune
