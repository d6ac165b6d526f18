// The network view's core against the in-process simulated device (virtual clock): the status
// flags, the Read, and the host search as a job of the line's owner, with its cancel.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "netview/HostSearchJob.h"
#include "netview/RadioStatus.h"
#include "tests/device/support/ControlLoop.h"
#include "tests/device/support/SimulatedDevice.h"

namespace kestrune {
namespace {

using test::OwnedLine;
using test::SimulatedDevice;

TEST(RadioStatusFlags, EachBitLightsItsSegment) {
    struct Case {
        uint8_t byte;
        bool inRange;
        std::array<bool, 4> battery;  // 1136, 1138, 1139, 1140
        std::array<bool, 3> signal;   // 1141, 1142, 1143
    };
    const Case cases[] = {
        {0x00, false, {0, 0, 0, 0}, {0, 0, 0}}, {0x10, true, {0, 0, 0, 0}, {0, 0, 0}},
        {0x01, false, {0, 0, 0, 1}, {0, 0, 0}}, {0x08, false, {1, 0, 0, 0}, {0, 0, 0}},
        {0x20, false, {0, 0, 0, 0}, {0, 0, 1}}, {0x80, false, {0, 0, 0, 0}, {1, 0, 0}},
        {0xA5, false, {0, 1, 0, 1}, {1, 0, 1}}, {0xFF, true, {1, 1, 1, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        const RadioStatusView view = DecodeRadioStatus(c.byte);
        EXPECT_EQ(view.inRange, c.inRange) << int(c.byte);
        EXPECT_EQ(view.battery, c.battery) << int(c.byte);
        EXPECT_EQ(view.signal, c.signal) << int(c.byte);
    }
    EXPECT_EQ(DecodeRadioStatus(0xA5).BatteryBars(), 2);
    EXPECT_EQ(DecodeRadioStatus(0xA5).SignalBars(), 2);
}

TEST(RadioStatusRead, ShowsTheDeviceFlagsOrNothingWhenItIsSilent) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.statusBattery = 0x03;  // the two right segments
    config.statusSignal = 4;      // bit 7: the left segment
    config.statusInRange = false;
    SimulatedDevice sim(config);
    CISMDevice& m = sim.Model();
    ASSERT_TRUE(m.SetFamilyIndex(3));
    RadioStatusView view;
    ASSERT_EQ(ReadRadioStatus(m, sim.messages, view), 0);
    EXPECT_FALSE(view.inRange);
    EXPECT_EQ(view.battery, (std::array<bool, 4>{false, false, true, true}));
    EXPECT_EQ(view.signal, (std::array<bool, 3>{true, false, false}));
    EXPECT_EQ(m.GetFamilyIndex(), 3);
    EXPECT_TRUE(sim.messages.shown.empty());

    sim::LineFaults silent;
    silent.silent = true;
    sim.Virtual().Line().SetFaults(silent);
    EXPECT_NE(ReadRadioStatus(m, sim.messages, view), 0);
    EXPECT_EQ(view, RadioStatusView{});
    EXPECT_EQ(sim.messages.Texts(), std::vector<std::string>{kNotRespondingText});
    EXPECT_EQ(m.GetFamilyIndex(), 3);
}

// Records the progress; cancels the owner's job when a given channel is tested.
class Progress final : public HostSearchProgress {
public:
    void OnTestingChannel(int channel) override {
        std::lock_guard lock(mutex_);
        tested.push_back(channel);
        if (channel == cancelAt && owner)
            owner->Cancel();
    }
    void OnHostInRange(int channel, int strength) override {
        std::lock_guard lock(mutex_);
        hosts.emplace_back(channel, strength);
    }

    int cancelAt = -1;
    LineOwner* owner = nullptr;
    std::vector<int> tested;
    std::vector<std::pair<int, int>> hosts;

private:
    std::mutex mutex_;
};

sim::DeviceConfig HostsDevice() {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.hosts = {{5, 7, 100}, {5, 9, 250}, {6, 8, 10}, {5, 30, 63}, {5, 55, 0}};
    return config;
}

struct SearchRun {
    HostSearchOutcome outcome;
    uint64_t virtualUs = 0;
    int result = 0;
};

// Runs one search as a job of the device's line owner, to its end.
SearchRun Search(SimulatedDevice& sim, OwnedLine& line, const HostSearchRequest& request,
                 Progress& progress) {
    SearchRun run;
    const uint64_t start = sim.Clock().NowUs();
    run.result = line.RunAndWait("Host search", [&] {
        bool openFailed = false;
        run.outcome =
            RunHostSearch(sim.Model(), request, line.owner.KeepGoing(), progress, openFailed);
        return openFailed ? 1 : 0;
    });
    run.virtualUs = sim.Clock().NowUs() - start;
    return run;
}

TEST(HostSearchJob, ListsExactlyTheConfiguredHostsOfTheNetworkWithTheirStrengths) {
    SimulatedDevice sim(HostsDevice());
    ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
    OwnedLine line(sim.Model().GetPort(), sim.status, sim.messages);
    Progress progress;
    const SearchRun run = Search(sim, line, {5, 0, 55, 3}, progress);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.outcome.enterResult, 0);
    EXPECT_EQ(run.outcome.endCode, kSearchFinished);
    EXPECT_EQ(run.outcome.exitResult, 0);
    EXPECT_EQ(progress.tested.size(), 56u);
    EXPECT_EQ(progress.hosts,
              (std::vector<std::pair<int, int>>{{7, 100}, {9, 250}, {30, 63}, {55, 0}}));
    EXPECT_FALSE(sim.Device().GetRadio().InCommandMode());
    EXPECT_EQ(line.owner.Violations(), 0u);
}

// A cancel (Abort, or the window closing) ends the search after the channel in hand, and the
// job's restore steps still reach the device although its exchanges are cancelled: the radio
// leaves command mode with its image, routing and rate as they were.
TEST(HostSearchJob, CancelEndsWithTheChannelInHandAndPutsTheDeviceBack) {
    uint64_t baseline = 0;
    {
        SimulatedDevice sim(HostsDevice());
        ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
        OwnedLine line(sim.Model().GetPort(), sim.status, sim.messages);
        Progress progress;
        baseline = Search(sim, line, {5, 0, 12, 10}, progress).virtualUs;
    }
    SimulatedDevice sim(HostsDevice());
    ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
    const RadioBytes radioBefore = sim.RadioEeprom();
    const int routingBefore = sim.Model().GetRoutingSwitch();
    OwnedLine line(sim.Model().GetPort(), sim.status, sim.messages);
    Progress progress;
    progress.cancelAt = 12;
    progress.owner = &line.owner;
    const SearchRun run = Search(sim, line, {5, 0, 55, 10}, progress);
    EXPECT_EQ(progress.tested.back(), 12);
    EXPECT_EQ(run.virtualUs, baseline);  // the cancel costs at most the channel in hand
    EXPECT_EQ(run.outcome.endCode, kSearchFinished);
    EXPECT_EQ(run.outcome.exitResult, 0);
    EXPECT_EQ(progress.hosts, (std::vector<std::pair<int, int>>{{7, 100}, {9, 250}}));
    EXPECT_FALSE(sim.Device().GetRadio().InCommandMode());
    EXPECT_EQ(sim.RadioEeprom(), radioBefore);
    EXPECT_TRUE(line.owner.TakeUnsaid().empty());
    EXPECT_TRUE(sim.messages.shown.empty());
    // What the device says now is read by another job, as every use of the line is.
    EXPECT_EQ(line.RunAndWait("Read routing", [&] { return sim.Model().ReadRoutingSwitch(); }), 0);
    EXPECT_EQ(sim.Model().GetRoutingSwitch(), routingBefore);
    EXPECT_EQ(line.owner.Violations(), 0u);
}

TEST(HostSearchJob, DelayAbove25TenthsIs25) {
    EXPECT_EQ(ClampSearchDelayTenths(60), 25);
    EXPECT_EQ(ClampSearchDelayTenths(10), 10);
}

}  // namespace
}  // namespace kestrune
