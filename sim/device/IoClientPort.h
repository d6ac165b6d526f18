#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/device/DeviceConfig.h"

namespace kestrune::sim {

// How the microcontroller reaches the I/O client's settings record (commands 0x0C and 0x0D).
// The stored record below stands in for the coprocessor; the coprocessor model implements the
// same interface and takes its place.
class IoClientPort {
public:
    virtual ~IoClientPort() = default;

    // The record the microcontroller returns for 0x0C; nothing when the I/O client does not
    // answer (the microcontroller then refuses with 0xA0).
    virtual std::optional<std::vector<uint8_t>> ReadSettingsRecord() = 0;
    // Applies the payload of 0x0D (6 or 11 bytes); false when the I/O client refuses it (the
    // microcontroller then answers 0xA0).
    virtual bool WriteSettingsRecord(const uint8_t* data, size_t count) = 0;
};

// Size of the full record of current firmware.
inline constexpr size_t kIoRecordSize = 131;

// The record kept by the microcontroller itself, in the form of the configured firmware:
// - current: 131 bytes: the settings at 0-10, the EEPROM write count at 116 (LSB first), the
//   11-character revision text at 120 (its revision digits at 128-130); writes of 6 or 11 bytes;
// - older: the 6 setting bytes; writes of 6 bytes only;
// - boot loader: the boot loader's 11-character identity text; every write refused.
// A write must hold a baud code 0-7, data bits, mode and stop bits 0-1 and parity 0-2; each
// accepted write counts one EEPROM write.
class StoredIoClient final : public IoClientPort {
public:
    explicit StoredIoClient(IoClientConfig config) : config_(std::move(config)) {}

    std::optional<std::vector<uint8_t>> ReadSettingsRecord() override;
    bool WriteSettingsRecord(const uint8_t* data, size_t count) override;

    const IoClientConfig& Settings() const { return config_; }

private:
    IoClientConfig config_;
};

}  // namespace kestrune::sim
