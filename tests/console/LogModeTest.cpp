// The PC Port tab's log modes: the user's choice, the background mode forced while the tab is
// hidden, "CommLog", when the port is purged, and when the reader runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleModel.h"
#include "console/TaskThread.h"
#include "link/Profile.h"
#include "tests/console/QuietLine.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune {
namespace {

using test::QuietLineRecord;

LogSettings Make(bool enabled, int mode, bool ascii, bool newLine, bool echo, bool view) {
    LogSettings s;
    s.logEnabled = enabled;
    s.logModeIndex = mode;
    s.asciiMode = ascii;
    s.newLineMode = newLine;
    s.localEcho = echo;
    s.viewOn = view;
    return s;
}

const LogSettings kBackgroundOfMonitor = Make(true, 0, false, false, true, false);

// The tab over a quiet port, driven on its own window thread as the view would.
class Tab {
public:
    explicit Tab(const std::string& commLog = "") {
        if (!commLog.empty())
            profile.WriteProfileString("Settings", "CommLog", commLog);
        test::UseQuietLines(port, record);
        port.SetPortName("COM3:");
        port.Open(false);
        model = std::make_unique<ConsoleModel>(port, profile, window);
        On([&] {
            model->Initialise();
            model->Activate();
        });
    }
    ~Tab() {
        On([&] { model.reset(); });
    }
    void On(const std::function<void()>& f) { window.RunSync(f); }
    LogSettings Current() {
        LogSettings s;
        On([&] { s = model->Current(); });
        return s;
    }
    bool Reading() {
        bool r = false;
        On([&] { r = model->ReaderRunning(); });
        return r;
    }
    void Choose(int mode) {
        On([&] {
            LogSettings s = model->Current();
            s.logModeIndex = mode;
            model->ChangeLogSettings(s);
        });
    }

    MemoryProfile profile;
    std::shared_ptr<QuietLineRecord> record = std::make_shared<QuietLineRecord>();
    MSP_Comm port;
    TaskThread window;
    std::unique_ptr<ConsoleModel> model;
};

TEST(ConsoleLogMode, FirstStartWithoutProfileMonitorsWithTheLogOn) {
    Tab tab;
    EXPECT_EQ(tab.Current(), Make(true, LogSettings::kMonitor, false, false, false, true));
    EXPECT_TRUE(tab.Reading());
    EXPECT_EQ(tab.port.Log().GetLogMode(), TrafficLog::kModeReceive);
    tab.On([&] {
        EXPECT_TRUE(tab.model->WindowHasPort());
        EXPECT_TRUE(tab.model->WindowReadOnly());
    });
}

struct LeaveCase {
    const char* name;
    std::string commLog;
    LogSettings user;
    LogSettings background;
    bool readerWhileShown;
    int logModeWhileShown;
};

class ConsoleLeaveAndReturn : public ::testing::TestWithParam<LeaveCase> {};

// Leaving the tab forces Commands mode with Local Echo on, New Line Mode and View off and
// stops the reader; coming back restores the user's own choice; closing the program after
// leaving stores that choice, not the forced one.
TEST_P(ConsoleLeaveAndReturn, RestoresTheUsersMode) {
    const LeaveCase& c = GetParam();
    Tab tab(c.commLog);
    EXPECT_EQ(tab.Current(), c.user);
    tab.On([&] { tab.model->Deactivate(); });
    EXPECT_EQ(tab.Current(), c.background);
    EXPECT_FALSE(tab.Reading());
    EXPECT_EQ(tab.port.Log().GetLogMode(), c.user.logEnabled ? TrafficLog::kModeReceive : 0);

    tab.On([&] { tab.model->Activate(); });
    EXPECT_EQ(tab.Current(), c.user);
    EXPECT_EQ(tab.Reading(), c.readerWhileShown);
    EXPECT_EQ(tab.port.Log().GetLogMode(), c.logModeWhileShown);

    // What may happen while the tab is hidden (a second leave as the program closes, the port
    // settings put back after an override) does not take the forced mode for the user's.
    tab.On([&] {
        tab.model->Deactivate();
        tab.model->CancelPortSettings();
        tab.model->Deactivate();
        tab.model->SavePageSettings();
    });
    EXPECT_EQ(tab.profile.GetProfileString("Settings", "CommLog", ""), c.commLog);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleLeaveAndReturn,
    ::testing::Values(
        LeaveCase{"Monitor", "1 1 0 0 0 0", Make(true, 1, false, false, false, true),
                  kBackgroundOfMonitor, true, TrafficLog::kModeReceive},
        LeaveCase{"TerminalWithOptions", "1 2 1 1 0 7", Make(true, 2, true, true, false, true),
                  Make(true, 0, true, false, true, false), true, TrafficLog::kModeTerminal},
        LeaveCase{"CommandsWithEcho", "1 0 0 1 1 0", Make(true, 0, false, true, true, true),
                  Make(true, 0, false, false, true, false), false, TrafficLog::kModeReceive},
        LeaveCase{"LogDisabled", "0 1 0 0 0 3", Make(false, 1, false, false, false, true),
                  Make(false, 0, false, false, true, false), true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SwitchCase {
    int from;
    int to;
    bool purges;
};

class ConsoleModeSwitch : public ::testing::TestWithParam<SwitchCase> {};

// Only leaving Commands purges the port: what waited there is not the device's own traffic.
TEST_P(ConsoleModeSwitch, PurgesOnlyWhenLeavingCommands) {
    const SwitchCase& c = GetParam();
    Tab tab;
    tab.Choose(c.from);
    const int before = tab.record->purges.load();
    tab.Choose(c.to);
    EXPECT_EQ(tab.record->purges.load() - before, c.purges ? 1 : 0) << c.from << " -> " << c.to;
    EXPECT_EQ(tab.Reading(), c.to != LogSettings::kCommands);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleModeSwitch,
                         ::testing::Values(SwitchCase{0, 1, true}, SwitchCase{0, 2, true},
                                           SwitchCase{1, 2, false}, SwitchCase{2, 1, false},
                                           SwitchCase{1, 0, false}, SwitchCase{2, 0, false}));

TEST(ConsoleLogMode, ADisabledLogIsClearedAtStartAndRecordsNothing) {
    Tab tab("0 2 0 0 0 0");
    const uint8_t bytes[] = {'A', 'B'};
    tab.port.Log().LogRx(bytes, 2);
    EXPECT_EQ(tab.port.GetLogText(), "\r\n>");
}

TEST(ConsoleLogMode, ClearWithViewOffStillEmptiesTheWindowOnce) {
    Tab tab;
    const uint8_t bytes[] = {0x41, 0x42};
    tab.On([&] { tab.model->RefreshLogView(0); });
    tab.port.Log().LogRx(bytes, 2);
    tab.On([&] {
        tab.model->RefreshLogView(0);
        EXPECT_NE(tab.model->Text().Text().find(" 41 42"), std::string::npos);
        tab.model->ViewOff();
        tab.model->Clear();
        EXPECT_EQ(tab.model->Text().Text(), "\r\n>");
        EXPECT_FALSE(tab.model->Current().viewOn);
        EXPECT_FALSE(tab.model->WindowEnabled());
    });
}

TEST(ConsoleLogMode, CommandsModeRedrawsOnlyOnADirectRefresh) {
    Tab tab;
    tab.Choose(LogSettings::kCommands);
    const uint8_t bytes[] = {0x90};
    uint64_t version = 0;
    tab.On([&] { version = tab.model->Text().Version(); });
    tab.port.Log().LogRx(bytes, 1);
    tab.On([&] { tab.model->RefreshLogView(1); });
    tab.On([&] { EXPECT_EQ(tab.model->Text().Version(), version); });
    tab.On([&] { tab.model->RefreshLogView(0); });
    tab.On([&] {
        EXPECT_GT(tab.model->Text().Version(), version);
        EXPECT_NE(tab.model->Text().Text().find(" 90"), std::string::npos);
    });
}

TEST(ConsoleLogMode, TypedCharactersGoToThePortOnlyInMonitorAndTerminal) {
    Tab tab;
    tab.On([&] { EXPECT_TRUE(tab.model->TypeCharacter(U'\r')); });
    tab.Choose(LogSettings::kCommands);
    tab.On([&] { EXPECT_FALSE(tab.model->TypeCharacter(U'x')); });
    tab.Choose(LogSettings::kTerminal);
    tab.On([&] { EXPECT_TRUE(tab.model->TypeCharacter(U'\x1e9')); });  // only the low byte
    std::lock_guard<std::mutex> guard(tab.record->lock);
    EXPECT_EQ(tab.record->written, (std::vector<uint8_t>{0x0D, 0xE9}));
}

TEST(ConsoleCommLog, ParsesWhatItCanAndKeepsTheSixthValue) {
    const CommLogValue partial = ParseCommLog("0 2");
    EXPECT_EQ(partial.settings, Make(false, 2, false, false, false, true));
    const CommLogValue odd = ParseCommLog("1 9 1 0 1 42");
    EXPECT_EQ(odd.settings.logModeIndex, LogSettings::kMonitor);
    EXPECT_EQ(FormatCommLog(odd.settings, odd.reserved), "1 1 1 0 1 42");
}

// "Apply" with a port name carrying a colon stores the name and its number; a name without a
// colon stores port number 1 and leaves "Port" alone. A port that will not open changes
// nothing.
TEST(ConsoleApply, StoresPortAndCommSettings) {
    Tab tab;
    test::ScriptedMessageBoxes messages;
    PortSelections s;
    s.portName = "COM12:";
    s.baudIndex = 7;
    s.dataBitsIndex = 1;
    s.parityIndex = 1;  // "Even"
    s.stopBitsIndex = 1;
    tab.On([&] { EXPECT_TRUE(tab.model->OpenPort(s, messages)); });
    EXPECT_EQ(tab.profile.GetProfileString("Settings", "Port", ""), "COM12:");
    EXPECT_EQ(tab.profile.GetProfileString("Settings", "CommSettings", ""), "12 115200 8 2 2");
    EXPECT_EQ(LoadPortSettings(tab.port), s);

    s.portName = "ttyUSB3";
    s.baudIndex = 3;
    s.dataBitsIndex = 0;
    s.parityIndex = 2;  // "Odd"
    s.stopBitsIndex = 0;
    tab.On([&] { EXPECT_TRUE(tab.model->OpenPort(s, messages)); });
    EXPECT_EQ(tab.profile.GetProfileString("Settings", "Port", ""), "COM12:");
    EXPECT_EQ(tab.profile.GetProfileString("Settings", "CommSettings", ""), "1 9600 7 1 0");
    EXPECT_TRUE(messages.shown.empty());

    tab.port.SetTransportOpener([](const std::string&) {
        OpenOutcome none;
        none.error = OpenError::NotFound;
        return none;
    });
    s.portName = "COM7:";
    tab.On([&] { EXPECT_FALSE(tab.model->OpenPort(s, messages)); });
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"Cannot open port = COM7:\nport not found"});
    EXPECT_EQ(tab.profile.GetProfileString("Settings", "Port", ""), "COM12:");
    EXPECT_FALSE(tab.Reading());
}

}  // namespace
}  // namespace kestrune
