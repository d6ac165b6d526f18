/*
 * Tests the radio image helpers on fixed byte arrays. These are the default image built around a
 * seven-byte key, Validate's byte and bit rules by family index and character bits, and reading
 * the three-character version at offset 31. They also cover Merge taking permitted bytes and bits
 * of an edited image into a cached one by version, the hex dump, and parsing and choosing the
 * default key.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/RadioImage.h"

namespace kestrune {
namespace {

// Defaults place these seven bytes at offsets 208 to 214.
const RadioKey kKey = {1, 2, 3, 4, 5, 6, 7};

// The version text occupies offsets 31 to 33, so only three characters are copied and no
// terminator is written.
RadioBytes WithVersion(const char* version) {
    RadioBytes image = RadioImage::Defaults(kKey);
    std::memcpy(&image[31], version, 3);
    return image;
}

// Validate returns 0 for family index 0 and 1 for indexes 1 to 3, so the bare defaults pass only
// the first family's rules.
TEST(RadioImage, DefaultsHoldTheKeyAndAreValidForFamilyOneOnly) {
    const RadioBytes image = RadioImage::Defaults(kKey);
    EXPECT_EQ(image[0], 0x3F);
    EXPECT_EQ(image[39], 0x3F);
    EXPECT_EQ(image[40], 0xFF);
    EXPECT_EQ(image[66], 0xFC);
    EXPECT_EQ(image[118], 0x01);
    for (size_t i = 0; i < kKey.size(); ++i)
        EXPECT_EQ(image[208 + i], kKey[i]);
    EXPECT_EQ(RadioImage::Validate(image, 0, 0), 0);
    EXPECT_EQ(RadioImage::Validate(image, 1, 0), 1);
    EXPECT_EQ(RadioImage::Validate(image, 2, 9), 1);
    EXPECT_EQ(RadioImage::Validate(image, 3, 0), 1);
}

TEST(RadioImage, ValidationRules) {
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        int family;
        int charBits;
        int expected;
    };
    // Each case changes one byte of a family-2 image that is valid as it stands.
    const Case cases[] = {
        {"valid as it is", 0, 0x3F, 1, 0, 0},
        {"61 zero", 61, 0, 1, 0, 1},
        {"64 above 55", 64, 56, 1, 0, 1},
        {"64 at 55", 64, 55, 1, 0, 0},
        {"65 neither 1 nor 2", 65, 3, 1, 0, 1},
        {"66 not a baud byte", 66, 0xE9, 1, 0, 1},
        {"67 not zero", 67, 1, 1, 0, 1},
        {"76 zero", 76, 0, 1, 0, 1},
        {"77 zero", 77, 0, 1, 0, 1},
        {"88 below 2", 88, 1, 1, 0, 1},
        {"90 above 54", 90, 55, 1, 0, 1},
        {"91 zero", 91, 0, 1, 0, 1},
        {"92 zero", 92, 0, 1, 0, 1},
        {"93 0xFF", 93, 0xFF, 1, 0, 1},
        {"99 above 96", 99, 97, 1, 0, 1},
        {"110 other", 110, 0x10, 1, 0, 1},
        {"110 and 127 both E3 (rule B)", 110, 0xE3, 1, 0, 1},
        {"111 other", 111, 0x00, 1, 0, 1},
        {"rule A: 86 bit 1 with 69 bit 2 clear", 69, 0x10, 1, 0, 1},
        {"family 4 needs 127 E3 too", 0, 0x3F, 3, 0, 0},
        {"family index 4", 0, 0x3F, 4, 0, 1},
        {"I/O client 9 bits with 111 FF", 0, 0x3F, 2, 9, 0},
        {"I/O client 10 bits with 111 FF", 0, 0x3F, 2, 10, 1},
        {"I/O client 10 bits with 111 E3", 111, 0xE3, 2, 10, 0},
        {"I/O client 9 bits with 111 E3", 111, 0xE3, 2, 9, 1},
        {"I/O client 11 bits", 0, 0x3F, 2, 11, 1},
    };
    // Every case starts from defaults with 127 set to 0xE3 and 86 to 0x43, which the first case
    // shows valid; cases testing only family or character bits rewrite offset 0 with its default
    // 0x3F, leaving the image unchanged.
    for (const Case& c : cases) {
        RadioBytes image = RadioImage::Defaults(kKey);
        image[127] = 0xE3;
        // Offset 69 defaults to 0x14, whose bit 2 is set; the rule A case writes 0x10 there,
        // clearing bit 2 while 86 keeps bit 1, so validation fails.
        image[86] = 0x43;  // bit 1 set: rule A depends on offset 69
        image[c.offset] = c.value;
        EXPECT_EQ(RadioImage::Validate(image, c.family, c.charBits), c.expected) << c.what;
    }
}

// "1.9" gives 19, and " 2." gives 20 because the missing tenths digit counts as zero; text with no
// digits gives 0.
TEST(RadioImage, VersionParsesThreeCharacters) {
    EXPECT_EQ(RadioImage::VersionTenths(WithVersion("1.9")), 19);
    EXPECT_EQ(RadioImage::VersionTenths(WithVersion("6.7")), 67);
    EXPECT_EQ(RadioImage::VersionTenths(WithVersion("???")), 0);
    EXPECT_EQ(RadioImage::VersionTenths(WithVersion(" 2.")), 20);
}

TEST(RadioImage, MergeTakesOnlyThePermittedBytesAndBits) {
    RadioBytes edited;
    edited.fill(0xAA);  // 1010 1010 in every byte
    struct Case {
        const char* version;
        uint8_t at69, at86, at192, at198;
    };
    // The cached image has 0x14 at 69, 0x43 at 86, 0xFF at 192 and 198.
    const Case cases[] = {
        // below 2.0: mask 0x66 at 69 (bit 7 kept), 0x37 at 86 (bit 3 kept); 192, 198 kept
        {"1.9", 0x32, 0x62, 0xFF, 0xFF},
        // from 2.0: masks 0xE6 and 0x3F
        {"2.0", 0xB2, 0x6A, 0xFF, 0xFF},
        // from 6.3: 192 and 193 taken, 198 still kept
        {"6.3", 0xB2, 0x6A, 0xAA, 0xFF},
        // from 6.7: 198 takes bits 0, 1, 2 and 7 only
        {"6.7", 0xB2, 0x6A, 0xAA, 0xFA},
    };
    // Each masked byte is (edited & mask) | (cached & ~mask); for 1.9 at 69 that is (0xAA & 0x66)
    // | (0x14 & 0x99) = 0x22 | 0x10 = 0x32, and at 198 from 6.7 (0xAA & 0x87) | (0xFF & 0x78) =
    // 0xFA.
    for (const Case& c : cases) {
        RadioBytes image = WithVersion(c.version);
        const RadioBytes before = image;
        RadioImage::Merge(image, edited);
        EXPECT_EQ(image[69], c.at69) << c.version;
        EXPECT_EQ(image[86], c.at86) << c.version;
        EXPECT_EQ(image[192], c.at192) << c.version;
        EXPECT_EQ(image[193], c.at192) << c.version;
        EXPECT_EQ(image[198], c.at198) << c.version;
        // These offsets are taken whole from the edited image in every version.
        for (size_t i : {54, 61, 66, 88, 118, 127, 208, 214})
            EXPECT_EQ(image[i], 0xAA) << c.version << " offset " << i;
        // These offsets are never taken, whatever the version.
        for (size_t i : {0, 31, 55, 62, 68, 100, 119, 200, 215, 255})
            EXPECT_EQ(image[i], before[i]) << c.version << " offset " << i;
    }
}

TEST(RadioImage, FormatDumpsSixteenRowsUnderAHeader) {
    RadioBytes image = RadioImage::Defaults(kKey);
    image[16] = 0x01;
    image[17] = 0x7F;
    const std::string dump = RadioImage::Format(image, true);
    // Counting CRLF pairs gives one header plus sixteen rows of sixteen bytes, each row led by a
    // four-digit hex offset.
    size_t lines = 0;
    for (size_t at = dump.find("\r\n"); at != std::string::npos; at = dump.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 17u);
    EXPECT_TRUE(
        dump.starts_with("       0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\r\n0000  3F"));
    EXPECT_NE(dump.find("0000  3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F 3F  ????????????????"
                        "\r\n"),
              std::string::npos);
    EXPECT_NE(dump.find("0010  01 7F 3F"), std::string::npos);
    // In the text column the bytes 0x01 and 0x7F at offsets 16 and 17 print as dots.
    EXPECT_NE(dump.find("  ..??????"), std::string::npos);
    EXPECT_NE(dump.find("00F0 "), std::string::npos);

    // Without the text column each row ends right after its last hex byte, so no '?' appears
    // anywhere.
    const std::string bare = RadioImage::Format(image, false);
    EXPECT_NE(bare.find("3F 3F\r\n0010"), std::string::npos);
    EXPECT_EQ(bare.find('?'), std::string::npos);
}

TEST(RadioImage, DefaultKeyOverridesAndRejects) {
    // A key must be exactly fourteen hex digits, lowercase accepted; thirteen digits or a non-hex
    // character yields nothing.
    EXPECT_EQ(ParseRadioKey("0102030405060a"), (RadioKey{1, 2, 3, 4, 5, 6, 10}));
    EXPECT_FALSE(ParseRadioKey("0102030405060"));
    EXPECT_FALSE(ParseRadioKey("01020304050G07"));

    const RadioKey builtIn = BuiltInDefaultRadioKey();
    auto choice = ChooseDefaultRadioKey(std::nullopt, nullptr);
    EXPECT_EQ(choice.key, builtIn);
    EXPECT_TRUE(choice.problem.empty());

    choice = ChooseDefaultRadioKey(std::string("01010101010101"), nullptr);
    EXPECT_EQ(choice.key, (RadioKey{1, 1, 1, 1, 1, 1, 1}));

    // The second argument wins over the first when both hold valid keys.
    choice = ChooseDefaultRadioKey(std::string("01010101010101"), "02020202020202");
    EXPECT_EQ(choice.key, (RadioKey{2, 2, 2, 2, 2, 2, 2}));

    // An unparsable key falls back to the built-in one and sets a problem text naming
    // DefaultRadioKey; with no key given the problem stays empty.
    choice = ChooseDefaultRadioKey(std::string("xyz"), nullptr);
    EXPECT_EQ(choice.key, builtIn);
    EXPECT_NE(choice.problem.find("DefaultRadioKey"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
