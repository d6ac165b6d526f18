#pragma once

#include <cstdint>

namespace kestrune {

// Baud codes shared by the device, the pages, the saved files and the profiles:
// 0 = 1200, 1 = 2400, 2 = 4800, 3 = 9600, 4 = 19200, 5 = 38400, 6 = 57600, 7 = 115200.
inline constexpr int kBaudCodeCount = 8;
inline constexpr int kDefaultBaudCode = 3;

// Rate of a baud code; any code outside 0 to 7 means 9600.
int BaudCodeToRate(int code);
// Code of a rate; any rate not in the table gives code 3.
int BaudRateToCode(int rate);

// The radio's own baud byte (radio image offset 66) for the same rates:
// 0x40, 0xA0, 0xD0, 0xE8, 0xF4, 0xFA, 0xFC, 0xFE for codes 0 to 7.
// Returns -1 for a byte that is not one of them.
int RadioBaudByteToCode(uint8_t byte);
// The radio baud byte of a code; 0 for a code outside 0 to 7.
uint8_t BaudCodeToRadioByte(int code);

}  // namespace kestrune
