/*
 * Keeps a flat 64 KiB image of the chip and applies flash rules to it. Construction zeroes RAM and
 * ROM, erases flash, stores the boot loader version high byte first, and lays down the standard
 * firmware. Writes replace RAM bytes but can only clear flash bits. Firmware presence and revision
 * are read back from the reset vector and the tagged text, so an erase or a new image changes what
 * the chip starts next.
 */
#include "sim/bsl/Msp430Memory.h"

#include <cstring>

namespace kestrune::sim {

namespace {

constexpr uint16_t kFirmwareEntry = 0x1100;

}  // namespace

std::vector<FirmwareByte> StandardFirmware(const std::string& revision) {
    std::vector<FirmwareByte> image;
    uint16_t at = kFirmwareEntry;
    // The revision is cut to 40 characters, the same limit FirmwareRevision reads back.
    const std::string text =
        Msp430Memory::kRevisionTag + revision.substr(0, Msp430Memory::kMaxRevisionLength);
    for (char c : text)
        image.push_back({at++, static_cast<uint8_t>(c)});
    // The zero byte ends the text, which is where FirmwareRevision stops.
    image.push_back({at, 0x00});
    // Each of the 16 vectors from 0xFFE0 to 0xFFFE gets 0x1100 little-endian (low 0x00, high
    // 0x11); v is 32-bit so the loop can pass 0xFFFF and end.
    for (uint32_t v = Msp430Memory::kVectorsStart; v <= 0xFFFF; v += 2) {
        image.push_back({static_cast<uint16_t>(v), kFirmwareEntry & 0xFF});
        image.push_back({static_cast<uint16_t>(v + 1), kFirmwareEntry >> 8});
    }
    return image;
}

Msp430Memory::Msp430Memory(uint16_t bootLoaderVersion, const std::string& revision) {
    // RAM and ROM start zeroed and flash starts erased, before the version and firmware are
    // written over them.
    bytes_.fill(0x00);
    for (uint32_t a = kFlashStart; a <= 0xFFFF; ++a)
        bytes_[a] = 0xFF;
    bytes_[kVersionAddress] = static_cast<uint8_t>(bootLoaderVersion >> 8);
    bytes_[kVersionAddress + 1] = static_cast<uint8_t>(bootLoaderVersion & 0xFF);
    for (const FirmwareByte& b : StandardFirmware(revision))
        bytes_[b.address] = b.value;
}

std::vector<uint8_t> Msp430Memory::Read(uint16_t address, size_t count) const {
    std::vector<uint8_t> data;
    // The address wraps past 0xFFFF to 0, so a read never leaves the array.
    for (size_t i = 0; i < count; ++i)
        data.push_back(bytes_[(address + i) & 0xFFFF]);
    return data;
}

bool Msp430Memory::Write(uint16_t address, const std::vector<uint8_t>& data) {
    // The first pass checks every byte, so a write that is refused changes nothing.
    for (size_t i = 0; i < data.size(); ++i) {
        const uint32_t a = address + static_cast<uint32_t>(i);
        if (a > 0xFFFF || (!IsRam(a) && !IsFlash(a)))
            return false;
    }
    for (size_t i = 0; i < data.size(); ++i) {
        const uint32_t a = address + static_cast<uint32_t>(i);
        // Example: a flash byte of 0xF0 written with 0x3C reads back 0x30; only an erase sets bits
        // again.
        if (IsRam(a))
            bytes_[a] = data[i];
        else
            bytes_[a] &= data[i];
    }
    return true;
}

void Msp430Memory::MassErase() {
    // Only flash is erased; RAM and the ROM version bytes survive.
    for (uint32_t a = kFlashStart; a <= 0xFFFF; ++a)
        bytes_[a] = 0xFF;
}

uint16_t Msp430Memory::BootLoaderVersion() const {
    // The version is stored high byte first: bytes 01 10 read as 0x0110.
    return static_cast<uint16_t>(bytes_[kVersionAddress] << 8 | bytes_[kVersionAddress + 1]);
}

std::array<uint8_t, 32> Msp430Memory::Vectors() const {
    std::array<uint8_t, 32> v{};
    std::memcpy(v.data(), bytes_.data() + kVectorsStart, v.size());
    return v;
}

bool Msp430Memory::HasFirmware() const {
    // An erased reset vector reads 0xFFFF; any cleared bit counts as firmware.
    return !(bytes_[kResetVector] == 0xFF && bytes_[kResetVector + 1] == 0xFF);
}

std::optional<std::string> Msp430Memory::FirmwareRevision() const {
    const size_t tagLength = std::strlen(kRevisionTag);
    // Scans flash below the vectors and returns the first tag found, so a later copy is never
    // read.
    for (uint32_t a = kFlashStart; a + tagLength <= kVectorsStart; ++a) {
        if (std::memcmp(bytes_.data() + a, kRevisionTag, tagLength) != 0)
            continue;
        std::string text;
        for (uint32_t p = a + static_cast<uint32_t>(tagLength);
             p < kVectorsStart && text.size() < kMaxRevisionLength; ++p) {
            const uint8_t c = bytes_[p];
            // 0xFF also stops the text, at erased flash when no zero byte ends it.
            if (c == 0x00 || c == 0xFF)
                break;
            text += static_cast<char>(c);
        }
        return text;
    }
    return std::nullopt;
}

bool Msp430Memory::RamHoldsCode(uint16_t address) const {
    // Both bytes of the word must lie in RAM: at 0x09FF the second byte falls outside and the
    // answer is false.
    return IsRam(address) && IsRam(address + 1u) &&
           (bytes_[address] != 0x00 || bytes_[address + 1] != 0x00);
}

}  // namespace kestrune::sim
