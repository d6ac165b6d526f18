/*
 * Builds and checks 256-byte radio images without a device. Defaults lays a base fill, the default
 * table and a key over a new image. VersionTenths reads the firmware version text, and Merge uses
 * it to pick which bytes and bits of an edited copy are taken. Validate applies the per-offset
 * rules, two cross-byte rules and then the family's rule, and ChooseDefaultRadioKey layers profile
 * and environment overrides over the built-in key.
 */
#include "device/RadioImage.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "device/BaudCodes.h"

#ifndef KESTRUNE_DEFAULT_RADIO_KEY
#error "KESTRUNE_DEFAULT_RADIO_KEY must be defined by the build"
#endif

namespace kestrune {

namespace {

struct Default {
    size_t offset;
    uint8_t value;
};

constexpr Default kDefaults[] = {
    {54, 0x66},  {61, 0x18},  {63, 0xFF},  {64, 0x00},  {65, 0x02}, {66, 0xFC},
    {67, 0x00},  {69, 0x14},  {70, 0x01},  {76, 0x10},  {77, 0x04}, {86, 0x43},
    {88, 0x04},  {90, 0x01},  {91, 0x46},  {92, 0xD2},  {93, 0xAC}, {99, 0x60},
    {110, 0xFF}, {111, 0xFF}, {118, 0x01}, {127, 0xFF},
};

// Offsets the user may change whatever the radio version.
constexpr size_t kTaken[] = {54,  61,  63,  64,  65,  66,  67,  70,  76,  77,  88,
                             90,  91,  92,  93,  99,  110, 111, 112, 113, 114, 115,
                             116, 117, 118, 127, 208, 209, 210, 211, 212, 213, 214};

constexpr uint8_t kE3 = 0xE3;

// Takes the bits set in mask from source and keeps the rest of target: target 0xF0, source 0x0F,
// mask 0x66 gives 0x90 | 0x06 = 0x96.
void MergeBits(uint8_t& target, uint8_t source, uint8_t mask) {
    target = static_cast<uint8_t>((target & ~mask) | (source & mask));
}

bool IsE3OrFF(uint8_t b) {
    return b == kE3 || b == 0xFF;
}

// The per-offset rules of the image; true when all hold.
bool OffsetRulesHold(const RadioBytes& im) {
    return im[61] != 0 && im[64] <= 55 && (im[65] == 1 || im[65] == 2) &&
           RadioBaudByteToCode(im[66]) >= 0 && im[67] == 0 && im[76] != 0 && im[77] != 0 &&
           im[88] >= 2 && im[90] <= 54 && im[91] != 0 && im[92] != 0 && im[93] != 0xFF &&
           im[99] <= 96 && IsE3OrFF(im[110]) && IsE3OrFF(im[111]) && IsE3OrFF(im[127]);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

RadioBytes RadioImage::Defaults(const RadioKey& key) {
    RadioBytes image;
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = i < 40 ? 0x3F : 0xFF;
    for (const Default& d : kDefaults)
        image[d.offset] = d.value;
    // The key goes in last, over whatever the fill put at kKey onward.
    for (size_t i = 0; i < key.size(); ++i)
        image[radio_offset::kKey + i] = key[i];
    return image;
}

int RadioImage::VersionTenths(const RadioBytes& image) {
    std::string text(reinterpret_cast<const char*>(&image[radio_offset::kVersion]), 3);
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return 0;
    double value = 0;
    // from_chars stops at the first character that cannot continue a number, so "6a " still reads
    // 6 and gives 60; text that does not start with a number gives 0.
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value,
                                     std::chars_format::fixed);
    (void)end;
    if (ec != std::errc() || !std::isfinite(value))
        return 0;
    // The small addition keeps a value such as 6.7, whose product with ten can land just under 67,
    // from flooring to 66.
    return static_cast<int>(std::floor(value * 10 + 1e-6));
}

void RadioImage::Merge(RadioBytes& image, const RadioBytes& edited) {
    // The version is read from the target image, so the masks below follow the radio the image
    // came from.
    const int version = VersionTenths(image);
    for (size_t offset : kTaken)
        image[offset] = edited[offset];
    // From version 2.0 one more bit becomes editable in each byte: 0x80 of offset 69 and 0x08 of
    // offset 86.
    const bool from20 = version >= 20;
    MergeBits(image[69], edited[69], from20 ? 0xE6 : 0x66);
    MergeBits(image[86], edited[86], from20 ? 0x3F : 0x37);
    if (version >= 63) {
        image[192] = edited[192];
        image[193] = edited[193];
    }
    if (version >= 67)
        MergeBits(image[198], edited[198], 0x87);
}

// The first failing check returns 1. Rule B forbids offsets 110 and 127 both being kE3 while
// families 1 to 3 need 127 to be kE3, so those families also need 110 to be 0xFF.
int RadioImage::Validate(const RadioBytes& im, int familyIndex, int modbusCharBits) {
    if (!OffsetRulesHold(im))
        return 1;
    if ((im[69] & 0x04) == 0 && (im[86] & 0x02) != 0)  // rule A
        return 1;
    if (im[110] == kE3 && im[127] == kE3)  // rule B
        return 1;
    switch (familyIndex) {
        case 0:
            return 0;
        case 1:
        case 3:
            return im[127] == kE3 ? 0 : 1;
        case 2:
            if (im[127] != kE3 || modbusCharBits < 9 || modbusCharBits > 10)
                return 1;
            // OffsetRulesHold already limits offset 111 to kE3 or 0xFF, so a 10-bit character
            // needs kE3 there and a 9-bit one needs 0xFF.
            if (modbusCharBits == 10 && im[111] == 0xFF)
                return 1;
            if (modbusCharBits == 9 && im[111] == kE3)
                return 1;
            return 0;
        default:
            return 1;
    }
}

std::string RadioImage::Format(const RadioBytes& image, bool withText) {
    std::string out = "       0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\r\n";
    char field[8];
    // Rows start at 0, 16 … 240, giving 16 lines each led by its offset in four hex digits.
    for (size_t row = 0; row < image.size(); row += 16) {
        std::snprintf(field, sizeof field, "%04zX ", row);
        out += field;
        for (size_t i = 0; i < 16; ++i) {
            std::snprintf(field, sizeof field, " %02X", image[row + i]);
            out += field;
        }
        if (withText) {
            out += "  ";
            for (size_t i = 0; i < 16; ++i) {
                const uint8_t c = image[row + i];
                // Only control characters and 0x7F become dots; bytes from 0x80 up are appended
                // unchanged.
                out += (c < 0x20 || c == 0x7F) ? '.' : static_cast<char>(c);
            }
        }
        out += "\r\n";
    }
    return out;
}

std::optional<RadioKey> ParseRadioKey(std::string_view hex) {
    // Two digits per byte, high digit first, so "1F" gives 0x1F; either case is accepted, and any
    // other length or character gives no key.
    if (hex.size() != 2 * kRadioKeySize)
        return std::nullopt;
    RadioKey key{};
    for (size_t i = 0; i < kRadioKeySize; ++i) {
        const int hi = HexDigit(hex[2 * i]);
        const int lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        key[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return key;
}

// A function-local static, so the build macro is parsed once, on the first call.
RadioKey BuiltInDefaultRadioKey() {
    // The build checks the value's form, so this parse cannot fail.
    static const RadioKey key = ParseRadioKey(KESTRUNE_DEFAULT_RADIO_KEY).value_or(RadioKey{});
    return key;
}

RadioKeyChoice ChooseDefaultRadioKey(const std::optional<std::string>& profileValue,
                                     const char* environmentValue) {
    RadioKeyChoice choice;
    choice.key = BuiltInDefaultRadioKey();
    // An empty override counts as absent. The environment value is applied second, so a usable one
    // wins; when both are unusable, problem names only the environment variable.
    if (profileValue && !profileValue->empty()) {
        if (auto key = ParseRadioKey(*profileValue))
            choice.key = *key;
        else
            choice.problem = std::string("profile value ") + kRadioKeyProfileKey +
                             " is not 14 hexadecimal digits; it is ignored";
    }
    if (environmentValue && *environmentValue) {
        if (auto key = ParseRadioKey(environmentValue))
            choice.key = *key;
        else
            choice.problem = std::string("environment variable ") + kRadioKeyEnvironment +
                             " is not 14 hexadecimal digits; it is ignored";
    }
    return choice;
}

}  // namespace kestrune
