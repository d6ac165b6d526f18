/*
 * Checks a parsed firmware image against the chip's flash layout, walking its lines once with a
 * running address and a 64 KiB map of written bytes, then requiring every interrupt vector byte.
 */
#include "loaders/FirmwareCheck.h"

#include <cstdio>
#include <vector>

namespace kestrune {

namespace {

std::string Hex(uint32_t address) {
    char text[16];
    // %04X pads to four hex digits, so 0x200 shows as 0x0200.
    std::snprintf(text, sizeof text, "0x%04X", address);
    return text;
}

std::string At(const TiTxtLine& line, const std::string& what) {
    return "line " + std::to_string(line.lineNumber) + ": " + what;
}

}  // namespace

bool CheckFirmwareImage(const TiTxtImage& image, std::string& why, const ChipFlash& flash) {
    std::vector<bool> written(0x10000, false);
    // Data before any address line starts at 0, which lies below the default flash and is refused.
    uint32_t address = 0;
    for (const TiTxtLine& line : image.lines) {
        if (line.kind == TiTxtLine::Kind::End)
            break;
        if (line.kind == TiTxtLine::Kind::Address) {
            address = line.address;
            continue;
        }
        for (size_t i = 0; i < line.bytes.size(); ++i, ++address) {
            // This test comes first because written holds only 0x10000 entries; a larger address
            // must not index it.
            if (address > 0xFFFF) {
                why = At(line, "data runs past address 0xFFFF");
                return false;
            }
            if (address < flash.start || address > flash.end) {
                why = At(line, "address " + Hex(address) + " is outside the chip's flash (" +
                                   Hex(flash.start) + "-" + Hex(flash.end) + ")");
                return false;
            }
            if (written[address]) {
                why = At(line, "address " + Hex(address) + " is written twice");
                return false;
            }
            written[address] = true;
        }
    }
    // Only the first gap is named: a file ending at 0xFFFD reports 0xFFFE.
    for (uint32_t at = kInterruptVectorsStart; at <= 0xFFFF; ++at) {
        if (!written[at]) {
            why = "the interrupt vectors 0xFFE0-0xFFFF are not all in the file (" + Hex(at) +
                  " is missing): the device could not start";
            return false;
        }
    }
    return true;
}

}  // namespace kestrune
