// Every activity on the device line as the utility runs it (a job, or the background, of the
// line's owner), against a simulated device served in real time, stopped at several points as
// closing the window, Exit, Stop or Abort would: the job ends within its bound, nothing uses the
// line outside a job, and the device is as it was before (radio image, routing, snoop,
// maintenance rate, pass-through and command mode) or the program said what it left changed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "console/OverrideJob.h"
#include "console/ReaderThread.h"
#include "device/CISMDevice.h"
#include "device/ConnectionManager.h"
#include "linktest/LinkTestRunner.h"
#include "loaders/pic/PicLoaderJobs.h"
#include "netview/HostSearchJob.h"
#include "sim/Cable.h"
#include "sim/coproc/PicFirmwareImage.h"
#include "tests/console/ChildLauncher.h"
#include "tests/console/LinePage.h"
#include "tests/device/support/ControlLoop.h"
#include "tests/device/support/FakeUserInterface.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServedDevice.h"
#include "tests/support/TempDir.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A restore (break, radio image, routing, rate) takes about a second on a 38400 baud line; the
// program waits this long for it before it stops harder.
constexpr int kRestoreBoundMs = 8000;

// What must be as it was after an activity was stopped.
struct DeviceState {
    RadioBytes radio{};
    int routing = 0;
    bool snoop = false;
    uint32_t maintBaud = 0;
    bool passThrough = false;
    bool commandMode = false;
    bool operator==(const DeviceState&) const = default;
};

DeviceState StateOf(const sim::Device& device) {
    DeviceState s;
    const auto& eeprom = device.GetRadio().Eeprom();
    std::copy(eeprom.begin(), eeprom.end(), s.radio.begin());
    s.routing = device.Micro().Routing();
    s.snoop = device.Micro().Snoop();
    s.maintBaud = device.MaintBaud();
    s.passThrough = device.InPassThrough();
    s.commandMode = device.GetRadio().InCommandMode();
    return s;
}

std::string Describe(const DeviceState& s) {
    std::string text =
        "routing " + std::to_string(s.routing) + " snoop " + std::to_string(s.snoop) + " baud " +
        std::to_string(s.maintBaud) + (s.passThrough ? " pass-through" : "") +
        (s.commandMode ? " command-mode" : "") + " radio 0x42=" + std::to_string(s.radio[0x42]) +
        " 0x58=" + std::to_string(s.radio[0x58]);
    return text;
}

sim::DeviceConfig Config(int family) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(family);
    config.maintBaud = 38400;  // a maintenance rate left at the radio's 9600 shows
    config.hosts = {{5, 1, 100}, {5, 3, 250}};
    return config;
}

// The utility's device record on a served device, its port owned by a line owner.
struct Rig {
    explicit Rig(const sim::DeviceConfig& config, const sim::LineFaults& faults = {},
                 const std::optional<sim::CoprocConfig>& coproc = {})
        : before(StateOf(sim::Device(config))), served(config, faults, coproc) {
        device = std::make_unique<CISMDevice>(DeviceServices{SystemClock::Instance(), profile,
                                                             line.owner.WorkerStatus(),
                                                             line.owner.WorkerMessages()});
        MSP_Comm& port = device->GetPort();
        port.SetPortName(served.Url());
        line.owner.AttachLine(port);
        // Found at its rate, as the connection search finds it, and read.
        const int rate = static_cast<int>(config.maintBaud);
        opened = line.RunAndWait("open", [rate, this] {
            return device->TryBaudRate(rate) == 0 ? device->ReadDeviceInfo() : -1;
        }) == 0;
    }
    ~Rig() { Finish(); }

    // Ends the owner, closes the port as the program does last, and ends the serving: the
    // device's parts may be looked at then.
    void Finish() {
        if (finished)
            return;
        finished = true;
        line.loop.Sync([this] {
            line.owner.Stop();
            device->GetPort().Close();
        });
        line.loop.Drain();
        violations = line.owner.Violations();
        line.loop.Sync([this] { unsaid = line.owner.TakeUnsaid(); });
        line.loop.Sync([this] { line.owner.DetachLine(); });
        device.reset();
        served.Stop();
    }
    DeviceState After() const { return StateOf(served.Device()); }

    // Waits until the job has ended after a stop request; the milliseconds it took.
    int64_t StopAndWait() {
        const auto from = Clock::now();
        line.Cancel();
        EXPECT_TRUE(line.WaitIdle(kRestoreBoundMs)) << "the job did not end within its bound";
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
    }

    DeviceState before;
    test::ServedDevice served;
    MemoryProfile profile;
    test::FakeStatusLine status;
    test::ScriptedMessageBoxes messages;
    test::OwnedLine line{status, messages};
    std::unique_ptr<CISMDevice> device;
    bool opened = false;
    bool finished = false;
    uint64_t violations = 0;
    std::vector<std::string> unsaid;
};

// The device as it was, or what was left changed said (kept from the cancelled job).
void ExpectPutBack(Rig& rig) {
    rig.Finish();
    EXPECT_EQ(rig.violations, 0u);
    const DeviceState after = rig.After();
    if (after != rig.before)
        EXPECT_FALSE(rig.unsaid.empty()) << "left changed without a word: " << Describe(after)
                                         << " was " << Describe(rig.before);
    else
        EXPECT_TRUE(rig.unsaid.empty()) << rig.unsaid.front();
}

// Calls stop once, when the search reaches a given channel.
class SearchProgress final : public HostSearchProgress {
public:
    explicit SearchProgress(int stopAt, std::function<void()> stop)
        : stopAt_(stopAt), stop_(std::move(stop)) {}
    void OnTestingChannel(int channel) override {
        if (channel == stopAt_)
            stop_();
    }
    void OnHostInRange(int, int) override {}

private:
    int stopAt_;
    std::function<void()> stop_;
};

// The host search stopped while the radio enters its command mode, and at two channels.
TEST(LineActivities, AHostSearchStoppedAnywherePutsTheRadioBack) {
    struct Case {
        const char* when;
        int stopAtChannel;  // -1: after afterMs
        int afterMs;
    };
    for (const Case& c :
         {Case{"at once", -1, 0}, Case{"entering", -1, 300}, Case{"entering later", -1, 600},
          Case{"channel 0", 0, 0}, Case{"channel 3", 3, 0}}) {
        SCOPED_TRACE(c.when);
        Rig rig(Config(2));
        ASSERT_TRUE(rig.opened);
        std::atomic<bool> reached{c.stopAtChannel < 0};
        SearchProgress progress(c.stopAtChannel, [&] { reached = true; });
        const std::atomic<bool>& run = rig.line.owner.KeepGoing();
        ASSERT_TRUE(rig.line.Start("Host search", [&] {
            bool openFailed = false;
            RunHostSearch(*rig.device, {5, 0, 55, 3}, run, progress, openFailed);
            return 0;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
        while (!reached.load())
            std::this_thread::sleep_for(1ms);
        const int64_t stopMs = rig.StopAndWait();
        EXPECT_LT(stopMs, 3000);
        ExpectPutBack(rig);
        EXPECT_EQ(rig.After(), rig.before) << Describe(rig.After());
    }
}

// The line goes away in the middle of a search (while the radio enters command mode, or while
// channels are tested): the break that ends the radio's command mode goes out again once the
// port is back, and the radio is put back after it.
TEST(LineActivities, ASearchWhoseLineDropsEndsThePassThroughOnceTheLineIsBack) {
    for (uint64_t dropAfter : {700u, 1150u}) {
        SCOPED_TRACE(dropAfter);
        sim::LineFaults faults;
        faults.dropAfter = dropAfter;
        Rig rig(Config(2), faults);
        ASSERT_TRUE(rig.opened);
        SearchProgress progress(-2, [] {});
        EXPECT_TRUE(rig.line.Start("Host search", [&] {
            bool openFailed = false;
            RunHostSearch(*rig.device, {5, 0, 55, 3}, rig.line.owner.KeepGoing(), progress,
                          openFailed);
            return 0;
        }));
        EXPECT_TRUE(rig.line.WaitIdle(60'000));
        ExpectPutBack(rig);
        EXPECT_EQ(rig.After(), rig.before) << Describe(rig.After());
    }
}

// The console's reader reads whenever no job runs, writes what is typed, and steps aside for a
// job in between; then the window closes.
TEST(LineActivities, TheConsolesReaderSharesTheLineWithJobs) {
    Rig rig(Config(2));
    ASSERT_TRUE(rig.opened);
    MSP_Comm& port = rig.device->GetPort();
    std::atomic<uint64_t> read{0};
    OwnerReader reader(rig.line.owner);
    reader.SetReadObserver([&read](size_t n) { read += n; });
    rig.line.loop.Sync([&] {
        EXPECT_TRUE(reader.Start(port, true));
        reader.Type(port, 0x80);  // a ping typed into the window
    });
    const auto until = Clock::now() + 5s;
    while (read.load() == 0 && Clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(read.load(), 0u);  // the device's 0x90
    EXPECT_EQ(rig.line.RunAndWait("Read radio", [&] { return rig.device->ReadRadioImage(); }), 0);
    rig.line.loop.Sync([&] {
        EXPECT_TRUE(reader.IsRunning());
        reader.Type(port, 0x80);
    });
    const uint64_t before = read.load();
    while (read.load() == before && Clock::now() < until + 5s)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(read.load(), before);  // the reader came back after the job
    rig.line.loop.Sync([&] { reader.Stop(); });
    ExpectPutBack(rig);
}

using test::ChildLauncher;
using test::LinePage;

// Closing the window while the override's program runs (one that writes without end): the wait
// ends, the break ends the pass-through, and the program goes on by itself.
TEST(LineActivities, AnOverrideStoppedWhileItsProgramRunsEndsThePassThrough) {
    for (const int stopAfterMs : {0, 300}) {
        SCOPED_TRACE(stopAfterMs);
        Rig rig(Config(2));
        ASSERT_TRUE(rig.opened);
        test::TempDir dir;
        const std::string program = dir.Path() + "/override.sh";
        std::ofstream(program) << "#!/bin/sh\nwhile :; do echo output; done\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        OverrideModel overrides(rig.profile);
        overrides.Fill();
        overrides.Browse(program);
        ChildLauncher launcher;
        LinePage page(rig.device->GetPort(), 5);  // 38400, the device's own
        ASSERT_TRUE(rig.line.Start("Maintenance port override", [&] {
            OverrideJob job(*rig.device, page, overrides, launcher, rig.line.owner.WorkerMessages(),
                            rig.line.owner.WorkerStatus(), {}, &rig.line.owner.KeepGoing());
            return static_cast<int>(job.Initiate());
        }));
        const auto until = Clock::now() + 10s;
        while (!launcher.waiting.load() && Clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(launcher.waiting.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
        EXPECT_LT(rig.StopAndWait(), 3000);
        ExpectPutBack(rig);
        EXPECT_FALSE(rig.After().passThrough);
        EXPECT_EQ(rig.served.Device().LastPassThroughExit(), sim::Device::PassThroughExit::Break);
        EXPECT_EQ(launcher.child.Wait(0), -1);  // left running on its own
    }
}

// The link test's run as a job that owns its test thread: Stop ends it within 200 ms; a receive
// port that goes away ends it with the receive error.
TEST(LineActivities, ALinkTestRunStopsAtOnceAndALostPortEndsIt) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "lost port" : "stop");
        sim::CablePort a, b;
        if (drop) {
            ASSERT_EQ(sim::ParseLineFault("drop:2000", b.faults), "");
        }
        sim::CableServer cable(a, b);
        std::string error;
        ASSERT_TRUE(cable.Start(error)) << error;
        std::thread serving([&] { cable.Run(); });
        test::FakeStatusLine status;
        test::ScriptedMessageBoxes messages;
        test::OwnedLine line(status, messages);
        LinkTestRun run;
        run.sendEnabled = run.receiveEnabled = true;
        run.send = {cable.Urls().at(0), LineSettings{115200, 8, Parity::None, StopBits::One}};
        run.receive = {cable.Urls().at(1), run.send.settings};
        LinkTestCounts counts;
        ASSERT_TRUE(line.Start("Link test", [&] {
            LinkTestRunner runner(&counts);
            if (runner.Start(run) != LinkTestStart::Started)
                return 1;
            while (runner.Running() && line.owner.KeepGoing().load())
                std::this_thread::sleep_for(10ms);
            runner.Stop();
            return 0;
        }));
        if (drop) {
            EXPECT_TRUE(line.WaitIdle(10'000));
            EXPECT_TRUE(counts.Latest().receiveError);
        } else {
            std::this_thread::sleep_for(300ms);
            EXPECT_GT(counts.Latest().received, 0u);
            const auto from = Clock::now();
            line.Cancel();
            EXPECT_TRUE(line.WaitIdle(2000));
            EXPECT_LT(Clock::now() - from, 200ms);
            EXPECT_FALSE(counts.Latest().receiveError);
        }
        EXPECT_EQ(line.LastResult(), 0);
        cable.Stop();
        serving.join();
    }
}

// The connection search at start-up, stopped while it tries the rates of a port with nothing
// on it: it ends within its bound.
TEST(LineActivities, AConnectionSearchStopsAtTheNextTry) {
    sim::DeviceConfig config = Config(1);
    sim::LineFaults silent;
    silent.silent = true;
    Rig rig(config, silent);
    rig.profile.WriteProfileInt("Settings", "AutoPort", 0);
    ConnectionManager connection(*rig.device, nullptr, [] { return std::vector<std::string>{}; });
    ASSERT_TRUE(rig.line.Start("Connect", [&] { return connection.Connect() ? 1 : 0; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(rig.StopAndWait(), 3000);
    EXPECT_EQ(rig.line.LastResult(), 0);
    ExpectPutBack(rig);
}

// The coprocessor's load stopped while it streams (the user chose to leave the coprocessor in
// its boot loader): the break ends the pass-through, the device itself is as it was.
TEST(LineActivities, ACoprocessorLoadStoppedMidStreamEndsThePassThrough) {
    sim::CoprocConfig coproc;
    coproc.revisionText = "7730617-006";
    Rig rig(Config(3), {}, coproc);
    ASSERT_TRUE(rig.opened);
    test::TempDir dir;
    const std::string file = dir.Path() + "/new.hex";
    std::ofstream(file, std::ios::binary) << sim::PicFirmwareHex("7730617-007");

    class Position final : public PicLoaderProgress {
    public:
        void SetRange(int) override {}
        void SetPosition(int p) override { position = p; }
        std::atomic<int> position{0};
    } progress;
    test::FakeStatusLine loaderStatus;
    ASSERT_TRUE(rig.line.Start("PIC download", [&] {
        PicLoaderJobs jobs(*rig.device, loaderStatus, rig.line.owner.WorkerMessages(), &progress);
        return jobs.StartDownload(file);
    }));
    const auto until = Clock::now() + 20s;
    while (progress.position.load() < 64 && Clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(progress.position.load(), 64);
    EXPECT_LT(rig.StopAndWait(), 5000);
    rig.Finish();
    EXPECT_EQ(rig.violations, 0u);
    EXPECT_FALSE(rig.After().passThrough);
    DeviceState device = rig.After();
    EXPECT_EQ(device, rig.before) << Describe(device);
    EXPECT_EQ(rig.served.Coprocessor()->Firmware(), sim::CoprocFirmware::BootLoader);
}

}  // namespace
}  // namespace kestrune
