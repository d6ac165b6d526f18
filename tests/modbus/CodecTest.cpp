/*
 * Checks the Modbus codec functions against worked byte layouts. It covers the CRC-16 and LRC
 * check values, RTU and ASCII read and write frames, the per-item byte reversal of data, hex
 * decoding and scalar packing. Each test builds a frame and compares fixed byte offsets with the
 * expected values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modbus/ModbusCodec.h"

namespace kestrune::modbus {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ModbusCodec, CrcAndLrcCheckValues) {
    const std::string digits = "123456789";
    // 0x4B37 is the published CRC-16/MODBUS check value for the nine ASCII digits.
    EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x4B37);
    const uint8_t body[] = {0x01, 0x03, 0x00, 0x01, 0x00, 0x01};
    // The bytes sum to 6, and its two's complement in eight bits is 0xFA.
    EXPECT_EQ(Lrc(body, sizeof body), 0xFA);
}

TEST(ModbusCodec, ReadRequestsOfRegisterOne) {
    // RTU reads use function 0x04 and ASCII reads use 0x03. The ASCII frame ends with the same
    // 0xFA LRC as the body above.
    EXPECT_EQ(BuildRtuRead(1, 1, 1), (Bytes{0x01, 0x04, 0x00, 0x01, 0x00, 0x01, 0x60, 0x0A}));
    EXPECT_EQ(BuildAsciiRead(1, 1, 1), ":010300010001FA\r\n");
    // Register and count go most significant byte first, exactly as given.
    Bytes big = BuildRtuRead(7, 0x1234, 0x0203);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 6), (Bytes{0x07, 0x04, 0x12, 0x34, 0x02, 0x03}));
}

TEST(ModbusCodec, ItemsTravelReversed) {
    auto four = PackFloat(4.0f);
    Bytes rtu = BuildRtuWrite(1, 98, 1, 4, four.data());
    ASSERT_EQ(rtu.size(), 4u + 9u);
    // Offset 6 is the byte count, so the 9 bytes outside the data are address, function, register,
    // count, byte count and two CRC bytes. 4.0f is 0x40800000, and it travels most significant
    // byte first.
    EXPECT_EQ(Bytes(rtu.begin() + 6, rtu.begin() + 11), (Bytes{0x04, 0x40, 0x80, 0x00, 0x00}));
    // Several items: each one reversed on its own.
    const uint8_t host[] = {0x01, 0x02, 0x03, 0x04};
    Bytes words = BuildRtuWrite(1, 78, 2, 2, host);
    // Each 2-byte item is swapped: 01 02 becomes 02 01 and 03 04 becomes 04 03. ReverseItems
    // undoes the swap.
    EXPECT_EQ(Bytes(words.begin() + 7, words.begin() + 11), (Bytes{0x02, 0x01, 0x04, 0x03}));
    uint8_t back[4];
    ReverseItems(words.data() + 7, back, 2, 2);
    EXPECT_EQ(std::memcmp(back, host, 4), 0);
}

TEST(ModbusCodec, RecordWriteFrames) {
    uint8_t record[45];
    for (int i = 0; i < 45; ++i)
        record[i] = static_cast<uint8_t>(i);
    Bytes rtu = BuildRtuWrite(1, 104, 1, 45, record);
    ASSERT_EQ(rtu.size(), 54u);
    EXPECT_EQ(rtu[6], 45);
    // Data starts at offset 7, so offset 51 holds the item's last travelling byte, which is host
    // byte 0.
    EXPECT_EQ(rtu[7], 44);  // last host byte travels first
    EXPECT_EQ(rtu[51], 0);
    uint16_t crc = Crc16(rtu.data(), 52);
    // The CRC covers the first 52 bytes and goes low byte first.
    EXPECT_EQ(rtu[52], crc & 0xFF);
    EXPECT_EQ(rtu[53], crc >> 8);

    std::string ascii = BuildAsciiWrite(1, 104, 1, 45, record);
    // The colon, 53 bytes as 106 hex digits (7 header, 45 data, 1 LRC) and CR LF give 109
    // characters.
    EXPECT_EQ(ascii.size(), 2u * 45 + 19);
    EXPECT_EQ(ascii.substr(0, 17), ":0110006800012D2C");
    Bytes body;
    // Strips the colon and the CR LF, leaving only the hex body with its LRC as the last byte.
    ASSERT_TRUE(HexDecode(std::string_view(ascii).substr(1, ascii.size() - 3), body));
    EXPECT_EQ(Lrc(body.data(), body.size() - 1), body.back());

    // The byte count is the data length modulo 256.
    std::vector<uint8_t> many(300);
    // 300 bytes give a count byte of 44.
    EXPECT_EQ(BuildRtuWrite(1, 140, 300, 1, many.data())[6], 300 % 256);
}

TEST(ModbusCodec, HexDecodeAcceptsEitherCaseAndRejectsJunk) {
    Bytes out;
    ASSERT_TRUE(HexDecode("0aFf", out));
    EXPECT_EQ(out, (Bytes{0x0A, 0xFF}));
    EXPECT_FALSE(HexDecode("0G", out));
    // An odd number of digits is refused.
    EXPECT_FALSE(HexDecode("ABC", out));
}

TEST(ModbusCodec, ScalarImages) {
    EXPECT_EQ(UnpackFloat(PackFloat(-2.5f).data()), -2.5f);
    EXPECT_EQ(UnpackInt32(PackInt32(-77).data()), -77);
    auto word = PackUint16(0x0102);
    // Packing puts the least significant byte first.
    EXPECT_EQ(word[0], 0x02);
    EXPECT_EQ(UnpackUint16(word.data()), 0x0102);
}

}  // namespace
}  // namespace kestrune::modbus
