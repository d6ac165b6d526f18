/*
 * Tests the radio configuration file format and the folder of backups that keeps old radio images.
 * A sample image is formatted into text with an optional system part, parsed back and read from
 * disk. Malformed, oversized, non-regular and missing files are then checked for the problem each
 * one reports. The backup test keeps more images than its limit allows and checks naming by time
 * and MAC, a suffix for a clash within one second, a clock set back, and that the user's
 * similar-looking files stay untouched.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "link/transport/RegularFile.h"
#include "radio/RadioBackups.h"
#include "radio/RadioConfigFile.h"
#include "tests/radio/ScratchDir.h"

namespace kestrune::radio {
namespace {

// Fills each byte with i * 7 + 3 truncated to eight bits, so neighbouring bytes differ (byte 1
// holds 10, byte 2 holds 17) and any shift or swap in a round trip shows.
RadioBytes Sample() {
    RadioBytes image{};
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    return image;
}

void Put(const std::filesystem::path& path, const std::string& text) {
    // Binary mode keeps CRLF endings exactly as given; the temporary stream closes at the end of
    // the statement, so the file is complete before it is read.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(RadioFile, DumpAndSystemTextRoundTrip) {
    const RadioBytes image = Sample();
    const std::string text = FormatConfigFile(image, "ScBaud=3 (comment)\r\n");
    // The 20 extra characters are exactly the system text, which is appended after the radio part
    // unchanged.
    ASSERT_EQ(text.size(), kRadioPartSize + 20);
    EXPECT_EQ(text.substr(HexOffsetOf(0x41), 2), "CA");  // 0x41 * 7 + 3 = 0x1CA
    ConfigFileContents contents;
    ASSERT_TRUE(ParseConfigText(text, contents));
    EXPECT_EQ(contents.image, image);
    EXPECT_EQ(contents.systemText, "ScBaud=3 (comment)\r\n");

    test::ScratchDir dir;
    std::string error;
    ASSERT_TRUE(WriteRegularFile((dir / "a.cfg").string(), text, error)) << error;
    // ReadConfigFile returns a problem code beside the parsed contents; the contents are only
    // meaningful when the problem is None.
    const ConfigFileRead read = ReadConfigFile(dir / "a.cfg");
    EXPECT_EQ(read.problem, FileProblem::None);
    EXPECT_EQ(read.contents.image, image);
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(RadioFile, WhatIsNotARadioConfigurationIsRefused) {
    test::ScratchDir dir;
    const std::string good = FormatConfigFile(Sample(), "");
    std::string notHex = good;
    // HexOffsetOf gives the position of a byte's first hex digit in the text, so this spoils one
    // digit of byte 200.
    notHex[HexOffsetOf(200)] = 'x';
    std::string unixLines = good;
    // Two characters are replaced by two, so the length stays the same and the refusal cannot come
    // from size.
    unixLines.replace(53, 2, "\n ");
    struct Case {
        const char* name;
        std::string text;
        FileProblem problem;
    };
    // The short file is one byte under the radio part, and the huge one is larger than
    // kMaxConfigFileSize by the whole good text, so its size alone decides TooLarge.
    const Case cases[] = {
        {"exact.cfg", good, FileProblem::None},
        {"short.cfg", good.substr(0, kRadioPartSize - 1), FileProblem::NotConfig},
        {"nothex.cfg", notHex, FileProblem::NotConfig},
        {"lf.cfg", unixLines, FileProblem::NotConfig},
        {"huge.cfg", good + std::string(kMaxConfigFileSize, 'x'), FileProblem::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(dir / c.name, c.text);
        EXPECT_EQ(ReadConfigFile(dir / c.name).problem, c.problem);
    }
    // A directory with a .cfg name must give NotRegular, while CannotOpen is kept for a path that
    // does not exist.
    std::filesystem::create_directory(dir / "folder.cfg");
    EXPECT_EQ(ReadConfigFile(dir / "folder.cfg").problem, FileProblem::NotRegular);
    EXPECT_EQ(ReadConfigFile(dir / "missing.cfg").problem, FileProblem::CannotOpen);
}

TEST(RadioBackups, NamedByTimeAndMacNewestKept) {
    test::ScratchDir dir;
    RadioBytes image = Sample();
    const uint8_t mac[6] = {0x02, 0x4B, 0x53, 0x00, 0x00, 0x01};
    // The six bytes at 0x80 name the backup, shown in the file name as twelve upper-case hex
    // digits.
    std::memcpy(&image[0x80], mac, 6);
    // With a limit of 3, only three of the backups made below may remain at any time.
    RadioBackups backups(dir / "backups", 3);
    // The user's own files in the folder, some named much like backups: never counted, never
    // removed.
    std::filesystem::create_directories(dir / "backups");
    // Each name misses the backup pattern in one way: an extra extension, a lower-case MAC, a
    // non-numeric suffix, or wrongly grouped digits.
    const std::vector<std::string> users = {
        "radio-site00.cfg", "radio-20200101-000000-024B53000001.cfg.txt",
        "radio-20200101-000000-024b53000001.cfg", "radio-20200101-000000-024B53000001-x.cfg",
        "radio-2020010-0000000-024B53000001.cfg"};
    for (const std::string& name : users)
        std::ofstream(dir / "backups" / name) << "the user's";
    const auto start = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} +
                       std::chrono::hours{9} + std::chrono::minutes{5};
    std::vector<std::filesystem::path> kept;
    // Each backup is one second later than the one before, so the names sort in the order the
    // files were made.
    for (int i = 0; i < 5; ++i) {
        std::string error;
        auto path = backups.Keep(image, "", start + std::chrono::seconds{i}, error);
        ASSERT_TRUE(path) << error;
        kept.push_back(*path);
    }
    EXPECT_EQ(kept[0].filename(), "radio-20261215-090500-024B53000001.cfg");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::filesystem::exists(kept[i]), i >= 2) << i;
    EXPECT_EQ(ReadConfigFile(kept[4]).contents.image, image);
    // A second backup within the same second gets its own file, and counts as the newer one.
    std::string error;
    auto again = backups.Keep(image, "", start + std::chrono::seconds{4}, error);
    ASSERT_TRUE(again);
    // The clashing name gets -2 before the extension, and the oldest remaining file, kept[2], goes
    // to stay at three.
    EXPECT_EQ(again->filename(), "radio-20261215-090504-024B53000001-2.cfg");
    EXPECT_FALSE(std::filesystem::exists(kept[2]));
    EXPECT_TRUE(std::filesystem::exists(kept[4]));
    // A clock set back: the backup just made is older than the others, and still kept.
    auto early = backups.Keep(image, "", start - std::chrono::hours{24}, error);
    ASSERT_TRUE(early);
    EXPECT_TRUE(std::filesystem::exists(*early));
    // kept[3] is removed rather than the new file, so an earlier time in the name does not make
    // the newest file the first to go.
    EXPECT_FALSE(std::filesystem::exists(kept[3]));
    for (const std::string& name : users)
        EXPECT_TRUE(std::filesystem::exists(dir / "backups" / name)) << name;
}

}  // namespace
}  // namespace kestrune::radio
