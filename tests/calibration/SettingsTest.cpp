/*
 * These tests check the calibration program's settings and record keeping against in-memory
 * profiles and temporary folders. Communication settings go through the profile as a port name
 * plus an eight-number CommParams string, and the command line and the COM diagnostics dialog
 * model both write into that same profile. Other tests cover value text and entry parsing,
 * plausibility and range messages, tolerance and window placement read from the profile with
 * fallbacks, the CSV calibration record, certificates and the trend ring. Each test builds its own
 * profile. The CalibrationLogFile fixture gives each test a temporary folder of its own, cleared
 * before and after the test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "calibration/CalibrationLog.h"
#include "calibration/Certificate.h"
#include "calibration/ComDiagModel.h"
#include "calibration/CommProfile.h"
#include "calibration/EntryChecks.h"
#include "calibration/TrendRing.h"
#include "calibration/ValueEntry.h"

namespace kestrune {
namespace {

// Loading from an empty profile yields the defaults. Saving writes port, CommParams and the auto
// flags, and loading again gives back an equal struct.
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
    // The stored string shows the field order. baudIndex is the first number, parity the third and
    // the response time-out the seventh. Neither the port name nor autoPort is part of this
    // string.
    EXPECT_EQ(profile.GetProfileString("Communication", "CommParams", ""), "7,1,2,0,1,1,750,1000");
    EXPECT_EQ(LoadCommSettings(profile), s);
}

TEST(CommSettingsProfile, MissingNumbersKeepTheirValues) {
    MemoryProfile profile;
    // Only three numbers are stored, so the last five keep their defaults: "3,0,1" becomes
    // "3,0,1,0,1,1,500,1000".
    profile.WriteProfileString("Communication", "CommParams", "3,0,1");
    const SCommSettings s = LoadCommSettings(profile);
    EXPECT_EQ(FormatCommParams(s), "3,0,1,0,1,1,500,1000");
}

// Each case holds a command line, whether ApplyCommandLine should report a change, and the port
// and CommParams the profile should hold afterwards.
struct CommandLineCase {
    const char* line;
    bool applied;
    const char* port;
    const char* params;  // CommParams afterwards
};

// Googletest uses this overload to print a failing parameter, so a failure shows the command line
// text instead of the struct's raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Stored: COM1:, 5,1,0,0,1,1 with time-out 900, reserved 1000, AutoBaud 0, AutoPort 1.
TEST_P(CommandLine, ReplacesOnlyWhatItGives) {
    // Each case starts from a fresh profile whose stored time-out (900) and AutoBaud (0) differ
    // from the defaults. That way the checks below prove the command line leaves both alone.
    const CommandLineCase& c = GetParam();
    MemoryProfile profile;
    SCommSettings stored = LoadCommSettings(profile);
    stored.responseTimeout = 900;
    stored.autoBaud = 0;
    SaveCommSettings(profile, stored);

    // The time-out 900 and the trailing 1000 survive every case, so the command line reaches only
    // the first six numbers. autoBaud and autoPort are never touched.
    EXPECT_EQ(ApplyCommandLine(c.line, profile), c.applied);
    const SCommSettings after = LoadCommSettings(profile);
    EXPECT_EQ(after.portName, c.port);
    EXPECT_EQ(FormatCommParams(after), c.params);
    EXPECT_EQ(after.autoBaud, 0);
    EXPECT_EQ(after.autoPort, 1);
}

// A line with nothing after a leading blank but a number is refused and changes nothing. Otherwise
// the first word becomes the port, and each number after it replaces the CommParams fields in
// order. For example, "COM3: 4" sets only the first number to 4.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    ::testing::Values(CommandLineCase{"", false, "COM1:", "5,1,0,0,1,1,900,1000"},
                      CommandLineCase{" 4", false, "COM1:", "5,1,0,0,1,1,900,1000"},
                      // a port alone selects that port
                      CommandLineCase{"COM3:", true, "COM3:", "5,1,0,0,1,1,900,1000"},
                      CommandLineCase{"rfc2217://10.0.0.7:4001", true, "rfc2217://10.0.0.7:4001",
                                      "5,1,0,0,1,1,900,1000"},
                      CommandLineCase{"COM3: 4", true, "COM3:", "4,1,0,0,1,1,900,1000"},
                      CommandLineCase{"COM2: 6 0 1 1 9 0", true, "COM2:", "6,0,1,1,9,0,900,1000"},
                      // a seventh number is not one of the six and changes nothing
                      CommandLineCase{"COM2: 6 0 1 1 9 0 77", true,
                                      "COM2:", "6,0,1,1,9,0,900,1000"},
                      // an unreadable number ends the list
                      CommandLineCase{"ttyUSB1 2 x 2", true, "ttyUSB1", "2,1,0,0,1,1,900,1000"}));

TEST(DevelopmentMode, OnlyForTheBuildsValue) {
    // The build's value lies in 1..255, so 0, its neighbours, its negation and 1000 all differ
    // from it. In this loop only the final entry v may switch development mode on.
    const int v = DevelopmentValue();
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 255);
    for (int value : {0, v - 1, v + 1, -v, 1000, v}) {
        MemoryProfile profile;
        // The key lives in the unnamed section and must match exactly.
        profile.WriteProfileInt("", "Development", value);
        EXPECT_EQ(DevelopmentMode(profile), value == v) << value;
    }
    // With no Development key at all, the mode stays off.
    EXPECT_FALSE(DevelopmentMode(MemoryProfile()));
}

TEST(ValueText, FormatAndEntry) {
    // FormatValue pads to nine characters with three decimals: "  212.000" is two blanks plus
    // seven characters. A wider value such as 123456.500 is not cut. ValueText gives the same
    // digits without the padding.
    EXPECT_EQ(FormatValue(212.0f), "  212.000");
    EXPECT_EQ(FormatValue(-1.8f), "   -1.800");
    EXPECT_EQ(FormatValue(123456.5f), "123456.500");
    EXPECT_EQ(ValueText(-1.8f), "-1.800");
    // On success, value is set and problem is empty. On refusal, value is empty and problem holds
    // the message shown to the user.
    struct Case {
        const char* text;
        std::optional<float> value;
        const char* problem;
    };
    // Surrounding blanks, a leading sign, an omitted leading zero and exponents are accepted. Hex,
    // a decimal comma, trailing letters, nan and inf are refused. Magnitudes beyond float's
    // largest value (about 3.4e38), such as 1e39 and -4e38, are refused as too large. Underflow
    // such as 1e-50 becomes 0. Quoted text longer than 24 characters is cut to 24 and followed by
    // "...".
    for (const Case& c : {
             Case{" -4.5e1 ", -45.0f, ""},
             Case{"+.5", 0.5f, ""},
             Case{"12345678901234567890", 12345678901234567890.0f, ""},
             Case{"1e-50", 0.0f, ""},  // too small for a register: 0
             Case{"", std::nullopt, "no number was entered"},
             Case{"  ", std::nullopt, "no number was entered"},
             Case{"abc", std::nullopt, "\"abc\" is not a number"},
             Case{"12abc", std::nullopt, "\"12abc\" is not a number"},
             Case{"12,5", std::nullopt, "\"12,5\" is not a number"},
             Case{"nan", std::nullopt, "\"nan\" is not a number"},
             Case{"-inf", std::nullopt, "\"-inf\" is not a number"},
             Case{"0x10", std::nullopt, "\"0x10\" is not a number"},
             Case{"1e", std::nullopt, "\"1e\" is not a number"},
             Case{"1e39", std::nullopt, "\"1e39\" is too large for the device's registers"},
             Case{"-4e38", std::nullopt, "\"-4e38\" is too large for the device's registers"},
             Case{"1234567890123456789012345x", std::nullopt,
                  "\"123456789012345678901234...\" is not a number"},
         }) {
        // Both parts of the result are checked in every case, so a value cannot come back together
        // with a problem message.
        const SEntry entry = ReadEntry(c.text);
        EXPECT_EQ(entry.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(entry.problem, c.problem) << '"' << c.text << '"';
    }
}

TEST(ValueDialog, CaptionAndInitialText) {
    // An empty caption falls back to "Input Value".
    EXPECT_EQ(CGetFloatModel("", 4.0f).Caption(), "Input Value");
    const CGetFloatModel dialog("RTD 2 Bias", -1.25f);
    EXPECT_EQ(dialog.Caption(), "RTD 2 Bias");
    // The initial text uses FormatValue's nine-character padding. Confirm parses like ReadEntry
    // and leaves the value empty on refusal.
    EXPECT_EQ(dialog.InitialText(), "   -1.250");
    EXPECT_EQ(CGetFloatModel::Confirm("12.5").value, 12.5f);
    EXPECT_FALSE(CGetFloatModel::Confirm("12abc").value);
}

TEST(EntryChecks, ImplausibleChangesAreQuestioned) {
    struct Case {
        float gain, offset, span;
        const char* question;  // nullptr: plausible
    };
    for (const Case& c : {
             // Gains of 0.5 and 2.0 and an offset of exactly -50 on a span of 100 pass, so the
             // bounds are inclusive. Gains of 0.49 and 2.5 are questioned as a factor of 2. A
             // negative or infinite gain is questioned as reversing or flattening. An offset of
             // -50.5 exceeds half the span of 100.
             Case{1.0f, 0.0f, 100.0f, nullptr},
             Case{0.5f, -50.0f, 100.0f, nullptr},
             Case{2.0f, 50.0f, 100.0f, nullptr},
             Case{0.49f, 0.0f, 100.0f,
                  "This calibration changes the reading of AI 1 by more than a factor of 2 "
                  "(gain 0.490). Write it anyway?"},
             Case{2.5f, 0.0f, 100.0f,
                  "This calibration changes the reading of AI 1 by more than a factor of 2 "
                  "(gain 2.500). Write it anyway?"},
             Case{-1.0f, 0.0f, 100.0f,
                  "This calibration reverses or flattens the reading of AI 1. Write it anyway?"},
             Case{INFINITY, 0.0f, 100.0f,
                  "This calibration reverses or flattens the reading of AI 1. Write it anyway?"},
             Case{1.0f, -50.5f, 100.0f,
                  "This calibration changes the reading of AI 1 by more than half its span "
                  "(-50.500 units on a span of 100.000 units). Write it anyway?"},
         }) {
        // The subject text and unit are placed into the question, and the numbers appear with
        // three decimals.
        const auto question =
            entry::ImplausibleChange("the reading of AI 1", c.gain, c.offset, c.span, "units");
        EXPECT_EQ(question, c.question ? std::optional<std::string>(c.question) : std::nullopt)
            << c.gain << " " << c.offset;
    }
    // Within and Magnitude return a refusal message rather than a question. Each message names the
    // field, states the problem with units, and says that nothing was written.
    EXPECT_EQ(entry::Within("AO Initial Value", 120.0f, 0.0f, 100.0f, "%"),
              "AO Initial Value: 120.000 % lies outside 0.000 % to 100.000 %. Nothing was "
              "written to the device.");
    EXPECT_EQ(entry::Magnitude("AI 1 Bias", NAN, 10.0f),
              "AI 1 Bias: the value is not a finite number. Nothing was written to the device.");
}

TEST(Identity, AsPeopleReadIt) {
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : {Case{"7730617- 006", "7730617-006"}, Case{"7730617-  12", "7730617-12"},
                          Case{"7730617-006", "7730617-006"}, Case{"ABC     ", "ABC"}, Case{"", ""},
                          Case{"???", "???"}})
        EXPECT_EQ(CWioDevice::IdentityForPeople(c.text), c.shown) << c.text;
}

TEST(Tolerance, FromTheProfileWithDefaults) {
    struct Case {
        const char* percent;  // nullptr: not stored
        const char* rtd;
        float wantPercent, wantRtd;
    };
    // Each key falls back to 0.5 on its own when it is missing, zero, negative or unreadable. The
    // last case shows a stored percentage of 2 alongside a default RTD tolerance.
    for (const Case& c : {Case{nullptr, nullptr, 0.5f, 0.5f}, Case{"0.25", "0.1", 0.25f, 0.1f},
                          Case{"0", "-1", 0.5f, 0.5f}, Case{"lots", "nan", 0.5f, 0.5f},
                          Case{"2", nullptr, 2.0f, 0.5f}}) {
        MemoryProfile profile;
        if (c.percent)
            profile.WriteProfileString("Settings", "TolerancePercent", c.percent);
        if (c.rtd)
            profile.WriteProfileString("Settings", "RtdTolerance", c.rtd);
        const SCalibrationTolerance t = LoadTolerance(profile);
        EXPECT_FLOAT_EQ(t.percentOfSpan, c.wantPercent) << (c.percent ? c.percent : "none");
        EXPECT_FLOAT_EQ(t.rtdCelsius, c.wantRtd) << (c.rtd ? c.rtd : "none");
    }
    // A default-constructed tolerance is 0.5 % of span, so a span of 16 gives 16 × 0.5 / 100 =
    // 0.08.
    const SCalibrationTolerance t;
    EXPECT_FLOAT_EQ(t.OfSpan(16.0f), 0.08f);
    EXPECT_FLOAT_EQ(t.Rtd(true), 0.9f);
}

TEST(WindowPlacement, SumZeroLeavesTheFrameWhereTheSystemPutsIt) {
    struct Case {
        const char* stored;  // bottom left right top
        std::optional<std::pair<int, int>> position;
    };
    // The stored order is bottom left right top, and a found position is (left, top): "300 10 400
    // 20" gives (10, 20). All zeros count as absent, and so does "-40 10 20 10", whose numbers
    // also add up to zero. Fewer than four numbers or unreadable words count as absent too.
    for (const Case& c : {Case{nullptr, std::nullopt}, Case{"0 0 0 0", std::nullopt},
                          Case{"-40 10 20 10", std::nullopt}, Case{"300 10 400 20", {{10, 20}}},
                          Case{"1 2 3", std::nullopt}, Case{"a b c d", std::nullopt}}) {
        MemoryProfile profile;
        if (c.stored)
            profile.WriteProfileString("Settings", "WindowPlacement", c.stored);
        EXPECT_EQ(StoredWindowPosition(profile), c.position) << (c.stored ? c.stored : "none");
    }
    MemoryProfile profile;
    // The rectangle 15,25,415,325 is stored as "325 15 415 25", so its last number is the bottom
    // and its second the top.
    ASSERT_TRUE(SaveWindowPlacement(profile, {15, 25, 415, 325}));
    EXPECT_EQ(profile.GetProfileString("Settings", "WindowPlacement", ""), "325 15 415 25");
    EXPECT_EQ(StoredWindowPosition(profile), (std::pair{15, 25}));
}

TEST(ComDiag, PortBoxTextsAndOk) {
    // The device is never connected, so its units read as unknown.
    CWioDevice device;
    {
        MemoryProfile profile;
        // With no ports listed, the dialog shows an opening message and a single placeholder
        // entry.
        CComDiagModel dialog(profile, device, {});
        EXPECT_EQ(dialog.OpeningMessage(), "There are no available COM ports");
        EXPECT_EQ(dialog.PortEntries(), std::vector<std::string>{"COM ???"});
        // These are the default settings' texts: the address is padded to three characters.
        EXPECT_EQ(dialog.AddressText(), "  1");
        EXPECT_EQ(dialog.ModeText(), "RTU");
        EXPECT_EQ(dialog.DataBitsText(), "8");
        EXPECT_EQ(dialog.BaudText(), "38400");
        EXPECT_EQ(dialog.StopBitsText(), "1");
        EXPECT_EQ(dialog.ParityText(), "NONE");
        EXPECT_EQ(dialog.UnitsText(), "???");  // not read yet
        // OK with the placeholder stores no port.
        dialog.SetAutoPort(false);
        // OK on the placeholder stores no port but still saves the auto-port choice.
        ASSERT_TRUE(dialog.Ok());
        EXPECT_FALSE(HasStoredPort(profile));
        EXPECT_EQ(LoadCommSettings(profile).autoPort, 0);
    }
    MemoryProfile profile;
    profile.WriteProfileString("Communication", "Port", "COM3:");
    profile.WriteProfileString("Communication", "CommParams", "9,2,3,2,247,2,500,1000");
    CComDiagModel dialog(profile, device, {"COM1:", "COM3:", "ttyUSB0:"});
    EXPECT_FALSE(dialog.OpeningMessage());
    // The stored COM3: is found at index 1 of the listed ports.
    EXPECT_EQ(dialog.SelectedPort(), 1);
    for (const std::string& text : {dialog.ModeText(), dialog.DataBitsText(), dialog.BaudText(),
                                    dialog.StopBitsText(), dialog.ParityText()})
        EXPECT_EQ(text, "???");
    EXPECT_EQ(dialog.AddressText(), "247");
    dialog.SelectPort(2);
    dialog.SetAutoPort(false);
    // OK stores the newly selected port and writes back the CommParams unchanged, including the
    // codes the dialog could not show. autoBaud keeps its default of 1.
    ASSERT_TRUE(dialog.Ok());
    const SCommSettings saved = LoadCommSettings(profile);
    EXPECT_EQ(saved.portName, "ttyUSB0:");
    EXPECT_EQ(saved.autoPort, 0);
    EXPECT_EQ(saved.autoBaud, 1);
    EXPECT_EQ(FormatCommParams(saved), "9,2,3,2,247,2,500,1000");
}

// The port in use is not listed (it is held open) and network ports carry a colon in the list:
// the stored port is offered once, selected, and kept by OK.
TEST(ComDiag, OffersTheStoredPortAndKeepsIt) {
    // A stored port that is not listed is appended and selected. A listed entry equal to the
    // stored port plus a trailing colon is selected instead of adding a second entry. OK then
    // stores that entry's text, colon included.
    CWioDevice device;
    struct Case {
        const char* stored;
        std::vector<std::string> listed;
        std::vector<std::string> entries;
        int selected;
    };
    for (const Case& c : {Case{"rfc2217://127.0.0.1:5000", {}, {"rfc2217://127.0.0.1:5000"}, 0},
                          Case{"rfc2217://127.0.0.1:5000",
                               {"COM1:", "rfc2217://127.0.0.1:6000:"},
                               {"COM1:", "rfc2217://127.0.0.1:6000:", "rfc2217://127.0.0.1:5000"},
                               2},
                          Case{"rfc2217://127.0.0.1:5000",
                               {"COM1:", "rfc2217://127.0.0.1:5000:"},
                               {"COM1:", "rfc2217://127.0.0.1:5000:"},
                               1},
                          Case{"ttyUSB0", {"COM1:", "ttyUSB0:"}, {"COM1:", "ttyUSB0:"}, 1}}) {
        MemoryProfile profile;
        profile.WriteProfileString("Communication", "Port", c.stored);
        CComDiagModel dialog(profile, device, c.listed);
        EXPECT_FALSE(dialog.OpeningMessage()) << c.stored;
        EXPECT_EQ(dialog.PortEntries(), c.entries);
        EXPECT_EQ(dialog.SelectedPort(), c.selected);
        ASSERT_TRUE(dialog.Ok());
        // The saved port must be exactly the selected entry.
        EXPECT_EQ(LoadCommSettings(profile).portName, c.entries[static_cast<size_t>(c.selected)]);
    }
}

class CalibrationLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and separate tests out of each other's
        // folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("kestrune-callog-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers from an earlier interrupted run are cleared, so each test starts without the
        // folder.
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static std::string Read(const std::filesystem::path& file) {
        // Binary mode keeps the carriage returns, which the tests compare.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
};

// AI 2 calibrated at two points: as found off by more than the tolerance, as left within it.
SCalibrationEntry TwoPointEntry() {
    SCalibrationEntry e;
    e.identity = "7730617-006";
    e.revision = 6;
    e.address = 1;
    e.channel = "AI 2";
    e.kind = "2 Point";
    e.unit = "eng. units";
    e.span = 100.0f;
    e.tolerance = 0.5f;
    // Each point holds a name, a reference, an as-found reading, a second reference and an as-left
    // reading. Against the tolerance of 0.5, the 100% point is off by 3.25 as found (FAIL) and by
    // -0.5 as left, which passes, so the limit is inclusive.
    e.points = {{"Low", 0.0f, -1.75f, 0.0f, 0.02f}, {"100%", 100.0f, 103.25f, 100.0f, 99.5f}};
    return e;
}

TEST_F(CalibrationLogFile, AppendsOneLinePerCalibrationUnderOneHeader) {
    // 2026-03-04 05:06:07 UTC.
    const auto at = std::chrono::system_clock::from_time_t(1772600767);
    // The injected clock fixes the time stamp. The log folder does not exist yet, so Append must
    // create it.
    CalibrationLog log(folder_ / "data", {}, [at] { return at; });
    SCalibrationEntry e = TwoPointEntry();
    ASSERT_TRUE(log.Append(e));
    // A bias of an RTD whose as-left reading could not be taken; a channel name to quote.
    e.channel = "RTD 1, \"hot\"";
    e.kind = "Bias";
    e.unit = "degC";
    // Without as-left values, the result reads NOT TAKEN and the three as-left columns stay empty.
    // The channel name contains a comma and quotes, so it is quoted CSV-style with its quotes
    // doubled.
    e.points = {{"Bias", 25.0f, 26.5f, std::nullopt, std::nullopt}};
    ASSERT_TRUE(log.Append(e));

    const std::string text = Read(log.File());
    std::istringstream lines(text);
    std::string header, first, second, extra;
    // Lines end in CRLF, and getline leaves the "\r". Exactly one header and two entry lines must
    // be present.
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, extra));
    EXPECT_EQ(header, std::string(CalibrationLog::kHeader) + "\r");
    const std::string stamp = CalibrationLog::TimeText(at);
    // Each point adds its name, reference, as-found, as-found error, second reference, as-left and
    // as-left error. For example, 103.250 - 100.000 gives 3.250.
    EXPECT_EQ(first, stamp +
                         ",7730617-006,6,1,AI 2,2 Point,eng. units,100.000,0.500,FAIL,PASS,"
                         "Low,0.000,-1.750,-1.750,0.000,0.020,0.020,"
                         "100%,100.000,103.250,3.250,100.000,99.500,-0.500\r");
    EXPECT_EQ(second, stamp +
                          ",7730617-006,6,1,\"RTD 1, \"\"hot\"\"\",Bias,degC,100.000,0.500,FAIL,"
                          "NOT TAKEN,Bias,25.000,26.500,1.500,,,\r");
    // Session keeps each appended entry in memory, with the clock's time.
    ASSERT_EQ(log.Session().size(), 2u);
    EXPECT_EQ(log.Session()[0].time, at);
    EXPECT_EQ(log.Session()[1].channel, e.channel);
}

TEST_F(CalibrationLogFile, AnOlderLayoutGetsTheCurrentHeaderOnce) {
    CalibrationLog log(folder_);
    std::filesystem::create_directories(folder_);
    // The older content has a different header and no final line end.
    const std::string older =
        "Date Time,Identity,Revision,Input,Kind,Points (name entry "
        "reading)...,after,Readings...\r\n"
        "2025-01-02 03:04:05,7730617- 006,6,AI 1,Zero,Zero,0.000,0.010,after,0.000";
    std::ofstream(log.File(), std::ios::binary) << older;
    ASSERT_TRUE(log.Append(TwoPointEntry()));
    ASSERT_TRUE(log.Append(TwoPointEntry()));
    const std::string text = Read(log.File());
    // The old text must stay first and be terminated with CRLF before the current header is
    // written. The second Append must not repeat that header.
    EXPECT_EQ(text.rfind(older + "\r\n" + CalibrationLog::kHeader + "\r\n", 0), 0u) << text;
    EXPECT_EQ(text.find(CalibrationLog::kHeader), text.rfind(CalibrationLog::kHeader));
}

// Only a regular file is replaced: a folder, a FIFO or a symbolic link in the record's place is
// refused with the reason and left as it was (the link's target too).
TEST_F(CalibrationLogFile, WhatIsNoRegularFileIsLeftAlone) {
    // The target lies outside the record's path, and its content must survive every case.
    const auto target = folder_ / "elsewhere.csv";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    for (const Case& c : {
             Case{"folder", [](const auto& p) { std::filesystem::create_directories(p); }},
#ifndef _WIN32  // FIFOs and links are POSIX's
             Case{"fifo", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
             Case{"link", [&](const auto& p) { std::filesystem::create_symlink(target, p); }},
#endif
         }) {
        // Each case uses its own subfolder, so one case's leftovers cannot affect the next.
        CalibrationLog log(folder_ / c.name);
        std::filesystem::create_directories(folder_ / c.name);
        std::ofstream(target, std::ios::binary | std::ios::trunc) << "the user's own file\n";
        c.make(log.File());
        // The type is taken without following links, so a link is compared as a link.
        const auto type = std::filesystem::symlink_status(log.File()).type();
        std::string why;
        // The refusal's reason must name the record's full path, and the refused entry is not kept
        // in Session.
        EXPECT_FALSE(log.Append(TwoPointEntry(), &why)) << c.name;
        EXPECT_NE(why.find(log.File().string()), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(std::filesystem::symlink_status(log.File()).type(), type) << c.name;
        EXPECT_EQ(Read(target), "the user's own file\n") << c.name;
        EXPECT_TRUE(log.Session().empty());
    }
}

TEST_F(CalibrationLogFile, CertificateShowsEachDevicesCalibrations) {
    const auto at = std::chrono::system_clock::from_time_t(1772600767);
    // The first two entries belong to one device and the third to another, so two certificates
    // result. Only the second starts with a page break.
    std::vector<SCalibrationEntry> entries{TwoPointEntry(), TwoPointEntry(), TwoPointEntry()};
    entries[1].channel = "AO";
    entries[1].points[1].asLeft.reset();
    entries[2].identity = "7730617-<7>";  // another device, text to escape
    const std::string html = CertificateHtml(entries, at);
    // Each search restarts one character past the last match, so overlapping matches are counted
    // too.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<h2>Calibration Certificate</h2>"), 2u);
    EXPECT_EQ(count("page-break-before"), 1u);
    // The identity's angle brackets are HTML-escaped.
    EXPECT_EQ(count("7730617-&lt;7&gt;"), 1u);
    EXPECT_EQ(count("<h3>AI 2: 2 Point</h3>"), 2u);
    EXPECT_EQ(count("<h3>AO: 2 Point</h3>"), 1u);
    // A tolerance of 0.5 on a span of 100 is shown both in units and as 0.5 % of span.
    EXPECT_NE(html.find("tolerance &plusmn;0.500 eng. units (0.500 % of span)"), std::string::npos);
    // Every entry fails as found. The AO entry has lost its as-left reading, so two entries pass
    // and one is NOT TAKEN.
    EXPECT_EQ(count(">FAIL</b>"), 3u);  // as found, each time
    EXPECT_EQ(count(">PASS</b>"), 2u);
    EXPECT_EQ(count(">NOT TAKEN</b>"), 1u);
    EXPECT_NE(html.find("<td align=\"right\">103.250</td><td align=\"right\">3.250</td>"),
              std::string::npos);
    EXPECT_EQ(count("Signature:"), 2u);

    std::filesystem::create_directories(folder_ / "certificates");
    // Certificates go into a "certificates" subfolder. When a file of that name exists, the next
    // name gets "-2" added to its stem.
    const auto first = NewCertificateFile(folder_, at);
    EXPECT_EQ(first.parent_path(), folder_ / "certificates");
    EXPECT_EQ(first.filename().string().substr(0, 12), "certificate-");
    std::ofstream(first) << "%PDF";
    const auto second = NewCertificateFile(folder_, at);
    EXPECT_EQ(second.stem().string(), first.stem().string() + "-2");
}

TEST_F(CalibrationLogFile, RecordOpensOnlyOnceItIsAFile) {
    // Relative folders are resolved, so the desktop gets a full path.
    std::filesystem::create_directories(folder_);
    const auto cwd = std::filesystem::current_path();
    // The working directory is restored before any check, so a failing expectation cannot leave
    // the process elsewhere.
    std::filesystem::current_path(folder_);
    CalibrationLog log("data");
    SRecordLocation none = log.Locate();
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(none.openable);
    // The relative folder comes back as a full path under folder_. No file exists yet, so the
    // record is not openable and the text says where it will be kept.
    EXPECT_EQ(none.file, folder_ / "data" / CalibrationLog::kFileName);
    EXPECT_EQ(none.text, "No calibration has been recorded yet. The record will be kept in " +
                             none.file.string());

    CalibrationLog kept(folder_ / "kept");
    ASSERT_TRUE(kept.Append(TwoPointEntry()));
    const SRecordLocation there = kept.Locate();
    // Once written, the record is openable and no message is given.
    EXPECT_TRUE(there.openable);
    EXPECT_EQ(there.file, kept.File());
    EXPECT_TRUE(there.text.empty());

    CalibrationLog odd(folder_ / "odd");
    // A folder in the record's place makes it not openable, with its own message.
    std::filesystem::create_directories(odd.File());
    const SRecordLocation folder = odd.Locate();
    EXPECT_FALSE(folder.openable);
    EXPECT_EQ(folder.text, "The calibration record " + odd.File().string() + " is not a file");
}

TEST(TrendRing, KeepsOneWindowFromTheNewestPoint) {
    // The window is 60000 ms, and an empty ring has no value span.
    CTrendRing ring(60000);
    EXPECT_FALSE(ring.ValueSpan());
    // Points arrive every second from 0 to 90 s, each valued at its second. Points at least 90000
    // - 60000 = 30000 ms old are kept, the boundary point included: 61 points.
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
    // At 200000, the limit is 140000, which is past every earlier point, so only the new point
    // remains.
    ASSERT_EQ(ring.Size(), 1u);
    EXPECT_FLOAT_EQ(ring.ValueSpan()->low, -5.0f);
    EXPECT_FLOAT_EQ(ring.ValueSpan()->high, -5.0f);

    // A time stamp before the newest one starts the history anew.
    ring.Add(201000, 1.0f);
    // A time stamp of 5000 is earlier than the newest (201000), so the history is cleared and
    // restarts at that point.
    ring.Add(5000, 2.0f);
    ASSERT_EQ(ring.Size(), 1u);
    EXPECT_EQ(ring.Points().front().timeMs, 5000);
}

TEST(TrendRing, AxisSpansAtLeastTheMinimum) {
    // A default ring with no points gives no axis span.
    CTrendRing ring;
    EXPECT_FALSE(ring.AxisSpan(2.0f));
    int64_t t = 0;
    for (float v : {50.0f, 50.025f, 49.99f})  // noise
        ring.Add(t += 1000, v);
    // The values span only 0.035, so the axis is widened to the minimum of 2 around the midpoint
    // (49.99 + 50.025) / 2 = 50.0075.
    const auto narrow = ring.AxisSpan(2.0f);
    EXPECT_FLOAT_EQ(narrow->high - narrow->low, 2.0f);
    EXPECT_NEAR((narrow->high + narrow->low) / 2.0f, 50.0075f, 1e-4);
    ring.Add(60000, 80.0f);  // a real change keeps its own span
    // A span of 49.99 to 80 exceeds the minimum, so it is kept as it is.
    const auto wide = ring.AxisSpan(2.0f);
    EXPECT_FLOAT_EQ(wide->low, 49.99f);
    EXPECT_FLOAT_EQ(wide->high, 80.0f);
}

}  // namespace
}  // namespace kestrune
