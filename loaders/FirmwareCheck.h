#pragma once

#include <cstdint>
#include <string>

#include "formats/TiTxt.h"

namespace kestrune {

// The flash of the device's microcontroller as its boot loader writes it: information memory,
// program and the interrupt vectors, 0x1000 to 0xFFFF. Below lie RAM (0x0200-0x09FF), a gap
// and the boot loader's ROM (0x0C00-0x0FFF), none of which firmware may write.
struct ChipFlash {
    uint32_t start = 0x1000;
    uint32_t end = 0xFFFF;
};

inline constexpr uint32_t kInterruptVectorsStart = 0xFFE0;

// Checks a whole firmware file against the chip before anything is erased: every byte lies in
// the chip's flash (nothing past 0xFFFF, in RAM or in a gap), no address is written twice, and
// all 32 bytes of the interrupt vectors 0xFFE0-0xFFFF are there (without them the device could
// not start, and the boot loader's password would be unknown). False with a one-line reason.
bool CheckFirmwareImage(const TiTxtImage& image, std::string& why, const ChipFlash& flash = {});

}  // namespace kestrune
