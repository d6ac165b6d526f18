/*
 * Reads and writes the I/O client's stored settings record, backed by config_. The record's shape
 * depends on firmware. The boot loader returns its text and refuses writes. Older firmware uses
 * six bytes. Current firmware uses kIoRecordSize bytes, with options, a little-endian timeout, a
 * write count at 116 to 119 and revision text at 120. A write takes 6 bytes, or 11 on Current, and
 * counts each accepted write.
 */
#include <algorithm>

#include "sim/device/IoClientPort.h"

namespace kestrune::sim {

std::optional<std::vector<uint8_t>> StoredIoClient::ReadSettingsRecord() {
    const IoClientConfig& c = config_;
    if (c.firmware == IoFirmware::BootLoader)
        return std::vector<uint8_t>(c.bootLoaderText.begin(), c.bootLoaderText.end());

    std::vector<uint8_t> record{c.baudCode, c.dataBits, c.parity, c.mode, c.stopBits, c.address};
    if (c.firmware == IoFirmware::Older)
        return record;

    record.resize(kIoRecordSize, 0x00);
    record[6] = c.optionA;
    record[7] = c.optionB;
    // The low byte comes first, so 0x1234 stores 0x34, 0x12.
    record[8] = static_cast<uint8_t>(c.hostTimeout & 0xFF);
    record[9] = static_cast<uint8_t>(c.hostTimeout >> 8);
    record[10] = c.optionC;
    for (int i = 0; i < 4; ++i)
        record[116 + i] = static_cast<uint8_t>(c.eepromWriteCount >> (8 * i));
    // At most 11 revision characters are copied; a shorter text leaves the remaining bytes at
    // 0x00.
    std::copy_n(c.revisionText.begin(), std::min<size_t>(c.revisionText.size(), 11),
                record.begin() + 120);
    return record;
}

bool StoredIoClient::WriteSettingsRecord(const uint8_t* data, size_t count) {
    IoClientConfig& c = config_;
    if (c.firmware == IoFirmware::BootLoader)
        return false;
    bool lengthOk = count == 6 || (count == 11 && c.firmware == IoFirmware::Current);
    // The length is tested first, so data is never read for a bad count. A rejected record leaves
    // config_ unchanged, and the address byte accepts any value.
    if (!lengthOk || data[0] > 7 || data[1] > 1 || data[2] > 2 || data[3] > 1 || data[4] > 1)
        return false;
    c.baudCode = data[0];
    c.dataBits = data[1];
    c.parity = data[2];
    c.mode = data[3];
    c.stopBits = data[4];
    c.address = data[5];
    if (count == 11) {
        c.optionA = data[6];
        c.optionB = data[7];
        c.hostTimeout = static_cast<uint16_t>(data[8] | (data[9] << 8));
        c.optionC = data[10];
    }
    // Only accepted writes are counted, and the next read shows the count at 116.
    ++c.eepromWriteCount;
    return true;
}

}  // namespace kestrune::sim
