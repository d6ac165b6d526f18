// The console and the override against kestrune-devsim in real time: the device's maintenance
// port, and its device port served as a port of its own (the customer's side of the device).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleModel.h"
#include "console/OverrideJob.h"
#include "console/OverrideModel.h"
#include "console/TaskThread.h"
#include "device/BaudCodes.h"
#include "device/CISMDevice.h"
#include "device/RadioImage.h"
#include "link/transport/TransportFactory.h"
#include "tests/console/ChildLauncher.h"
#include "tests/console/FarSide.h"
#include "tests/device/support/FakeUserInterface.h"
#include "tests/support/ChildProcess.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

using test::ChildLauncher;

std::string UrlAfter(ChildProcess& process, const std::string& prefix) {
    const std::string url = process.ReadAfter(prefix);
    EXPECT_FALSE(url.empty()) << "no line that begins with " << prefix;
    return url;
}

std::unique_ptr<SerialTransport> OpenAt(const std::string& url, uint32_t rate) {
    auto port = test::OpenFarSide(url, rate);
    EXPECT_TRUE(port) << url;
    return port;
}

// A simulated device served by the program, the device model connected to it, and the PC
// Port tab (console model, port selections, override group) on its own window thread.
class ConsoleOnDevSim : public ::testing::Test {
protected:
    void Serve(const std::vector<std::string>& options, bool hasDevicePort = true) {
        std::vector<std::string> argv{KESTRUNE_DEVSIM, "--baud", "9600"};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(devsim.Start(argv, ChildProcess::Stream::Pipe, ChildProcess::Stream::Inherit));
        maintUrl = UrlAfter(devsim, "listening on ");
        if (hasDevicePort)
            deviceUrl = UrlAfter(devsim, "device port ");
        airUrl = UrlAfter(devsim, "air port ");

        profile.WriteProfileString("Settings", "Port", maintUrl);
        profile.WriteProfileString("Settings", "CommSettings", "1 9600 8 0 0");
        device = std::make_unique<CISMDevice>(
            DeviceServices{SystemClock::Instance(), profile, status, messages});
        ASSERT_EQ(device->GetPort().Open(false), 0);
        ASSERT_EQ(device->ReadDeviceInfo(), kResultOk);
        console = std::make_unique<ConsoleModel>(device->GetPort(), profile, window);
        selections = LoadPortSettings(device->GetPort());
        page = std::make_unique<ConsoleOverridePage>(*console, selections, messages);
        overrides = std::make_unique<OverrideModel>(profile);
        overrides->Fill();
        job = std::make_unique<OverrideJob>(*device, *page, *overrides, launcher, messages, status);
        window.RunSync([&] {
            console->Initialise();
            console->Activate();
        });
    }

    void TearDown() override {
        window.RunSync([&] { console.reset(); });
        job.reset();
        device.reset();
    }

    OverrideResult Initiate() {
        OverrideResult result{};
        window.RunSync([&] { result = job->Initiate(); });
        return result;
    }

    void SelectProgram(const std::string& program, const std::string& parameters = "") {
        const auto& list = overrides->Programs();
        auto it = std::find(list.begin(), list.end(), program);
        if (it == list.end())
            overrides->Browse(program);
        else
            overrides->Select(static_cast<int>(it - list.begin()));
        overrides->SetParameters(parameters);
    }

    // The device answers a ping again: it has left pass-through. The tab steps aside first,
    // as every command path does.
    int PingAfter() {
        window.RunSync([&] { console->EnterBackgroundLogMode(); });
        return device->Ping(1);
    }

    bool Shown(const std::string& text) {
        for (const auto& s : messages.Texts()) {
            if (s == text)
                return true;
        }
        return false;
    }

    ChildProcess devsim;
    std::string maintUrl, deviceUrl, airUrl;
    MemoryProfile profile;
    test::FakeStatusLine status;
    test::ScriptedMessageBoxes messages;
    TaskThread window;
    ChildLauncher launcher;
    std::unique_ptr<CISMDevice> device;
    std::unique_ptr<ConsoleModel> console;
    PortSelections selections;
    std::unique_ptr<ConsoleOverridePage> page;
    std::unique_ptr<OverrideModel> overrides;
    std::unique_ptr<OverrideJob> job;
};

// " -none- " leaves the PC port open at the override rate with the disconnect message; a line
// typed in Terminal Mode then reaches the device port and the answer from there shows in the
// log window. "Exit Override" ends the pass-through and the device is read again.
TEST_F(ConsoleOnDevSim, TerminalModeTalksToTheDevicePortThroughAnOverrideWithoutProgram) {
    Serve({"--family", "2"});
    window.RunSync([&] {
        LogSettings s = console->Current();
        s.logModeIndex = LogSettings::kTerminal;
        s.localEcho = true;
        console->ChangeLogSettings(s);
    });
    selections.baudIndex = 7;
    SelectProgram(kNoProgram);

    ASSERT_EQ(Initiate(), OverrideResult::Done);
    EXPECT_TRUE(Shown(OverrideQuestion("115200")));
    EXPECT_TRUE(Shown(DisconnectMessage(50)));
    EXPECT_NE(DisconnectMessage(50).find(" 28.00 seconds"), std::string::npos);
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_TRUE(device->GetPort().IsOpen());
    EXPECT_EQ(device->GetPort().GetBaudRate(), 115200);
    window.RunSync([&] {
        EXPECT_EQ(console->Current().logModeIndex, LogSettings::kTerminal);
        EXPECT_TRUE(console->ReaderRunning());
    });

    auto far = OpenAt(deviceUrl, 115200);
    ASSERT_TRUE(far);
    window.RunSync([&] {
        for (char c : std::string("hello\r"))
            EXPECT_TRUE(console->TypeCharacter(static_cast<unsigned char>(c)));
    });
    EXPECT_EQ(test::HearUntil(*far, "hello\r"), "hello\r");
    const std::string answer = "answer from the field\r\n";
    far->Write(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());

    std::string shown;
    for (int i = 0; i < 100 && shown.find("answer from the field") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        window.RunSync([&] { shown = console->Text().Text(); });
    }
    // The typed line shows by Local Echo, the answer as it came.
    EXPECT_NE(shown.find("hello\ranswer from the field\r\n"), std::string::npos) << shown;

    OverrideResult exit{};
    window.RunSync([&] { exit = job->Exit(); });
    EXPECT_EQ(exit, OverrideResult::Done);
    EXPECT_FALSE(Shown(kRereadFailed));
    EXPECT_EQ(PingAfter(), kResultOk);
}

// On the radio route the typed line goes out over the radio's air and what comes back over
// the air shows, at the radio's own rate.
TEST_F(ConsoleOnDevSim, TheRadioRouteReachesTheAir) {
    Serve({"--family", "2"});
    // The radio's rate is what matters here, whatever the rules say of the rest. The tab steps
    // aside while the device is read.
    window.RunSync([&] {
        console->EnterBackgroundLogMode();
        device->ReadRadioImage();
        console->RestoreLogSettings();
    });
    ASSERT_TRUE(device->IsRadioImageRead());
    const int radioCode = RadioBaudByteToCode(device->RadioImageBytes()[radio_offset::kBaud]);
    selections.baudIndex = radioCode;
    overrides->SetRoutePosition(1);  // "M-R-M"
    SelectProgram(kNoProgram);
    ASSERT_EQ(Initiate(), OverrideResult::Done);
    EXPECT_EQ(device->GetPort().GetBaudRate(), BaudCodeToRate(radioCode));

    auto air = OpenAt(airUrl, 9600);  // the air has no rate of its own
    ASSERT_TRUE(air);
    window.RunSync([&] {
        for (char c : std::string("over\r"))
            console->TypeCharacter(static_cast<unsigned char>(c));
    });
    EXPECT_EQ(test::HearUntil(*air, "over\r"), "over\r");
    const std::string answer = "OK";
    air->Write(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
    std::string shown;
    for (int i = 0; i < 100 && shown.find(" 4F 4B") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        window.RunSync([&] { shown = console->Text().Text(); });
    }
    // Monitor Mode shows it in hex, on the receive line after the pass-through's
    // acknowledgement.
    EXPECT_NE(shown.find("\r\n> 90 4F 4B"), std::string::npos) << shown;
    OverrideResult exit{};
    window.RunSync([&] { exit = job->Exit(); });
    EXPECT_EQ(exit, OverrideResult::Done);
}

// A program started for the override finds the line passed through to the device port at the
// chosen rate; when it has ended the break takes the device out of pass-through and it is read
// again at its own rate.
TEST_F(ConsoleOnDevSim, TheOverrideProgramFindsThePassThroughAtTheChosenRate) {
    Serve({"--family", "2"});
    selections.baudIndex = 4;  // 19200; the device's own rate is 9600
    SelectProgram(OVERRIDE_PROBE, maintUrl + " 19200");

    std::atomic<bool> heardProbe{false};
    std::thread field([&] {
        auto far = OpenAt(deviceUrl, 19200);
        if (!far)
            return;
        if (test::HearUntil(*far, "probe\r", 20s).find("probe\r") == std::string::npos)
            return;
        heardProbe = true;
        const std::string ok = "ok\r";
        far->Write(reinterpret_cast<const uint8_t*>(ok.data()), ok.size());
        std::this_thread::sleep_for(200ms);
    });
    const OverrideResult result = Initiate();
    field.join();

    EXPECT_EQ(result, OverrideResult::Done);
    EXPECT_TRUE(heardProbe);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{OVERRIDE_PROBE, maintUrl, "19200"}));
    EXPECT_EQ(launcher.exitStatus, 0);
    EXPECT_TRUE(Shown(RunningMessage()));
    EXPECT_FALSE(Shown(kRereadFailed));
    EXPECT_EQ(device->GetPort().GetBaudRate(), 9600);
    EXPECT_EQ(PingAfter(), kResultOk);
}

// A program that cannot be started says so, and the override ends at once with the device
// read again.
TEST_F(ConsoleOnDevSim, AProgramThatCannotStartEndsTheOverrideAtOnce) {
    Serve({"--family", "2"});
    SelectProgram("/nonexistent/kestrune-no-such-program");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Initiate(), OverrideResult::ProgramNotStarted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The message names the program and why it did not start.
    EXPECT_TRUE(
        Shown(std::string(kFailedToStart) + "/nonexistent/kestrune-no-such-program: no such file"));
    EXPECT_FALSE(Shown(RunningMessage()));
    EXPECT_FALSE(Shown(kRereadFailed));
    window.RunSync([&] { EXPECT_TRUE(console->ReaderRunning()); });  // Monitor Mode again
    EXPECT_EQ(PingAfter(), kResultOk);
}

// "KestruneIoCal" runs at the I/O client's Modbus rate, and only on an I/O client.
TEST_F(ConsoleOnDevSim, TheCalibrationProgramRunsAtTheIoClientsModbusRate) {
    Serve({"--family", "3", "--io-baud", "38400"}, false);
    selections.baudIndex = 7;
    SelectProgram("KestruneIoCal");
    messages.answers = {MessageBoxes::Answer::No};
    EXPECT_EQ(Initiate(), OverrideResult::Declined);
    EXPECT_TRUE(Shown(OverrideQuestion("38400")));
    EXPECT_TRUE(launcher.started.empty());
}

TEST_F(ConsoleOnDevSim, TheCalibrationProgramIsRefusedOnOtherFamilies) {
    Serve({"--family", "2"});
    SelectProgram("KestruneIoCal");
    EXPECT_EQ(Initiate(), OverrideResult::NotCompatible);
    ASSERT_FALSE(messages.Texts().empty());
    EXPECT_EQ(messages.Texts().back(),
              "The KestruneIoCal program is not compatible\r\nwith a " + device->GetProduct());
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_EQ(PingAfter(), kResultOk);  // nothing was sent
}

}  // namespace
}  // namespace kestrune
