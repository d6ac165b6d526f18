// Saving the communication log: whole or not at all, read-only files refused, time stamps and
// hex with text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/LogFileWriter.h"
#include "link/Profile.h"
#include "tests/device/support/FakeUserInterface.h"
#include "tests/support/ChildProcess.h"

namespace kestrune {
namespace {

// Reads the whole file as raw bytes so that exact line endings can be compared; a file that cannot
// be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(ConsoleSaveLog, WritesTheWholeTextAndRemembersThePath) {
    test::TempDir dir;
    TrafficLog log;
    log.SetLogTx(true);
    // With SetLogTx(true) the sent bytes are logged, shown after "<"; the received reply appears
    // after ">".
    for (uint8_t b : {0x5A, 0x0B, 0x00, 0x00, 0x9B})
        log.LogTx(b);
    const uint8_t reply = 0x90;
    log.LogRx(&reply, 1);
    LogTextModel text;
    MemoryProfile profile;
    test::ScriptedMessageBoxes messages;
    const std::string path = dir.Path() + "/traffic.log";
    ASSERT_TRUE(SaveCommLog(text, log, profile, path, {}, messages));
    EXPECT_EQ(Slurp(path), "\r\n>\r\n>\r\n< 5A 0B 00 00 9B\r\n> 90");
    // A successful save records its path under Settings/SaveLogFile.
    EXPECT_EQ(profile.GetProfileString("Settings", "SaveLogFile", ""), path);
    EXPECT_TRUE(messages.shown.empty());
    // Nothing half written is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ConsoleSaveLog, AReadOnlyFileIsRefusedAndKeptAsItWas) {
    test::TempDir dir;
    const std::string path = dir.Path() + "/kept.log";
    { std::ofstream(path) << "old"; }
    ::chmod(path.c_str(), 0444);
    TrafficLog log;
    LogTextModel text;
    MemoryProfile profile;
    profile.WriteProfileString("Settings", "SaveLogFile", "/before.log");
    test::ScriptedMessageBoxes messages;
    EXPECT_FALSE(SaveCommLog(text, log, profile, path, {}, messages));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Unable to create file"});
    EXPECT_EQ(Slurp(path), "old");
    // A refused save keeps the previously remembered path.
    EXPECT_EQ(profile.GetProfileString("Settings", "SaveLogFile", ""), "/before.log");
    // A folder that is not there: nothing is made.
    EXPECT_FALSE(SaveCommLog(text, log, profile, dir.Path() + "/no/such.log", {}, messages));
    // Each refusal shows one message box, so the two failures give two.
    EXPECT_EQ(messages.shown.size(), 2u);
}

TEST(ConsoleSaveLog, TimeStampsAndHexWithText) {
    TrafficLog log;
    log.SetLogTx(true);
    for (uint8_t b : {0x41, 0x0D})
        log.LogTx(b);
    LogTextModel text;
    // A fixed start at noon on the epoch day; the second update comes 1.5 seconds later.
    const auto first = std::chrono::system_clock::from_time_t(0) + std::chrono::hours(12);
    text.Update(log, first);
    log.SetLogTerminalMode();
    const uint8_t hi[] = {'\r', '\n', 'H', 'i', 0x07};
    log.LogRx(hi, sizeof hi);
    text.Update(log, first + std::chrono::milliseconds(1500));

    LogSaveOptions both;
    both.hexAndText = true;
    // With hexAndText, each line shows its bytes in one form, then " | " and the same bytes in the
    // other form.
    EXPECT_EQ(FormatSavedLog(text, both), "\r\n>\r\n>\r\n< 41 0D   | A.\r\nHi   | 48 69\r\n");

    LogSaveOptions stamps;
    stamps.timeStamps = true;
    const std::string saved = FormatSavedLog(text, stamps);
    // Lines that appeared together carry the same time; the later text its own.
    std::istringstream lines(saved);
    std::string line, times[5];
    for (int i = 0; i < 5 && std::getline(lines, line); ++i)
        times[i] = line.substr(0, 13);
    EXPECT_EQ(times[0], times[3]);
    EXPECT_NE(times[3], times[4]);
    // From character 6 on, the stamp shows seconds and milliseconds: 1.5 seconds after an exact
    // noon gives "01.500 ".
    EXPECT_EQ(times[4].substr(6), "01.500 ");
    EXPECT_NE(saved.find("< 41 0D\r\n"), std::string::npos);
}

TEST(ConsoleSaveLog, TheWindowTextNeverExceedsTheLogsCapacity) {
    TrafficLog log;
    LogTextModel text;
    log.SetLogTerminalMode();
    // 200 chunks of 4096 bytes come to 819200 bytes, more than 800000, so the log overflows and
    // the window keeps only kCapacity characters.
    std::string chunk(4096, 'x');
    for (int i = 0; i < 200; ++i) {
        log.LogRx(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
        text.Update(log);
    }
    EXPECT_EQ(text.Text().size(), TrafficLog::kCapacity);
    EXPECT_GT(text.AppendedCount(), 800000u);
    EXPECT_FALSE(text.Lines().empty());
}

}  // namespace
}  // namespace kestrune
