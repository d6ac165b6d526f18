/*
 * Builds and checks the byte frames a Modbus master sends, for RTU and ASCII. Both builders start
 * from the shared six-byte header; writes add a byte count and the items, each with its bytes
 * reversed into wire order. RTU frames then get a CRC-16, low byte first. ASCII frames get an LRC
 * over the binary body, and the whole is hex-encoded between ':' and CR LF. The pack and unpack
 * helpers give the host-order item images that these builders and the reply parsers exchange with
 * callers.
 */
#include "modbus/ModbusCodec.h"

#include <cstring>

namespace kestrune::modbus {

uint16_t Crc16(const uint8_t* data, size_t count) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        // Each byte is folded in low bit first, eight shifts per byte; an empty input returns the
        // initial 0xFFFF.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : (crc >> 1);
    }
    return crc;
}

uint8_t Lrc(const uint8_t* data, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    // Negating the sum makes body plus LRC total zero modulo 256: bytes 0x01 and 0x03 sum to 0x04,
    // giving 0xFC.
    return static_cast<uint8_t>(-sum);
}

std::string HexEncode(const uint8_t* data, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // High nibble first, so 0x3A becomes "3A".
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 0x0F]);
    }
    return text;
}

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
}  // namespace

bool HexDecode(std::string_view text, std::vector<uint8_t>& bytes) {
    // On any failure bytes is left untouched, since it is only assigned once every pair has
    // decoded.
    if (text.size() % 2 != 0)
        return false;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexValue(text[i]);
        // i + 1 stays in range because the length was checked to be even.
        int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    bytes = std::move(out);
    return true;
}

// dst must not overlap src, as each item's bytes are read in reverse while being written forward.
void ReverseItems(const uint8_t* src, uint8_t* dst, size_t count, size_t itemSize) {
    for (size_t item = 0; item < count; ++item) {
        const uint8_t* from = src + item * itemSize;
        uint8_t* to = dst + item * itemSize;
        for (size_t b = 0; b < itemSize; ++b)
            to[b] = from[itemSize - 1 - b];
    }
}

void AppendCrc(std::vector<uint8_t>& frame) {
    uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

namespace {
// Register and count go most significant byte first, so register 0x0102 gives bytes 0x01, 0x02.
std::vector<uint8_t> Header(uint8_t address, uint8_t function, uint16_t reg, uint16_t count) {
    return {address,
            function,
            static_cast<uint8_t>(reg >> 8),
            static_cast<uint8_t>(reg & 0xFF),
            static_cast<uint8_t>(count >> 8),
            static_cast<uint8_t>(count & 0xFF)};
}

std::vector<uint8_t> WriteBody(uint8_t address, uint16_t reg, uint16_t count, size_t itemSize,
                               const uint8_t* hostItems) {
    // n may exceed 255, and only its low byte is sent as the byte count: 100 items of 4 bytes give
    // n = 400 and a byte count of 144.
    size_t n = size_t{count} * itemSize;
    std::vector<uint8_t> body = Header(address, kFunctionWriteMultiple, reg, count);
    body.push_back(static_cast<uint8_t>(n % 256));
    size_t at = body.size();
    body.resize(at + n);
    // With no data there is nothing to copy, so hostItems is not touched.
    if (n > 0)
        ReverseItems(hostItems, body.data() + at, count, itemSize);
    return body;
}
}  // namespace

std::vector<uint8_t> BuildRtuRead(uint8_t address, uint16_t reg, uint16_t count) {
    // The RTU read uses function 0x04, while the ASCII read below uses 0x03.
    std::vector<uint8_t> frame = Header(address, kFunctionReadInput, reg, count);
    AppendCrc(frame);
    return frame;
}

std::vector<uint8_t> BuildRtuWrite(uint8_t address, uint16_t reg, uint16_t count, size_t itemSize,
                                   const uint8_t* hostItems) {
    std::vector<uint8_t> frame = WriteBody(address, reg, count, itemSize, hostItems);
    AppendCrc(frame);
    return frame;
}

std::string AsciiFrame(const std::vector<uint8_t>& body) {
    // The LRC covers the binary body only, before hex encoding.
    std::vector<uint8_t> withLrc = body;
    withLrc.push_back(Lrc(body.data(), body.size()));
    // Appended in place: GCC 12 warns falsely (-Wrestrict) on ":" + std::string at -O2.
    std::string frame(1, ':');
    frame += HexEncode(withLrc.data(), withLrc.size());
    frame += "\r\n";
    return frame;
}

std::string BuildAsciiRead(uint8_t address, uint16_t reg, uint16_t count) {
    return AsciiFrame(Header(address, kFunctionReadHolding, reg, count));
}

std::string BuildAsciiWrite(uint8_t address, uint16_t reg, uint16_t count, size_t itemSize,
                            const uint8_t* hostItems) {
    return AsciiFrame(WriteBody(address, reg, count, itemSize, hostItems));
}

std::array<uint8_t, 4> PackFloat(float value) {
    // The in-memory image; on the asserted little-endian host, PackUint16(0x1234) below yields
    // {0x34, 0x12}.
    return std::bit_cast<std::array<uint8_t, 4>>(value);
}

float UnpackFloat(const uint8_t* hostBytes) {
    std::array<uint8_t, 4> raw;
    std::memcpy(raw.data(), hostBytes, raw.size());
    return std::bit_cast<float>(raw);
}

std::array<uint8_t, 4> PackInt32(int32_t value) {
    return std::bit_cast<std::array<uint8_t, 4>>(value);
}

int32_t UnpackInt32(const uint8_t* hostBytes) {
    std::array<uint8_t, 4> raw;
    std::memcpy(raw.data(), hostBytes, raw.size());
    return std::bit_cast<int32_t>(raw);
}

std::array<uint8_t, 2> PackUint16(uint16_t value) {
    return std::bit_cast<std::array<uint8_t, 2>>(value);
}

uint16_t UnpackUint16(const uint8_t* hostBytes) {
    // Assembled low byte first, which matches the in-memory image that PackUint16 produces on a
    // little-endian host.
    return static_cast<uint16_t>(hostBytes[0] | hostBytes[1] << 8);
}

}  // namespace kestrune::modbus
