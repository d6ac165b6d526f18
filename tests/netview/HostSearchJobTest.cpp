// The network view's core against the in-process simulated device (virtual clock): the status
// flags, the Read, and the host search on its own thread with its abort.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "netview/HostSearchJob.h"
#include "netview/RadioStatus.h"
#include "tests/device/support/SimulatedDevice.h"

namespace kestrune {
namespace {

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

// Records the progress; can hold the search at one channel until released, or abort there.
class Progress final : public HostSearchProgress {
public:
    Progress(VirtualClock& clock, HostSearchJob& job) : clock_(clock), job_(job) {}

    void OnTestingChannel(int channel) override {
        std::unique_lock lock(mutex_);
        tested.push_back(channel);
        if (channel == abortAt)
            job_.RequestAbort();
        if (channel == holdAt) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
    }
    void OnHostInRange(int channel, int strength) override {
        std::lock_guard lock(mutex_);
        hosts.emplace_back(channel, strength);
    }
    void OnSearchEnded(const HostSearchOutcome& o) override {
        std::lock_guard lock(mutex_);
        outcome = o;
        endedAtUs = clock_.NowUs();
        ++ended;
    }
    void WaitHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    int abortAt = -1;
    int holdAt = -1;
    std::vector<int> tested;
    std::vector<std::pair<int, int>> hosts;
    HostSearchOutcome outcome;
    uint64_t endedAtUs = 0;
    int ended = 0;

private:
    VirtualClock& clock_;
    HostSearchJob& job_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

sim::DeviceConfig HostsDevice() {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.hosts = {{5, 7, 100}, {5, 9, 250}, {6, 8, 10}, {5, 30, 63}, {5, 55, 0}};
    return config;
}

// Runs one search to its end; the virtual time it took.
uint64_t Search(SimulatedDevice& sim, const HostSearchRequest& request, Progress& progress,
                HostSearchJob& job) {
    const uint64_t start = sim.Clock().NowUs();
    EXPECT_TRUE(job.Start(sim.Model(), request, progress));
    EXPECT_TRUE(job.Wait(60000));
    EXPECT_FALSE(job.Running());
    return progress.endedAtUs - start;
}

TEST(HostSearchJob, ListsExactlyTheConfiguredHostsOfTheNetworkWithTheirStrengths) {
    SimulatedDevice sim(HostsDevice());
    ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
    HostSearchJob job;
    Progress progress(sim.Clock(), job);
    Search(sim, {5, 0, 55, 3}, progress, job);
    EXPECT_EQ(progress.ended, 1);
    EXPECT_EQ(progress.outcome.enterResult, 0);
    EXPECT_EQ(progress.outcome.endCode, kSearchFinished);
    EXPECT_EQ(progress.outcome.exitResult, 0);
    EXPECT_EQ(progress.tested.size(), 56u);
    EXPECT_EQ(progress.hosts,
              (std::vector<std::pair<int, int>>{{7, 100}, {9, 250}, {30, 63}, {55, 0}}));
    EXPECT_FALSE(sim.Device().GetRadio().InCommandMode());
    EXPECT_EQ(sim.Model().ReadStatus(), 0);  // the device answers its own commands again
    EXPECT_EQ(job.LastOutcome().endCode, kSearchFinished);
}

TEST(HostSearchJob, AbortEndsWithTheChannelInHandAndLeavesCommandMode) {
    // Baseline: a search that ends at channel 12 by itself.
    uint64_t baseline = 0;
    {
        SimulatedDevice sim(HostsDevice());
        ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
        HostSearchJob job;
        Progress progress(sim.Clock(), job);
        baseline = Search(sim, {5, 0, 12, 10}, progress, job);
    }
    // The same search over 0-55, aborted while channel 12 is tested, takes no longer: the abort
    // costs at most the channel in hand.
    SimulatedDevice sim(HostsDevice());
    ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
    HostSearchJob job;
    Progress progress(sim.Clock(), job);
    progress.abortAt = 12;
    const uint64_t aborted = Search(sim, {5, 0, 55, 10}, progress, job);
    EXPECT_EQ(progress.tested.back(), 12);
    EXPECT_EQ(aborted, baseline);
    EXPECT_EQ(progress.outcome.endCode, kSearchFinished);
    EXPECT_EQ(progress.outcome.exitResult, 0);
    EXPECT_EQ(progress.hosts, (std::vector<std::pair<int, int>>{{7, 100}, {9, 250}}));
    EXPECT_FALSE(sim.Device().GetRadio().InCommandMode());
    EXPECT_EQ(sim.Model().ReadStatus(), 0);
}

TEST(HostSearchJob, AbortFromTheViewWaitsForTheSearchAndAnotherCanStartAfter) {
    SimulatedDevice sim(HostsDevice());
    ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
    HostSearchJob job;
    Progress progress(sim.Clock(), job);
    progress.holdAt = 20;
    ASSERT_TRUE(job.Start(sim.Model(), {5, 0, 55, 10}, progress));
    progress.WaitHeld();
    EXPECT_TRUE(job.Running());
    EXPECT_FALSE(job.Start(sim.Model(), {5, 0, 55, 10}, progress));  // one search at a time
    job.RequestAbort();
    progress.Release();
    EXPECT_TRUE(job.Abort());
    EXPECT_EQ(progress.tested.back(), 20);
    EXPECT_EQ(progress.ended, 1);
    EXPECT_EQ(progress.outcome.exitResult, 0);
    EXPECT_FALSE(sim.Device().GetRadio().InCommandMode());

    Progress again(sim.Clock(), job);
    ASSERT_TRUE(job.Start(sim.Model(), {6, 8, 8, 3}, again));
    ASSERT_TRUE(job.Wait(60000));
    EXPECT_EQ(again.hosts, (std::vector<std::pair<int, int>>{{8, 10}}));
}

TEST(HostSearchJob, DelayAbove25TenthsIs25) {
    EXPECT_EQ(HostSearchJob::ClampDelayTenths(60), 25);
    EXPECT_EQ(HostSearchJob::ClampDelayTenths(10), 10);
}

}  // namespace
}  // namespace kestrune
