#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::sim {

// The address space of the simulated MSP430 as its boot loader sees it:
//   0x0200..0x09FF  RAM (kept over a reset; a patch for the boot loader lives here)
//   0x0C00..0x0FFF  boot loader ROM; its version bytes are at 0x0FFA (high) and 0x0FFB (low)
//   0x1000..0xFFFF  flash: information memory, program, interrupt vectors at 0xFFE0..0xFFFF
// Flash behaves as flash: erasing sets bytes to 0xFF, programming can only clear bits, so data
// written over data that was not erased reads back wrong.
class Msp430Memory {
public:
    static constexpr uint16_t kRamStart = 0x0200;
    static constexpr uint16_t kRamEnd = 0x09FF;
    static constexpr uint16_t kRomStart = 0x0C00;
    static constexpr uint16_t kVersionAddress = 0x0FFA;
    static constexpr uint16_t kFlashStart = 0x1000;
    static constexpr uint16_t kVectorsStart = 0xFFE0;
    static constexpr uint16_t kResetVector = 0xFFFE;
    // Firmware made for the simulated device carries its revision text (command 0x06) after
    // this tag, ended by a zero byte.
    static constexpr const char* kRevisionTag = "$REV$";
    static constexpr size_t kMaxRevisionLength = 40;

    // Flash holding a small firmware that reports revision; RAM cleared.
    Msp430Memory(uint16_t bootLoaderVersion, const std::string& revision);

    uint8_t At(uint16_t address) const { return bytes_[address]; }
    std::vector<uint8_t> Read(uint16_t address, size_t count) const;
    // RAM takes the bytes as they are, flash ANDs them in; false (nothing written) when any
    // byte falls outside RAM and flash or beyond 0xFFFF.
    bool Write(uint16_t address, const std::vector<uint8_t>& data);
    void MassErase();

    uint16_t BootLoaderVersion() const;
    std::array<uint8_t, 32> Vectors() const;
    // A reset vector of 0xFFFF (erased) leaves nothing to run.
    bool HasFirmware() const;
    // The text after the revision tag in flash, if the firmware carries one.
    std::optional<std::string> FirmwareRevision() const;
    // Whether RAM at address holds code (anything but zeros).
    bool RamHoldsCode(uint16_t address) const;

    static bool IsRam(uint32_t address) { return address >= kRamStart && address <= kRamEnd; }
    static bool IsFlash(uint32_t address) { return address >= kFlashStart && address <= 0xFFFF; }

private:
    std::array<uint8_t, 0x10000> bytes_{};
};

// The small firmware image a simulated device starts with: the revision text behind its tag at
// 0x1100, every interrupt vector pointing at 0x1100. Other bytes are erased (0xFF).
struct FirmwareByte {
    uint16_t address;
    uint8_t value;
};
std::vector<FirmwareByte> StandardFirmware(const std::string& revision);

}  // namespace kestrune::sim
