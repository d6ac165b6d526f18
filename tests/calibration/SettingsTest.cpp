#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "calibration/CalibrationLog.h"
#include "calibration/ComDiagModel.h"
#include "calibration/CommProfile.h"
#include "calibration/TrendRing.h"
#include "calibration/ValueEntry.h"

namespace kestrune {
namespace {

TEST(CommSettingsProfile, DefaultsAndRoundTrip) {
    MemoryProfile profile;
    SCommSettings s = LoadCommSettings(profile);
    EXPECT_EQ(s.portName, "COM1:");
    EXPECT_EQ(FormatCommParams(s), "5,1,0,0,1,1,500,1000");
    EXPECT_EQ(s.autoBaud, 1);
    EXPECT_EQ(s.autoPort, 1);

    s.portName = "ttyUSB0";
    s.baudIndex = 7;
    s.parity = 2;
    s.responseTimeout = 750;
    s.autoPort = 0;
    ASSERT_TRUE(SaveCommSettings(profile, s));
    EXPECT_EQ(profile.GetProfileString("Communication", "CommParams", ""), "7,1,2,0,1,1,750,1000");
    EXPECT_EQ(LoadCommSettings(profile), s);
}

TEST(CommSettingsProfile, MissingNumbersKeepTheirValues) {
    MemoryProfile profile;
    profile.WriteProfileString("Communication", "CommParams", "3,0,1");
    const SCommSettings s = LoadCommSettings(profile);
    EXPECT_EQ(FormatCommParams(s), "3,0,1,0,1,1,500,1000");
}

struct CommandLineCase {
    const char* line;
    bool applied;
    const char* port;
    const char* params;  // CommParams afterwards
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Stored: COM1:, 5,1,0,0,1,1 with time-out 900, reserved 1000, AutoBaud 0, AutoPort 1.
TEST_P(CommandLine, ReplacesOnlyWhatItGives) {
    const CommandLineCase& c = GetParam();
    MemoryProfile profile;
    SCommSettings stored = LoadCommSettings(profile);
    stored.responseTimeout = 900;
    stored.autoBaud = 0;
    SaveCommSettings(profile, stored);

    EXPECT_EQ(ApplyCommandLine(c.line, profile), c.applied);
    const SCommSettings after = LoadCommSettings(profile);
    EXPECT_EQ(after.portName, c.port);
    EXPECT_EQ(FormatCommParams(after), c.params);
    EXPECT_EQ(after.autoBaud, 0);
    EXPECT_EQ(after.autoPort, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    ::testing::Values(CommandLineCase{"", false, "COM1:", "5,1,0,0,1,1,900,1000"},
                      CommandLineCase{"COM3:", false, "COM1:", "5,1,0,0,1,1,900,1000"},
                      CommandLineCase{"COM3: 4", true, "COM3:", "4,1,0,0,1,1,900,1000"},
                      CommandLineCase{"COM2: 6 0 1 1 9 0", true, "COM2:", "6,0,1,1,9,0,900,1000"},
                      // a seventh number is not one of the six and changes nothing
                      CommandLineCase{"COM2: 6 0 1 1 9 0 77", true,
                                      "COM2:", "6,0,1,1,9,0,900,1000"},
                      // an unreadable number ends the list
                      CommandLineCase{"ttyUSB1 2 x 2", true, "ttyUSB1", "2,1,0,0,1,1,900,1000"}));

TEST(DevelopmentMode, OnlyForTheBuildsValue) {
    const int v = DevelopmentValue();
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 255);
    for (int value : {0, v - 1, v + 1, -v, 1000, v}) {
        MemoryProfile profile;
        profile.WriteProfileInt("", "Development", value);
        EXPECT_EQ(DevelopmentMode(profile), value == v) << value;
    }
    EXPECT_FALSE(DevelopmentMode(MemoryProfile()));
}

TEST(ValueText, FormatAndEntry) {
    EXPECT_EQ(FormatValue(212.0f), "  212.000");
    EXPECT_EQ(FormatValue(-1.8f), "   -1.800");
    EXPECT_EQ(FormatValue(123456.5f), "123456.500");
    struct Case {
        const char* text;
        float value;
    };
    for (const Case& c : {Case{"12abc", 12.0f}, Case{"abc", 0.0f}, Case{" -4.5e1", -45.0f},
                          Case{"+.5", 0.5f}, Case{"", 0.0f}, Case{"inf", 0.0f}, Case{"0x10", 0.0f},
                          Case{"12345678901234567890", 1234567890123456789.0f}})
        EXPECT_FLOAT_EQ(ParseEntry(c.text), c.value) << c.text;
}

TEST(ValueDialog, CaptionAndInitialText) {
    EXPECT_EQ(CGetFloatModel("", 4.0f).Caption(), "Input Value");
    const CGetFloatModel dialog("RTD 2 Bias", -1.25f);
    EXPECT_EQ(dialog.Caption(), "RTD 2 Bias");
    EXPECT_EQ(dialog.InitialText(), "   -1.250");
    EXPECT_FLOAT_EQ(CGetFloatModel::Confirm("12abc"), 12.0f);
}

TEST(WindowPlacement, SumZeroLeavesTheFrameWhereTheSystemPutsIt) {
    struct Case {
        const char* stored;  // bottom left right top
        std::optional<std::pair<int, int>> position;
    };
    for (const Case& c : {Case{nullptr, std::nullopt}, Case{"0 0 0 0", std::nullopt},
                          Case{"-40 10 20 10", std::nullopt}, Case{"300 10 400 20", {{10, 20}}},
                          Case{"1 2 3", std::nullopt}, Case{"a b c d", std::nullopt}}) {
        MemoryProfile profile;
        if (c.stored)
            profile.WriteProfileString("Settings", "WindowPlacement", c.stored);
        EXPECT_EQ(StoredWindowPosition(profile), c.position) << (c.stored ? c.stored : "none");
    }
    MemoryProfile profile;
    ASSERT_TRUE(SaveWindowPlacement(profile, {15, 25, 415, 325}));
    EXPECT_EQ(profile.GetProfileString("Settings", "WindowPlacement", ""), "325 15 415 25");
    EXPECT_EQ(StoredWindowPosition(profile), (std::pair{15, 25}));
}

TEST(ComDiag, PortBoxTextsAndOk) {
    CWioDevice device;
    {
        MemoryProfile profile;
        CComDiagModel dialog(profile, device, {});
        EXPECT_EQ(dialog.OpeningMessage(), "There are no available COM ports");
        EXPECT_EQ(dialog.PortEntries(), std::vector<std::string>{"COM ???"});
        EXPECT_EQ(dialog.AddressText(), "  1");
        EXPECT_EQ(dialog.ModeText(), "RTU");
        EXPECT_EQ(dialog.DataBitsText(), "8");
        EXPECT_EQ(dialog.BaudText(), "38400");
        EXPECT_EQ(dialog.StopBitsText(), "1");
        EXPECT_EQ(dialog.ParityText(), "NONE");
        EXPECT_EQ(dialog.UnitsText(), "???");  // not read yet
    }
    MemoryProfile profile;
    profile.WriteProfileString("Communication", "Port", "COM3:");
    profile.WriteProfileString("Communication", "CommParams", "9,2,3,2,247,2,500,1000");
    CComDiagModel dialog(profile, device, {"COM1:", "COM3:", "ttyUSB0:"});
    EXPECT_FALSE(dialog.OpeningMessage());
    EXPECT_EQ(dialog.SelectedPort(), 1);
    for (const std::string& text : {dialog.ModeText(), dialog.DataBitsText(), dialog.BaudText(),
                                    dialog.StopBitsText(), dialog.ParityText()})
        EXPECT_EQ(text, "???");
    EXPECT_EQ(dialog.AddressText(), "247");
    dialog.SelectPort(2);
    dialog.SetAutoPort(false);
    ASSERT_TRUE(dialog.Ok());
    const SCommSettings saved = LoadCommSettings(profile);
    EXPECT_EQ(saved.portName, "ttyUSB0:");
    EXPECT_EQ(saved.autoPort, 0);
    EXPECT_EQ(saved.autoBaud, 1);
    EXPECT_EQ(FormatCommParams(saved), "9,2,3,2,247,2,500,1000");
}

class CalibrationLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("kestrune-callog-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
};

TEST_F(CalibrationLogFile, AppendsOneLinePerCalibrationUnderOneHeader) {
    // 2026-03-04 05:06:07 UTC.
    const auto at = std::chrono::system_clock::from_time_t(1772600767);
    CalibrationLog log(folder_ / "data", [at] { return at; });
    SCalibrationEntry e;
    e.identity = "7730617- 006";
    e.revision = 6;
    e.input = "AI 2";
    e.kind = "2 Point";
    e.points = {{"Low", 0.0f, 0.01f}, {"100%", 100.0f, 99.5f}};
    e.after = {50.25f};
    ASSERT_TRUE(log.Append(e));
    e.input = "RTD 1, \"hot\"";
    e.points = {{"Bias", 1.8f, std::nullopt}};
    e.after.clear();
    ASSERT_TRUE(log.Append(e));

    const std::string text = Read(log.File());
    std::istringstream lines(text);
    std::string header, first, second, extra;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, extra));
    EXPECT_EQ(header, std::string(CalibrationLog::kHeader) + "\r");
    const std::string stamp = CalibrationLog::FormatLine(e, at).substr(0, 19);
    EXPECT_EQ(first, stamp +
                         ",7730617- 006,6,AI 2,2 Point,Low,0.000,0.010,100%,100.000,99.500,"
                         "after,50.250\r");
    EXPECT_EQ(second, stamp + ",7730617- 006,6,\"RTD 1, \"\"hot\"\"\",2 Point,Bias,1.800,,after\r");
    EXPECT_FALSE(std::filesystem::exists(log.File().string() + ".tmp"));
}

TEST_F(CalibrationLogFile, AFileThatCannotBeReplacedStaysAsItWas) {
    CalibrationLog log(folder_);
    SCalibrationEntry e;
    e.input = "AO";
    ASSERT_TRUE(log.Append(e));
    const std::string before = Read(log.File());
    // The temporary file's place is taken by a folder: the write fails, the file is kept.
    std::filesystem::create_directory(log.File().string() + ".tmp");
    EXPECT_FALSE(log.Append(e));
    EXPECT_EQ(Read(log.File()), before);
    // A calibrations.csv that is no regular file is refused.
    CalibrationLog odd(folder_ / "odd");
    std::filesystem::create_directories(odd.File());
    EXPECT_FALSE(odd.Append(e));
}

TEST_F(CalibrationLogFile, RecordOpensOnlyOnceItIsAFile) {
    // Relative folders are resolved, so the desktop gets a full path.
    std::filesystem::create_directories(folder_);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    CalibrationLog log("data");
    SRecordLocation none = log.Locate();
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(none.openable);
    EXPECT_EQ(none.file, folder_ / "data" / CalibrationLog::kFileName);
    EXPECT_EQ(none.text, "No calibration has been recorded yet. The record will be kept in " +
                             none.file.string());

    CalibrationLog kept(folder_ / "kept");
    ASSERT_TRUE(kept.Append(SCalibrationEntry{}));
    const SRecordLocation there = kept.Locate();
    EXPECT_TRUE(there.openable);
    EXPECT_EQ(there.file, kept.File());
    EXPECT_TRUE(there.text.empty());

    CalibrationLog odd(folder_ / "odd");
    std::filesystem::create_directories(odd.File());
    const SRecordLocation folder = odd.Locate();
    EXPECT_FALSE(folder.openable);
    EXPECT_EQ(folder.text, "The calibration record " + odd.File().string() + " is not a file");
}

TEST(TrendRing, KeepsOneWindowFromTheNewestPoint) {
    CTrendRing ring(60000);
    EXPECT_FALSE(ring.ValueSpan());
    for (int64_t t = 0; t <= 90000; t += 1000)
        ring.Add(t, static_cast<float>(t / 1000));
    // 30 s to 90 s: the point exactly one window old stays.
    ASSERT_EQ(ring.Size(), 61u);
    EXPECT_EQ(ring.Points().front().timeMs, 30000);
    EXPECT_EQ(ring.Points().back().timeMs, 90000);
    EXPECT_FLOAT_EQ(ring.ValueSpan()->low, 30.0f);
    EXPECT_FLOAT_EQ(ring.ValueSpan()->high, 90.0f);

    // A gap longer than the window leaves only the new point.
    ring.Add(200000, -5.0f);
    ASSERT_EQ(ring.Size(), 1u);
    EXPECT_FLOAT_EQ(ring.ValueSpan()->low, -5.0f);
    EXPECT_FLOAT_EQ(ring.ValueSpan()->high, -5.0f);

    // A time stamp before the newest one starts the history anew.
    ring.Add(201000, 1.0f);
    ring.Add(5000, 2.0f);
    ASSERT_EQ(ring.Size(), 1u);
    EXPECT_EQ(ring.Points().front().timeMs, 5000);
}

}  // namespace
}  // namespace kestrune
