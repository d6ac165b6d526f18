/*
 * Converts between baud codes, line rates and radio baud bytes using two parallel tables, and
 * builds the 256-byte radio EEPROM that a simulated device starts with. FactoryRadioImage fills
 * every byte with 0xFF. It then writes the text fields, a fixed set of settings and the MAC, and
 * lastly adjusts a few settings by product family. InitialRadioImage takes that image, or a
 * configured whole image in its place, and applies the configured single-byte overrides last.
 */
#include "sim/device/RadioImage.h"

#include <algorithm>
#include <string_view>

namespace kestrune::sim {
namespace {

// The two tables are parallel, and the index is the baud code: code 6 pairs 57600 with 0xFC, so
// RadioBaudCode(0xFC) gives 6 and DeviceBaudRate(6) gives 57600.
constexpr std::array<uint32_t, 8> kRates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr std::array<uint8_t, 8> kRadioBaudBytes{0x40, 0xA0, 0xD0, 0xE8, 0xF4, 0xFA, 0xFC, 0xFE};

// Writes exactly width bytes: a shorter text is padded with spaces and a longer one is cut. The
// caller must keep offset + width within the 256 bytes, since the array index is not checked.
void PutText(RadioEeprom& image, size_t offset, std::string_view text, size_t width) {
    for (size_t i = 0; i < width; ++i)
        image[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

}  // namespace

uint32_t DeviceBaudRate(uint8_t code) {
    // A code of 8 or more has no rate and gives 0.
    return code < kRates.size() ? kRates[code] : 0;
}

std::optional<uint8_t> DeviceBaudCode(uint32_t rate) {
    auto it = std::find(kRates.begin(), kRates.end(), rate);
    if (it == kRates.end())
        return std::nullopt;
    // The position of the match is the code, so 9600 gives 3.
    return static_cast<uint8_t>(it - kRates.begin());
}

uint8_t RadioBaudByte(uint8_t code) {
    return code < kRadioBaudBytes.size() ? kRadioBaudBytes[code] : 0xFF;
}

std::optional<uint8_t> RadioBaudCode(uint8_t baudByte) {
    auto it = std::find(kRadioBaudBytes.begin(), kRadioBaudBytes.end(), baudByte);
    if (it == kRadioBaudBytes.end())
        return std::nullopt;
    return static_cast<uint8_t>(it - kRadioBaudBytes.begin());
}

int ModbusCharacterBits(const IoClientConfig& io) {
    // Each nonzero field adds one bit, so dataBits 1, stopBits 0 and parity 1 give 10.
    return 8 + (io.dataBits != 0 ? 1 : 0) + (io.stopBits != 0 ? 1 : 0) + (io.parity != 0 ? 1 : 0);
}

RadioEeprom FactoryRadioImage(const DeviceConfig& config) {
    RadioEeprom image;
    // Any byte not written below keeps this 0xFF.
    image.fill(0xFF);

    // Identification: module name, year, firmware text with the version inside it.
    PutText(image, 0, "KESTRUNE RADIO MODULE", 24);
    // The year occupies bytes 24 to 27, and byte 28 is the blank between it and the firmware text
    // at 29.
    PutText(image, radio_offset::kYear, config.radioYear, 4);
    image[28] = ' ';
    // "V " takes bytes 29 and 30, so the version begins at radio_offset::kVersion (31). A
    // three-character version plus "R1" fills the seven bytes exactly.
    PutText(image, radio_offset::kFirmware, "V " + config.radioVersion + "R1", 7);
    // An empty text pads, so bytes 36 to 39 become four spaces.
    PutText(image, 36, "", 4);

    // Working settings.
    image[54] = 0x66;
    image[61] = 0x18;
    image[63] = 0xFF;
    image[radio_offset::kChannel] = 0x00;
    image[radio_offset::kMode] = 0x02;
    image[radio_offset::kBaud] = 0xFC;
    image[67] = 0x00;
    image[69] = 0x14;
    image[70] = 0x01;
    image[76] = 0x10;
    image[77] = 0x04;
    image[86] = 0x43;
    image[88] = 0x04;
    image[90] = 0x01;
    image[91] = 0x46;
    image[92] = 0xD2;
    image[93] = 0xAC;
    image[99] = 0x60;
    image[110] = 0xFF;
    image[radio_offset::kParityMode] = 0xFF;
    image[radio_offset::kNetworkId] = 0x01;
    image[radio_offset::kRs485] = 0xFF;
    // The MAC is copied from kMac on, one byte for each byte of radioMac.
    std::copy(config.radioMac.begin(), config.radioMac.end(), image.begin() + radio_offset::kMac);

    // The family changes come after the defaults so that they overwrite them. Any family not
    // listed keeps the defaults.
    switch (config.family) {
        case 2:
            image[radio_offset::kRs485] = 0xE3;
            break;
        case 3:
            image[radio_offset::kRs485] = 0xE3;
            image[radio_offset::kBaud] = RadioBaudByte(config.io.baudCode);
            // Parity mode is on only for a 10-bit Modbus character, for example 8 data bits with
            // parity and one stop bit.
            image[radio_offset::kParityMode] = ModbusCharacterBits(config.io) == 10 ? 0xE3 : 0xFF;
            break;
        case 4:
            image[radio_offset::kRs485] = 0xE3;
            image[radio_offset::kMode] = 0x01;
            break;
        default:
            break;
    }
    return image;
}

RadioEeprom InitialRadioImage(const DeviceConfig& config) {
    // A configured whole image replaces the factory image outright; it is not merged with it.
    RadioEeprom image = config.radioImage ? *config.radioImage : FactoryRadioImage(config);
    // Overrides are applied in order, so a later entry for the same address wins.
    for (const auto& [address, value] : config.radioBytes)
        image[address] = value;
    return image;
}

}  // namespace kestrune::sim
