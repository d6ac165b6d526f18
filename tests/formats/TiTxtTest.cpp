/*
 * Tests the TI-TXT reader and writer. ParseTiTxt turns text into a list of address lines ("@" and
 * four hex digits), data lines of hex bytes and a closing "q" line, with LF or CRLF line ends. Any
 * malformed or truncated input returns kTiTxtMalformed, with an error text that names the line or
 * the fault. LoadTiTxtFile adds a check on the file's kind and size before parsing. Text made by
 * FormatTiTxt, written to disk and loaded again, gives back the same bytes.
 */
#include "formats/TiTxt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {
namespace {

TEST(TiTxt, ReadsAddressAndDataLinesWithEitherLineEnd) {
    // The same file with each line end; lower-case digits ("0a", "@ffe0") and one-digit bytes ("3
    // 4") are accepted.
    for (const char* eol : {"\r\n", "\n"}) {
        const std::string text = std::string("@1100") + eol + "01 02 0a FF" + eol + "@ffe0" + eol +
                                 "3 4" + eol + "q" + eol;
        TiTxtImage image;
        std::string error;
        ASSERT_EQ(ParseTiTxt(text, image, error), kTiTxtOk) << error;
        ASSERT_EQ(image.lines.size(), 5u);
        EXPECT_EQ(image.lines[0].kind, TiTxtLine::Kind::Address);
        EXPECT_EQ(image.lines[0].address, 0x1100);
        EXPECT_EQ(image.lines[1].bytes, (std::vector<uint8_t>{0x01, 0x02, 0x0A, 0xFF}));
        EXPECT_EQ(image.lines[2].address, 0xFFE0);
        EXPECT_EQ(image.lines[3].bytes, (std::vector<uint8_t>{0x03, 0x04}));
        EXPECT_EQ(image.lines[4].kind, TiTxtLine::Kind::End);
        // Progress counts file positions: the last data line ends where the "q" line starts.
        EXPECT_EQ(image.lines[3].endOffset, text.size() - 1 - std::string(eol).size());
        EXPECT_EQ(image.fileSize, text.size());
    }
}

TEST(TiTxt, RefusesCorruptAndTruncatedFiles) {
    struct Case {
        const char* name;
        std::string text;
        const char* errorPart;
    };
    // Each case names a part of the expected error text; only that substring is checked, so the
    // wording around it may change.
    const Case cases[] = {
        {"empty", "", "empty"},
        {"truncated, no q line", "@1100\r\n01 02\r\n", "truncated"},
        {"truncated mid-line", "@1100\r\n01 02\r\n03 0", "truncated"},
        {"data before any address", "01 02\r\n@1100\r\nq\r\n", "line 1"},
        {"not hexadecimal", "@1100\r\n01 G2\r\nq\r\n", "line 2"},
        {"three-digit byte", "@1100\r\n01 123\r\nq\r\n", "line 2"},
        {"address of five digits", "@11000\r\n01\r\nq\r\n", "line 1"},
        {"address without digits", "@\r\n01\r\nq\r\n", "line 1"},
        {"binary garbage", std::string("@1100\r\n\x01\x02\xff\r\nq\r\n"), "line 2"},
        {"overlong line", "@1100\r\n" + std::string(130, '1') + "\r\nq\r\n", "line 2"},
        // Everything after the first "q" would be dropped without a word.
        {"two files joined", "@1100\r\n01\r\nq\r\n@FFE0\r\n02\r\nq\r\n", "line 4: data after"},
        {"byte order mark", "\xEF\xBB\xBF@1100\r\n01\r\nq\r\n", "byte order mark"},
        {"CR-only line ends", "@1100\r01 02\rq\r", "line 1: a line ends in CR alone"},
    };
    for (const Case& c : cases) {
        TiTxtImage image;
        std::string error;
        // Every malformed case must give the same code; only the text tells the cases apart.
        EXPECT_EQ(ParseTiTxt(c.text, image, error), kTiTxtMalformed) << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    }
}

TEST(TiTxt, OnlyRegularFilesOfBoundedSizeAreRead) {
    // The process id in the folder name keeps parallel runs apart.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kestrune_titxt_kinds_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto big = dir / "big.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is loaded.
    std::ofstream(big, std::ios::binary) << std::string(kMaxTiTxtFileSize + 1, ' ');
    struct Case {
        std::string path;
        const char* errorPart;
    };
    // Both are refused with kTiTxtCannotOpen before any read.
    std::vector<Case> cases = {
        {dir.string(), "not a regular file"},  // a directory
        {big.string(), "larger than"},
    };
#ifndef _WIN32
    const auto fifo = dir / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo.string(), "not a regular file"});  // would block forever
    // A character device, not a regular file, so the kind check refuses it.
    cases.push_back({"/dev/zero", "not a regular file"});    // would read without end
#endif
    for (const Case& c : cases) {
        TiTxtImage image;
        std::string error;
        EXPECT_EQ(LoadTiTxtFile(c.path, image, error), kTiTxtCannotOpen) << c.path;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.path << ": " << error;
    }
    std::filesystem::remove_all(dir);
}

TEST(TiTxt, MissingFileIs96AndFormattedTextReadsBack) {
    TiTxtImage image;
    std::string error;
    EXPECT_EQ(LoadTiTxtFile("/nonexistent/firmware.txt", image, error), kTiTxtCannotOpen);

    // 40 bytes of i*7 wrapped to 8 bits, followed by a second block at 0xFFFE.
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    const std::string text = FormatTiTxt({{0x1100, bytes}, {0xFFFE, {0x00, 0x11}}});
    // The writer uses CRLF line ends.
    EXPECT_EQ(text.substr(0, 7), "@1100\r\n");
    const auto path = std::filesystem::temp_directory_path() /
                      ("kestrune_titxt_" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(LoadTiTxtFile(path.string(), image, error), kTiTxtOk) << error;
    std::filesystem::remove(path);
    std::vector<uint8_t> read;
    // Data lines are joined in file order, across both blocks.
    for (const TiTxtLine& line : image.lines) {
        if (line.kind == TiTxtLine::Kind::Data)
            read.insert(read.end(), line.bytes.begin(), line.bytes.end());
    }
    // The second block's two bytes follow the first block's 40 in the joined data.
    bytes.push_back(0x00);
    bytes.push_back(0x11);
    EXPECT_EQ(read, bytes);
    // lines[0] is the address line; 16 bytes on the first data line show that the writer splits
    // the 40 bytes into several lines.
    EXPECT_EQ(image.lines[1].bytes.size(), 16u);
}

}  // namespace
}  // namespace kestrune
