#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::sim {

// A host that a channel scan in the radio's command mode finds: a host of network networkId
// heard on channel with the given signal strength (lower values are stronger signals).
struct HostEntry {
    uint8_t networkId = 0;
    uint8_t channel = 0;
    uint8_t signal = 0;

    bool operator==(const HostEntry&) const = default;
};

// Which firmware the I/O coprocessor of a wireless I/O client runs. It decides the form of the
// settings record (commands 0x0C and 0x0D).
enum class IoFirmware : uint8_t {
    Current,     // full record with the revision text at offset 120 and the 11-byte write
    Older,       // the 6-byte record and write
    BootLoader,  // the boot loader answers with its identity text and refuses writes
};

// The measuring side of the I/O client's coprocessor: what its inputs see and how far its
// uncalibrated stages are off. An input without a true value keeps the coprocessor's own signal.
struct IoInstrumentConfig {
    std::array<std::optional<float>, 4> aiTrue{};         // engineering units seen by AI 1 to 4
    std::array<float, 4> aiGain{1.0f, 1.0f, 1.0f, 1.0f};  // gain error of each input stage
    std::array<float, 4> aiOffset{};                      // offset error, volts
    float aoGain = 1.0f;                                  // gain error of the output stage
    float aoOffset = 0.0f;                                // offset error, mA
    std::array<std::optional<float>, 2> rtdTrue{};        // true temperature, degrees C
    std::array<float, 2> rtdError{};                      // sensor error, degrees C
    // A file of "aiN = X" and "rtdN = C" lines, read again at every reading: the true values of
    // a calibrator or thermometer that is changed while the device runs (empty: none).
    std::string calibrator;

    bool operator==(const IoInstrumentConfig&) const = default;
};

// The I/O client's settings as the coprocessor stores them.
struct IoClientConfig {
    IoFirmware firmware = IoFirmware::Current;
    uint8_t baudCode = 3;  // 0 to 7, the device's baud codes
    uint8_t dataBits = 1;  // 0 seven, 1 eight
    uint8_t parity = 0;    // 0 none, 1 even, 2 odd
    uint8_t mode = 0;      // 0 ASCII, 1 RTU
    uint8_t stopBits = 0;  // 0 one, 1 two
    uint8_t address = 192;
    uint8_t optionA = 0;
    uint8_t optionB = 0;
    uint16_t hostTimeout = 0;
    uint8_t optionC = 0;
    uint32_t eepromWriteCount = 12;
    std::string revisionText = "7730617-006";    // 11 characters, digits at 8 to 10
    std::string bootLoaderText = "7730618-002";  // 11 characters
    IoInstrumentConfig instrument;

    bool operator==(const IoClientConfig&) const = default;
};

// Everything that makes one simulated device. DefaultDeviceConfig gives a plausible device of a
// product family; the config file and the command-line options change single values.
struct DeviceConfig {
    int family = 1;                // product family 1 to 4
    uint32_t maintBaud = 9600;     // maintenance port rate, one of the eight device rates
    std::string product;           // command 0x04
    std::string partNumber;        // command 0x05
    std::string revision;          // command 0x06; its leading number is the firmware revision
    uint8_t routing = 0;           // routing switch position (0-7 family 1, 0-5 otherwise)
    bool snoop = false;            // snoop flag of the routing matrix
    uint8_t portType = 0;          // 0 RS232, 1 RS422, 2 RS485
    uint8_t batterySleep = 105;    // tenths of a volt
    uint8_t batteryWake = 109;     // tenths of a volt
    uint8_t statusBattery = 0x0F;  // bits 0-3 of status byte 0
    uint8_t statusSignal = 7;      // bits 5-7 of status byte 0
    bool statusInRange = true;     // bit 4 of status byte 0
    IoClientConfig io;             // meaningful for family 3 only

    // The radio module: its EEPROM is the factory image built from these (RadioImage.h), then
    // the whole image when one is given, then the single bytes in order.
    std::string radioVersion = "6.7";  // three characters at EEPROM offsets 31-33
    std::array<uint8_t, 6> radioMac{0x02, 0x4B, 0x53, 0x00, 0x00, 0x01};
    std::string radioYear = "2009";  // four characters at offsets 24-27
    std::optional<std::array<uint8_t, 256>> radioImage;
    std::vector<std::pair<uint8_t, uint8_t>> radioBytes;  // address, value
    std::vector<HostEntry> hosts;

    uint32_t radioBusyMs = 250;           // radio-busy bit held this long after each EEPROM write
    uint32_t frameTimeoutMs = 50;         // a request frame silent this long is dropped
    std::map<uint8_t, uint8_t> refusals;  // command code -> 0x70 or 0xA0

    // The microcontroller's ROM boot loader: its version (0x0110 or older needs the chip
    // maker's patch for flash writes) and whether the cable's DTR and RTS reach its TEST and
    // reset inputs.
    uint16_t bootLoaderVersion = 0x0160;
    bool bootLoaderWired = true;

    bool operator==(const DeviceConfig&) const = default;
};

// Values given on the command line; they win over the config file.
struct DeviceOverrides {
    std::optional<int> family;
    std::optional<uint32_t> maintBaud;
};

// A plausible device of the family (1 to 4; anything else is treated as 1).
DeviceConfig DefaultDeviceConfig(int family);

// Takes one device option of the command line ("--family" with 1 to 4, "--baud" with one of
// the eight device rates) into overrides. False, with a message in error, for another option
// or a bad value.
bool TakeDeviceOption(std::string_view option, std::string_view value, DeviceOverrides& overrides,
                      std::string& error);

// Builds a configuration from config-file text: the defaults of the family (the override's
// family, else the text's "family" key, else 1), then every key of the text in order, then the
// override's baud rate. The text is "key = value" lines; "#" starts a comment; blank lines are
// skipped. An unknown key, a bad value or an inconsistent result is an error whose message
// starts with "line N: " (no line number for a problem of the whole configuration). On error
// out is left unchanged.
bool ParseDeviceConfig(std::string_view text, const DeviceOverrides& overrides, DeviceConfig& out,
                       std::string& error);

// A device config file larger than this is refused.
inline constexpr size_t kMaxDeviceConfigFileSize = 1 << 20;

// ParseDeviceConfig on the contents of a file; a file that cannot be read (missing, not a
// regular file, over kMaxDeviceConfigFileSize bytes) is an error naming it.
bool LoadDeviceConfigFile(const std::string& path, const DeviceOverrides& overrides,
                          DeviceConfig& out, std::string& error);

// The configuration without a file: the family's defaults and the overrides.
DeviceConfig ConfigFromOverrides(const DeviceOverrides& overrides);

// Text describing every key of the config file, for the program's --help.
std::string DeviceConfigHelp();

}  // namespace kestrune::sim
