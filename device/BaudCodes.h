#pragma once

#include <cstdint>

// The baud codes themselves (BaudCodeToRate, BaudRateToCode) are shared with the Modbus link.
#include "link/transport/LineCodes.h"

namespace kestrune {

// The radio's own baud byte (radio image offset 66) for the same rates:
// 0x40, 0xA0, 0xD0, 0xE8, 0xF4, 0xFA, 0xFC, 0xFE for codes 0 to 7.
// Returns -1 for a byte that is not one of them.
int RadioBaudByteToCode(uint8_t byte);
// The radio baud byte of a code; 0 for a code outside 0 to 7.
uint8_t BaudCodeToRadioByte(int code);

}  // namespace kestrune
