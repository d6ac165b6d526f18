#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/device/DeviceConfig.h"

namespace kestrune::sim {

using RadioEeprom = std::array<uint8_t, 256>;

// EEPROM offsets the simulated parts look at.
namespace radio_offset {
inline constexpr uint8_t kYear = 24;         // four characters
inline constexpr uint8_t kFirmware = 29;     // seven characters
inline constexpr uint8_t kVersion = 31;      // three characters inside the firmware text
inline constexpr uint8_t kChannel = 64;      // RF channel 0-55
inline constexpr uint8_t kMode = 65;         // 0x01 host, 0x02 client
inline constexpr uint8_t kBaud = 66;         // one of the eight radio baud bytes
inline constexpr uint8_t kParityMode = 111;  // 0xE3 on, 0xFF off
inline constexpr uint8_t kNetworkId = 118;
inline constexpr uint8_t kRs485 = 127;  // 0xE3 on, 0xFF off
inline constexpr uint8_t kMac = 128;    // six bytes
}  // namespace radio_offset

// The eight rates of the device's baud codes 0 to 7 (1200 ... 115200); 0 for another code.
uint32_t DeviceBaudRate(uint8_t code);
// The code of one of the eight rates, nothing for another rate.
std::optional<uint8_t> DeviceBaudCode(uint32_t rate);
// The radio's baud byte for a baud code (0x40 ... 0xFE), 0xFF for another code.
uint8_t RadioBaudByte(uint8_t code);
// The baud code a radio baud byte stands for, nothing for another byte.
std::optional<uint8_t> RadioBaudCode(uint8_t baudByte);

// Bits of a Modbus character of the I/O client: 8, plus one each for eight data bits, two stop
// bits and a parity bit.
int ModbusCharacterBits(const IoClientConfig& io);

// The radio EEPROM as the factory leaves it for the configured family and radio: identification
// text, year, firmware text with the version, MAC address, and settings that the configuration
// rules accept for that family (RS-485 driver on for families 2 to 4; for family 3 the radio's
// rate and parity mode follow the I/O client's Modbus interface; a host for family 4).
RadioEeprom FactoryRadioImage(const DeviceConfig& config);

// The EEPROM the simulated radio starts with: the factory image, replaced by the configured
// whole image when there is one, then each configured single byte.
RadioEeprom InitialRadioImage(const DeviceConfig& config);

}  // namespace kestrune::sim
