// The Intel HEX reader of the coprocessor loader: which files pass, which line is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "formats/IntelHex.h"

namespace kestrune {
namespace {

struct HexCase {
    const char* name;
    std::string content;
    int result;
    size_t badLine;
    size_t lineCount;     // when accepted
    uint16_t programSum;  // when accepted
};

// 0x0800: 01 02 03 04; 0x0804: 10 20. Sum of the in-range bytes less the last two (0x10, 0x20).
const std::string kGood = ":0408000001020304EA\r\n:020804001020C2\r\n:00000001FF\r\n";

class IntelHexTable : public ::testing::TestWithParam<HexCase> {};

TEST_P(IntelHexTable, ChecksWholeFile) {
    const HexCase& c = GetParam();
    IntelHexImage image;
    size_t badLine = 99;
    std::string error;
    EXPECT_EQ(ParseIntelHex(c.content, image, badLine, error), c.result) << error;
    EXPECT_EQ(badLine, c.badLine) << error;
    if (c.result == kHexOk) {
        EXPECT_EQ(image.LineCount(), c.lineCount);
        EXPECT_EQ(image.programSum, c.programSum);
    } else {
        EXPECT_NE(error.find("line " + std::to_string(c.badLine)), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexTable,
    ::testing::Values(
        HexCase{"sound", kGood, kHexOk, 0, 3, 0x0A},
        HexCase{"lf_line_ends", ":0408000001020304EA\n:00000001FF\n", kHexOk, 0, 2, 0x03},
        // The same record with one digit in lower case: the boot loader reads it as another
        // value, so the record counts as bad.
        HexCase{"lower_case_data_digit", ":040800000102030aE4\r\n", kHexBadRecord, 1, 0, 0},
        HexCase{"bad_checksum", ":0408000001020304EB\r\n", kHexBadRecord, 1, 0, 0},
        HexCase{"count_longer_than_line", ":050800000102030401\r\n", kHexBadRecord, 1, 0, 0},
        // Types 01 and 04 pass unchecked, even with a wrong checksum or lower-case digits.
        HexCase{"types_01_04_unchecked", ":020000040000ab\r\n" + kGood + ":00000001FE\r\n", kHexOk,
                0, 5, 0x0A},
        HexCase{"first_line_without_colon", "040800000102030401\r\n" + kGood, kHexUnrecognized, 1,
                0, 0},
        HexCase{"blank_line_inside", ":0408000001020304EA\r\n\r\n:00000001FF\r\n", kHexUnrecognized,
                2, 0, 0},
        // Bytes outside 0x0800..0x7FFF do not count.
        HexCase{"outside_program_range", ":0207FE00AABB94\r\n:048000000102030472\r\n" + kGood,
                kHexOk, 0, 5, 0x0A},
        HexCase{"line_over_80_characters", ":23080000" + std::string(70, '0') + "D5\r\n",
                kHexBadRecord, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntelHexFile, OnlyRegularFilesOfBoundedSize) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrune_hex_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    IntelHexImage image;
    size_t badLine = 0;
    std::string error;
    EXPECT_EQ(LoadIntelHexFile(dir.string(), image, badLine, error), kHexCannotOpen);
    EXPECT_EQ(LoadIntelHexFile((dir / "missing.hex").string(), image, badLine, error),
              kHexCannotOpen);
    const auto big = dir / "big.hex";
    {
        std::ofstream out(big, std::ios::binary);
        out << std::string(kHexMaxFileSize + 1, ':');
    }
    EXPECT_EQ(LoadIntelHexFile(big.string(), image, badLine, error), kHexCannotOpen);
    const auto good = dir / "good.hex";
    {
        std::ofstream out(good, std::ios::binary);
        out << kGood;
    }
    EXPECT_EQ(LoadIntelHexFile(good.string(), image, badLine, error), kHexOk) << error;
    EXPECT_EQ(image.lines[0], ":0408000001020304EA");
    std::filesystem::remove_all(dir);
}

TEST(IntelHexFormat, WritesRecordsTheReaderTakes) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(FormatHexDataRecord(0x0800, bytes, 4), ":0408000001020304EA");
}

}  // namespace
}  // namespace kestrune
