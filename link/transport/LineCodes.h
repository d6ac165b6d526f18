#pragma once

#include <cstdint>
#include <optional>

#include "link/transport/SerialTransport.h"

namespace kestrune {

// The numbers that stand for a line's format where a record, a profile value or a saved file
// keeps one. Inside the program a line's format is a LineSettings; these convert at the edges.

// Baud codes, shared by the device, the pages, the saved files and the profiles:
// 0 = 1200, 1 = 2400, 2 = 4800, 3 = 9600, 4 = 19200, 5 = 38400, 6 = 57600, 7 = 115200.
inline constexpr int kBaudCodeCount = 8;
inline constexpr int kDefaultBaudCode = 3;
inline constexpr int kBaudCodeRates[kBaudCodeCount] = {1200,  2400,  4800,  9600,
                                                       19200, 38400, 57600, 115200};

// Rate of a baud code; any code outside 0 to 7 means 9600.
constexpr int BaudCodeToRate(int code) {
    return code >= 0 && code < kBaudCodeCount ? kBaudCodeRates[code]
                                              : kBaudCodeRates[kDefaultBaudCode];
}

// Code of a rate; any rate not in the table gives code 3.
constexpr int BaudRateToCode(int rate) {
    for (int code = 0; code < kBaudCodeCount; ++code) {
        if (kBaudCodeRates[code] == rate)
            return code;
    }
    return kDefaultBaudCode;
}

// Serial-API parity codes: 0 none, 1 odd, 2 even, 3 mark, 4 space. Nothing for another code.
constexpr std::optional<Parity> ParityFromCode(int code) {
    switch (code) {
        case 0:
            return Parity::None;
        case 1:
            return Parity::Odd;
        case 2:
            return Parity::Even;
        case 3:
            return Parity::Mark;
        case 4:
            return Parity::Space;
        default:
            return std::nullopt;
    }
}

constexpr int ParityCode(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return 1;
        case Parity::Even:
            return 2;
        case Parity::Mark:
            return 3;
        case Parity::Space:
            return 4;
        case Parity::None:
            break;
    }
    return 0;
}

// Serial-API stop-bits codes: 0 one stop bit, 2 two (1, one and a half, has no line here).
constexpr std::optional<StopBits> StopBitsFromCode(int code) {
    if (code == 0)
        return StopBits::One;
    if (code == 2)
        return StopBits::Two;
    return std::nullopt;
}

constexpr int StopBitsCode(StopBits stopBits) {
    return stopBits == StopBits::Two ? 2 : 0;
}

}  // namespace kestrune
