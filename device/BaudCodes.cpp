/*
 * Converts between baud codes and the radio's baud bytes by position in one eight-entry table. A
 * byte's index is its code. An unknown byte gives -1, and a code outside the table gives 0.
 */
#include "device/BaudCodes.h"

#include <array>
#include <cstddef>

namespace kestrune {

namespace {

constexpr std::array<uint8_t, kBaudCodeCount> kRadioBytes = {0x40, 0xA0, 0xD0, 0xE8,
                                                             0xF4, 0xFA, 0xFC, 0xFE};

}  // namespace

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
