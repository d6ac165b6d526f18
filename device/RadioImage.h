#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

inline constexpr size_t kRadioImageSize = 256;
inline constexpr size_t kRadioKeySize = 7;

// The 256-byte EEPROM image of the radio module, offsets 0x00 to 0xFF.
using RadioBytes = std::array<uint8_t, kRadioImageSize>;
// The seven-byte encryption key at offsets 208 to 214.
using RadioKey = std::array<uint8_t, kRadioKeySize>;

// Offsets of the radio image that the device code itself reads or writes.
namespace radio_offset {
inline constexpr size_t kVersion = 31;  // three characters, e.g. "6.7"
inline constexpr size_t kBaud = 66;
inline constexpr size_t kOption69 = 69;
inline constexpr size_t kOption86 = 86;
inline constexpr size_t kMode = 88;
inline constexpr size_t kParityMode = 111;
inline constexpr size_t kNetworkId = 118;
inline constexpr size_t kParityMode2 = 127;
inline constexpr size_t kKey = 208;
}  // namespace radio_offset

// The rules of the radio image that do not need a device: defaults, version, merge of edits,
// validity per product family and the text dump. Used by the device record, the pages and the
// command-line tool.
class RadioImage {
public:
    // A new image: bytes 0 to 39 "?", the rest 0xFF, then the defaults of the fields the
    // device code uses, with key at offsets 208 to 214.
    static RadioBytes Defaults(const RadioKey& key);

    // The radio firmware version: the three characters at offsets 31 to 33 as a decimal
    // number, in tenths (6.3 gives 63). A text that does not parse gives 0.
    static int VersionTenths(const RadioBytes& image);

    // Copies from edited into image the bytes and bits the user may change, as the version of
    // image allows.
    static void Merge(RadioBytes& image, const RadioBytes& edited);

    // 0 when the image is valid for the family (index 0 to 3) and, for the I/O client, its
    // Modbus character length (ModbusCharBits); 1 when it is not.
    static int Validate(const RadioBytes& image, int familyIndex, int modbusCharBits);

    // Hex dump: a header line and 16 lines of 16 bytes, each line ended with CR LF; with
    // withText each line also shows the bytes as characters, control characters as ".".
    static std::string Format(const RadioBytes& image, bool withText);
};

// The default encryption key of a new image. The built-in value comes from the build
// (CMake cache value KESTRUNE_DEFAULT_RADIO_KEY); a profile value or the environment variable
// KESTRUNE_DEFAULT_RADIO_KEY may replace it. Keys are written as 14 hexadecimal digits.
RadioKey BuiltInDefaultRadioKey();
std::optional<RadioKey> ParseRadioKey(std::string_view hex);

inline constexpr const char* kRadioKeyEnvironment = "KESTRUNE_DEFAULT_RADIO_KEY";
inline constexpr const char* kRadioKeyProfileKey = "DefaultRadioKey";

struct RadioKeyChoice {
    RadioKey key{};
    // Empty when every override present was usable; otherwise says which one was ignored.
    std::string problem;
};
// Picks the key: the environment value over the profile value over the built-in one. An
// override that is present but not 14 hexadecimal digits is ignored and reported in problem.
RadioKeyChoice ChooseDefaultRadioKey(const std::optional<std::string>& profileValue,
                                     const char* environmentValue);

}  // namespace kestrune
