// The Intel HEX reader of the coprocessor loader: which files pass, which line is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "formats/IntelHex.h"

namespace kestrune {
namespace {

// One table row: the text fed to the parser and what must come back; lineCount and programSum are
// checked only when result is kHexOk.
struct HexCase {
    const char* name;
    std::string content;
    int result;
    size_t badLine;       // 0 for a fault of the whole file
    size_t lineCount;     // when accepted
    uint16_t programSum;  // when accepted
};

// googletest prints a parameter through PrintTo in test names and failure messages; printing only
// the name keeps raw file bytes out of the output.
void PrintTo(const HexCase& c, std::ostream* os) {
    *os << c.name;
}

// One record with its line end.
std::string Rec(uint8_t type, uint16_t address, std::vector<uint8_t> bytes) {
    // Built with FormatHexRecord so its checksum is right, which lets a case be bad for exactly
    // one other reason; the vector is taken by value so a brace list can be passed.
    return FormatHexRecord(type, address, bytes.data(), bytes.size()) + "\r\n";
}

// 0x0800: 01 02 03 04; 0x0804: 10 20. Sum of the in-range bytes less the last two (0x10, 0x20).
const std::string kGood = ":0408000001020304EA\r\n:020804001020C2\r\n:00000001FF\r\n";
const std::string kEnd = ":00000001FF\r\n";

// Each table row becomes its own test, named by its name field.
class IntelHexTable : public ::testing::TestWithParam<HexCase> {};

TEST_P(IntelHexTable, ChecksWholeFile) {
    const HexCase& c = GetParam();
    IntelHexImage image;
    // Starts at 99, a value no row expects, so a parser that never writes badLine fails the check.
    size_t badLine = 99;
    std::string error;
    EXPECT_EQ(ParseIntelHex(c.content, image, badLine, error), c.result) << error;
    EXPECT_EQ(badLine, c.badLine) << error;
    if (c.result == kHexOk) {
        EXPECT_EQ(image.LineCount(), c.lineCount);
        EXPECT_EQ(image.programSum, c.programSum);
        // An accepted image always ends with the end record, so a file with records after it
        // cannot pass.
        EXPECT_EQ(image.lines.back(), kHexEndRecord);
    } else {
        EXPECT_FALSE(error.empty());
        if (c.badLine != 0) {
            // rfind at position 0 is a starts-with test: the error must begin with "line N: ".
            EXPECT_EQ(error.rfind("line " + std::to_string(c.badLine) + ": ", 0), 0u) << error;
        }
        // A refused file leaves no lines in the image, so nothing half-read can be sent on.
        EXPECT_TRUE(image.lines.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexTable,
    ::testing::Values(
        HexCase{"sound", kGood, kHexOk, 0, 3, 0x0A},
        HexCase{"lf_line_ends", ":0408000001020304EA\n:00000001FF\n", kHexOk, 0, 2, 0x03},
        // What editors leave: a byte order mark before the first record, blank lines after
        // the last.
        HexCase{"byte_order_mark_and_trailing_blank_lines", "\xEF\xBB\xBF" + kGood + "\r\n \n\n",
                kHexOk, 0, 3, 0x0A},
        HexCase{"address_and_start_records",
                Rec(0x04, 0, {0, 0}) + Rec(0x02, 0, {0, 0}) + Rec(0x05, 0, {0, 0, 8, 0}) + kGood,
                kHexOk, 0, 6, 0x0A},
        // Bytes outside 0x0800..0x7FFF are passed on and do not count.
        HexCase{"outside_program_range", ":0207FE00AABB94\r\n:048000000102030472\r\n" + kGood,
                kHexOk, 0, 5, 0x0A},
        // The same record with one digit in lower case: the boot loader reads it as another
        // value, so the record counts as bad.
        HexCase{"lower_case_data_digit", ":040800000102030aE4\r\n" + kEnd, kHexBadRecord, 1, 0, 0},
        HexCase{"bad_checksum", ":0408000001020304EB\r\n" + kEnd, kHexBadRecord, 1, 0, 0},
        HexCase{"count_longer_than_line", ":050800000102030401\r\n" + kEnd, kHexBadRecord, 1, 0, 0},
        HexCase{"line_over_80_characters", ":23080000" + std::string(70, '0') + "D5\r\n" + kEnd,
                kHexBadRecord, 1, 0, 0},
        // Every record type is checked, not only data.
        HexCase{"address_record_bad_checksum", ":020000040000FB\r\n" + kGood, kHexBadRecord, 1, 0,
                0},
        HexCase{"address_record_lower_case", ":020000040000fa\r\n" + kGood, kHexBadRecord, 1, 0, 0},
        HexCase{"end_record_bad_checksum", ":0408000001020304EA\r\n:00000001FE\r\n", kHexBadRecord,
                2, 0, 0},
        HexCase{"end_record_with_data", ":0408000001020304EA\r\n" + Rec(0x01, 0, {0}),
                kHexBadRecord, 2, 0, 0},
        HexCase{"address_record_short", Rec(0x04, 0, {0}) + kGood, kHexBadRecord, 1, 0, 0},
        HexCase{"unknown_record_type", Rec(0x06, 0, {}) + kGood, kHexBadRecord, 1, 0, 0},
        HexCase{"first_line_without_colon", "040800000102030401\r\n" + kGood, kHexUnrecognized, 1,
                0, 0},
        HexCase{"blank_line_inside", ":0408000001020304EA\r\n\r\n:00000001FF\r\n", kHexUnrecognized,
                2, 0, 0},
        HexCase{"byte_order_mark_twice", "\xEF\xBB\xBF\xEF\xBB\xBF" + kGood, kHexUnrecognized, 1, 0,
                0},
        HexCase{"empty", "", kHexNoEnd, 0, 0, 0},
        HexCase{"blank_lines_only", "\r\n\r\n", kHexUnrecognized, 1, 0, 0},
        HexCase{"no_end_record", ":0408000001020304EA\r\n", kHexNoEnd, 0, 0, 0},
        HexCase{"records_after_the_end", kGood + ":0408000001020304EA\r\n", kHexAfterEnd, 4, 0, 0},
        HexCase{"two_files_joined", kGood + kGood, kHexAfterEnd, 4, 0, 0},
        HexCase{"only_the_end_record", kEnd, kHexNoProgram, 0, 0, 0},
        HexCase{"data_only_at_0xC000", Rec(0x00, 0xC000, {1, 2, 3, 4}) + kEnd, kHexNoProgram, 0, 0,
                0},
        // An extended address moves the data above the coprocessor's memory.
        HexCase{"data_above_64k", Rec(0x04, 0, {0, 1}) + Rec(0x00, 0x0800, {1, 2}) + kEnd,
                kHexNoProgram, 0, 0, 0},
        HexCase{"overlapping_records", ":0408000001020304EA\r\n" + Rec(0x00, 0x0802, {9}) + kEnd,
                kHexOverlap, 2, 0, 0},
        HexCase{"overlap_reported_on_the_later_line",
                Rec(0x00, 0x0900, {1, 2}) + Rec(0x00, 0x08FF, {3, 4}) + kEnd, kHexOverlap, 2, 0, 0},
        // Segment 0x0080 starts at 0x0800: the same bytes twice.
        HexCase{"overlap_through_a_segment_address",
                kGood.substr(0, 21) + Rec(0x02, 0, {0x00, 0x80}) + Rec(0x00, 0x0003, {7}) + kEnd,
                kHexOverlap, 3, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The revision text is taken from the bytes at kHexRevisionAddress; those bytes also count in
// programBytes, and a record holding only part of the text leaves revisionText empty.
TEST(IntelHex, RevisionTextOfTheFirmware) {
    const std::string text = "7730617-006";
    const std::string file =
        Rec(0x00, kHexRevisionAddress, std::vector<uint8_t>(text.begin(), text.end())) + kEnd;
    IntelHexImage image;
    size_t badLine = 0;
    std::string error;
    ASSERT_EQ(ParseIntelHex(file, image, badLine, error), kHexOk) << error;
    EXPECT_EQ(image.revisionText, text);
    EXPECT_EQ(image.programBytes, text.size());
    // Part of the text only: no revision.
    ASSERT_EQ(
        ParseIntelHex(Rec(0x00, kHexRevisionAddress, {'7', '7'}) + kEnd, image, badLine, error),
        kHexOk);
    EXPECT_EQ(image.revisionText, "");
}

// The process id in the folder name keeps parallel runs apart; a directory, a missing path, a file
// over the size limit and a FIFO must all give kHexCannotOpen, not a parse result.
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
        // One byte over kHexMaxFileSize; the expected kHexCannotOpen, and not a parse error, shows
        // that the size is checked before the content.
        out << std::string(kHexMaxFileSize + 1, ':');
    }
    EXPECT_EQ(LoadIntelHexFile(big.string(), image, badLine, error), kHexCannotOpen);
#ifndef _WIN32
    const auto fifo = dir / "fifo.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(LoadIntelHexFile(fifo.string(), image, badLine, error), kHexCannotOpen);  // blocks
#endif
    const auto good = dir / "good.hex";
    {
        std::ofstream out(good, std::ios::binary);
        out << kGood;
    }
    EXPECT_EQ(LoadIntelHexFile(good.string(), image, badLine, error), kHexOk) << error;
    // Stored lines carry no line end.
    EXPECT_EQ(image.lines[0], ":0408000001020304EA");
    std::filesystem::remove_all(dir);
}

TEST(IntelHexFormat, WritesRecordsTheReaderTakes) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
    // The formatted record must equal kGood's first line, which the reader accepts.
    EXPECT_EQ(FormatHexDataRecord(0x0800, bytes, 4), ":0408000001020304EA");
}

}  // namespace
}  // namespace kestrune
