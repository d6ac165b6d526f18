#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The I/O client's items travel with their bytes in the reverse order of their in-memory
// little-endian form. Host buffers hold items in that in-memory form, so the code below assumes
// a little-endian host (every platform the tools run on).
static_assert(std::endian::native == std::endian::little,
              "item byte order assumes a little-endian host");

namespace modbus {

inline constexpr uint8_t kFunctionReadInput = 0x04;    // RTU read
inline constexpr uint8_t kFunctionReadHolding = 0x03;  // ASCII read
inline constexpr uint8_t kFunctionWriteMultiple = 0x10;
inline constexpr uint8_t kExceptionFlag = 0x80;

// CRC-16 of the Modbus standard: reflected polynomial 0xA001, initial value 0xFFFF, no final XOR.
uint16_t Crc16(const uint8_t* data, size_t count);
// Two's complement of the 8-bit sum of the bytes.
uint8_t Lrc(const uint8_t* data, size_t count);

// Upper-case hex, two digits per byte.
std::string HexEncode(const uint8_t* data, size_t count);
// Pairs of hex digits in either case; false on an odd length or a character that is no digit.
bool HexDecode(std::string_view text, std::vector<uint8_t>& bytes);

// Copies count items of itemSize bytes from src to dst, each item's bytes reversed. The same
// call converts host order to wire order and back.
void ReverseItems(const uint8_t* src, uint8_t* dst, size_t count, size_t itemSize);

// Frames a master sends. Register and count go most significant byte first; the byte count of
// a write is the data length modulo 256; hostItems holds count items of itemSize bytes in host
// order.
std::vector<uint8_t> BuildRtuRead(uint8_t address, uint16_t reg, uint16_t count);
std::vector<uint8_t> BuildRtuWrite(uint8_t address, uint16_t reg, uint16_t count, size_t itemSize,
                                   const uint8_t* hostItems);
// ASCII frames: ':' + upper-case hex of the body and its LRC + CR LF. The ASCII read uses
// function 0x03.
std::string BuildAsciiRead(uint8_t address, uint16_t reg, uint16_t count);
std::string BuildAsciiWrite(uint8_t address, uint16_t reg, uint16_t count, size_t itemSize,
                            const uint8_t* hostItems);
// Wraps a binary body (without its LRC) as an ASCII frame.
std::string AsciiFrame(const std::vector<uint8_t>& body);
// Appends the CRC, low byte first.
void AppendCrc(std::vector<uint8_t>& frame);

// Host-order images of the scalar item types.
std::array<uint8_t, 4> PackFloat(float value);
float UnpackFloat(const uint8_t* hostBytes);
std::array<uint8_t, 4> PackInt32(int32_t value);
int32_t UnpackInt32(const uint8_t* hostBytes);
std::array<uint8_t, 2> PackUint16(uint16_t value);
uint16_t UnpackUint16(const uint8_t* hostBytes);

}  // namespace modbus
}  // namespace kestrune
