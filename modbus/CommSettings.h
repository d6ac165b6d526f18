#pragma once

#include <cstdint>
#include <string>

#include "link/transport/LineCodes.h"
#include "link/transport/SerialTransport.h"

namespace kestrune {

// Settings of the Modbus link to the I/O client, the eleven values the calibration program's
// profile stores, in that order.
struct SCommSettings {
    std::string portName;       // e.g. "COM1:"; one trailing ':' is dropped when opening
    int baudIndex = 5;          // 0 = 1200 ... 7 = 115200; any other code means 9600
    int dataBits = 1;           // 0 = 7 data bits, any other = 8
    int parity = 0;             // 0 = none, 1 = even, any other = odd
    int stopBits = 0;           // 0 or negative = one, 1 or more = two
    int slaveAddress = 1;       // sent as one byte
    int mode = 0;               // 0 = ASCII, any other = RTU
    int responseTimeout = 500;  // ms allowed for the start of a reply; below 20 acts as 20
    int reserved = 1000;        // carried and stored, never read
    int autoBaud = 1;           // search baud rates when the device does not answer
    int autoPort = 1;           // search other PC ports when the configured one fails

    bool operator==(const SCommSettings&) const = default;
};

namespace modbus {

// The line format the settings stand for: the record's codes (baud code, data bits 0 = 7 and
// otherwise 8, parity 0 none / 1 even / otherwise odd, stop bits 1 or more = two) as a
// LineSettings.
inline LineSettings ToLineSettings(const SCommSettings& s) {
    LineSettings line;
    line.baudRate = static_cast<uint32_t>(BaudCodeToRate(s.baudIndex));
    line.dataBits = s.dataBits == 0 ? 7 : 8;
    line.parity = s.parity == 0 ? Parity::None : (s.parity == 1 ? Parity::Even : Parity::Odd);
    line.stopBits = s.stopBits >= 1 ? StopBits::Two : StopBits::One;
    return line;
}

}  // namespace modbus

}  // namespace kestrune
