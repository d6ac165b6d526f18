#include "device/BaudCodes.h"

#include <array>
#include <cstddef>

namespace kestrune {

namespace {

constexpr std::array<int, kBaudCodeCount> kRates = {1200,  2400,  4800,  9600,
                                                    19200, 38400, 57600, 115200};
constexpr std::array<uint8_t, kBaudCodeCount> kRadioBytes = {0x40, 0xA0, 0xD0, 0xE8,
                                                             0xF4, 0xFA, 0xFC, 0xFE};

}  // namespace

int BaudCodeToRate(int code) {
    if (code < 0 || code >= kBaudCodeCount)
        return kRates[kDefaultBaudCode];
    return kRates[static_cast<size_t>(code)];
}

int BaudRateToCode(int rate) {
    for (size_t i = 0; i < kRates.size(); ++i) {
        if (kRates[i] == rate)
            return static_cast<int>(i);
    }
    return kDefaultBaudCode;
}

int RadioBaudByteToCode(uint8_t byte) {
    for (size_t i = 0; i < kRadioBytes.size(); ++i) {
        if (kRadioBytes[i] == byte)
            return static_cast<int>(i);
    }
    return -1;
}

uint8_t BaudCodeToRadioByte(int code) {
    if (code < 0 || code >= kBaudCodeCount)
        return 0;
    return kRadioBytes[static_cast<size_t>(code)];
}

}  // namespace kestrune
