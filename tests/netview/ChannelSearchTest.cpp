/*
 * Runs RunChannelSearch against a scripted radio and a virtual clock, and checks what it reports.
 * FakeRadio answers the four scan commands from a per-channel strength map. On the one channel set
 * to fail a step, that step returns 2. Recorder collects the observer calls and can clear the run
 * flag from inside the first one. The cases cover a full range, an empty range, a stop request,
 * each failing step with its end code, and the text of the progress and host lines.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "link/transport/Clock.h"
#include "netview/ChannelSearch.h"

namespace kestrune {
namespace {

// A radio whose hosts and failures are set per channel.
class FakeRadio : public RadioScanCommands {
public:
    // A channel in this map reports a host in range and gives this strength when its RSSI is read;
    // any other channel reports no host.
    std::map<int, int> hostStrength;  // channel -> strength
    // Returned unchanged by RadioBeginScan; a nonzero value ends the search with
    // kSearchClientModeFailed before any channel is tested.
    int failBeginScan = 0;
    // The channel at which that step returns 2; -1 matches no channel, so the step never fails.
    int failChangeAt = -1, failStatusAt = -1, failRssiAt = -1;
    std::vector<int> tuned;
    int current = -1;

    int RadioBeginScan() override { return failBeginScan; }
    int RadioChangeChannel(int channel, bool alternate) override {
        // Every channel change the search makes must ask for the alternate form.
        EXPECT_TRUE(alternate);
        tuned.push_back(channel);
        current = channel;
        return channel == failChangeAt ? 2 : 0;
    }
    int RadioStatusRequest(uint8_t& status) override {
        status = hostStrength.count(current) ? 1 : 0;
        return current == failStatusAt ? 2 : 0;
    }
    int RadioReadRssi(uint8_t& strength) override {
        strength = static_cast<uint8_t>(hostStrength[current]);
        return current == failRssiAt ? 2 : 0;
    }
};

class Recorder : public ChannelSearchObserver {
public:
    // When set, the first tested channel clears this run flag, as a stop request arriving
    // mid-search would.
    std::atomic<bool>* stopAfterFirst = nullptr;
    std::vector<int> tested;
    std::vector<std::pair<int, int>> hosts;
    void OnTestingChannel(int channel) override {
        tested.push_back(channel);
        if (stopAfterFirst)
            stopAfterFirst->store(false);
    }
    void OnHostInRange(int channel, int strength) override {
        hosts.emplace_back(channel, strength);
    }
};

TEST(ChannelSearch, ListsEveryHostInRangeAndWaitsTheDelayPerChannel) {
    FakeRadio radio;
    radio.hostStrength = {{7, 100}, {9, 250}};
    VirtualClock clock;
    Recorder recorder;
    std::atomic<bool> run{true};
    const int end = RunChannelSearch(radio, clock, {5, 10, 300}, run, recorder);
    EXPECT_EQ(end, kSearchFinished);
    EXPECT_EQ(recorder.tested, (std::vector<int>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(recorder.hosts, (std::vector<std::pair<int, int>>{{7, 100}, {9, 250}}));
    // The delay is waited once for each tested channel, the last one included: six channels at 300
    // ms give 1800 ms.
    EXPECT_EQ(clock.TickMs(), 6u * 300u);
}

TEST(ChannelSearch, AnEmptyRangeTestsNothing) {
    FakeRadio radio;
    VirtualClock clock;
    Recorder recorder;
    std::atomic<bool> run{true};
    // The first channel is above the last, so nothing is tuned, yet the end code is still
    // kSearchFinished rather than an error.
    EXPECT_EQ(RunChannelSearch(radio, clock, {10, 5, 1000}, run, recorder), kSearchFinished);
    EXPECT_TRUE(radio.tuned.empty());
}

TEST(ChannelSearch, ClearingTheRunFlagStopsAfterTheCurrentChannel) {
    FakeRadio radio;
    VirtualClock clock;
    std::atomic<bool> run{true};
    Recorder recorder;
    recorder.stopAfterFirst = &run;
    // The flag is cleared while channel 0 is in hand, so that channel finishes, the search ends,
    // and it still reports kSearchFinished.
    EXPECT_EQ(RunChannelSearch(radio, clock, {0, 55, 1000}, run, recorder), kSearchFinished);
    EXPECT_EQ(recorder.tested, (std::vector<int>{0}));
}

TEST(ChannelSearch, EachFailingStepHasItsEndCode) {
    struct Case {
        int beginScan, changeAt, statusAt, rssiAt, expected;
        size_t channelsTuned;
    };
    // OnTestingChannel comes before the channel change. A change failing at channel 3 therefore
    // still counts four tested channels, 0 to 3, and a status failure at 2 counts three. An RSSI
    // failure at 4, the host's channel, counts five and records no host, because the read failed
    // before the report.
    const Case cases[] = {
        {2, -1, -1, -1, kSearchClientModeFailed, 0},
        {0, 3, -1, -1, kSearchChannelChangeFailed, 4},
        {0, -1, 2, -1, kSearchStatusFailed, 3},
        {0, -1, -1, 4, kSearchRssiFailed, 5},
    };
    for (const Case& c : cases) {
        FakeRadio radio;
        radio.hostStrength = {{4, 10}};
        radio.failBeginScan = c.beginScan;
        radio.failChangeAt = c.changeAt;
        radio.failStatusAt = c.statusAt;
        radio.failRssiAt = c.rssiAt;
        VirtualClock clock;
        Recorder recorder;
        std::atomic<bool> run{true};
        EXPECT_EQ(RunChannelSearch(radio, clock, {0, 10, 100}, run, recorder), c.expected);
        EXPECT_EQ(recorder.tested.size(), c.channelsTuned) << c.expected;
        EXPECT_TRUE(recorder.hosts.empty());
    }
}

// A higher reading gives fewer marks: 63 gives three, 100 two, 239 one and 250 none. The channel
// is padded to two places.
TEST(ChannelSearch, HostLinesCarryOneMarkPerStrengthStep) {
    EXPECT_EQ(FormatHostInRange(7, 100), "Channel= 7:   last valid signal strength=xx");
    EXPECT_EQ(FormatHostInRange(12, 250), "Channel=12:   last valid signal strength=");
    EXPECT_EQ(FormatHostInRange(0, 63), "Channel= 0:   last valid signal strength=xxx");
    EXPECT_EQ(FormatHostInRange(0, 239), "Channel= 0:   last valid signal strength=x");
    EXPECT_EQ(FormatTestingChannel(3), "Testing channel  3");
    EXPECT_EQ(ChannelSearchEndMessage(5), "Error reading ISM status");
    // End code 4 maps to an empty message, while code 5 maps to the status-read error.
    EXPECT_EQ(ChannelSearchEndMessage(4), "");
}

}  // namespace
}  // namespace kestrune
