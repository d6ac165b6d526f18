// The pattern test's thread in real time over the simulator's null-modem cable (RFC 2217) and
// over a socat pseudo-terminal pair.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "linktest/LinkTestRunner.h"
#include "sim/Cable.h"
#include "sim/LineFaults.h"
#include "tests/support/SocatPair.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

class Recorder final : public LinkTestObserver {
public:
    void OnLinkTestReport(LinkTestReport what, uint64_t value) override {
        std::lock_guard lock(mutex_);
        last_[what] = value;
    }
    uint64_t Last(LinkTestReport what) {
        std::lock_guard lock(mutex_);
        return last_.count(what) ? last_[what] : ~uint64_t{0};
    }

private:
    std::mutex mutex_;
    std::map<LinkTestReport, uint64_t> last_;
};

// The simulator's cable served on its own thread; faults given for the first port.
class Cable {
public:
    explicit Cable(const std::vector<std::string>& faultsA = {}) {
        sim::CablePort a, b;
        for (const std::string& f : faultsA)
            EXPECT_EQ(sim::ParseLineFault(f, a.faults), "");
        server_ = std::make_unique<sim::CableServer>(a, b);
        std::string error;
        ok_ = server_->Start(error);
        EXPECT_TRUE(ok_) << error;
        if (ok_)
            thread_ = std::thread([this] { server_->Run(); });
    }
    ~Cable() {
        server_->Stop();
        if (thread_.joinable())
            thread_.join();
    }
    std::string A() const { return server_->Urls().at(0); }
    std::string B() const { return server_->Urls().at(1); }

private:
    std::unique_ptr<sim::CableServer> server_;
    std::thread thread_;
    bool ok_ = false;
};

LinkTestRun MakeRun(const std::string& send, const std::string& receive, int bytes, long count,
                    uint32_t baud = 115200) {
    LinkTestRun run;
    run.sendEnabled = !send.empty();
    run.receiveEnabled = !receive.empty();
    run.send = {send, LineSettings{baud, 8, Parity::None, StopBits::One}};
    run.receive = {receive, LineSettings{baud, 8, Parity::None, StopBits::One}};
    run.patternBytes = bytes;
    run.patternCount = count;
    return run;
}

// Waits until the send side is done and everything sent has arrived or nothing came for a while.
LinkTestStats Settle(LinkTestRunner& runner) {
    auto quietSince = std::chrono::steady_clock::now();
    uint64_t lastBytes = 0;
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < limit) {
        LinkTestStats s = runner.Stats();
        if (!s.sending && s.bytesReceived >= s.bytesSent && s.bytesSent > 0)
            break;
        if (s.bytesReceived != lastBytes) {
            lastBytes = s.bytesReceived;
            quietSince = std::chrono::steady_clock::now();
        } else if (!s.sending && std::chrono::steady_clock::now() - quietSince > 1500ms) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return runner.Stats();
}

TEST(LinkTestRun, OverTheCableEveryPatternArrivesIntactAndLostBytesCountAsErrors) {
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        int bytes;
        uint64_t received;
        uint64_t errors;
        std::vector<uint64_t> positions;
    };
    // 40 patterns of 8 bytes; byte 12 (from 1) is the fourth byte of the second pattern, byte
    // 16 its repeated last byte.
    const Case cases[] = {
        {"clean", {}, 8, 40, 0, {}},
        {"lost mid-pattern", {"lose:to-device:12"}, 8, 39, 2, {11, 14}},
        {"lost final byte", {"lose:to-device:16"}, 8, 38, 2, {15, 22}},
    };
    for (const Case& c : cases) {
        Cable cable(c.faults);
        Recorder recorder;
        LinkTestRunner runner(&recorder);
        ASSERT_EQ(runner.Start(MakeRun(cable.A(), cable.B(), c.bytes, 40)), LinkTestStart::Started)
            << c.what;
        const LinkTestStats s = Settle(runner);
        EXPECT_EQ(s.sent, 40u) << c.what;
        EXPECT_EQ(s.received, c.received) << c.what;
        EXPECT_EQ(s.errors, c.errors) << c.what;
        EXPECT_EQ(s.errorPositions, c.positions) << c.what;
        EXPECT_TRUE(runner.Stop());
        EXPECT_EQ(recorder.Last(LinkTestReport::Sent), 40u) << c.what;
        EXPECT_EQ(recorder.Last(LinkTestReport::Received), c.received) << c.what;
        EXPECT_EQ(recorder.Last(LinkTestReport::Errors), c.errors) << c.what;
    }
}

TEST(LinkTestRun, TheCableCarriesPatternsBothWaysAndGarblesMismatchedSettings) {
    Cable cable;
    LinkTestRunner runner;
    ASSERT_EQ(runner.Start(MakeRun(cable.B(), cable.A(), 16, 20)), LinkTestStart::Started);
    LinkTestStats s = Settle(runner);
    EXPECT_EQ(s.received, 20u);
    EXPECT_EQ(s.errors, 0u);

    // The receiving end listens at 9600 while the sender talks at 115200: nothing is intact.
    LinkTestRun mismatched = MakeRun(cable.A(), cable.B(), 16, 20);
    mismatched.receive.settings.baudRate = 9600;
    ASSERT_EQ(runner.Start(mismatched), LinkTestStart::Started);
    s = Settle(runner);
    EXPECT_EQ(s.sent, 20u);
    EXPECT_EQ(s.received, 0u);
}

// A line of 7 data bits carries the low seven bits of each pattern byte: a clean line counts
// every pattern, also past the values that need the eighth bit, and a lost byte still counts.
TEST(LinkTestRun, SevenDataBitsCountEveryPatternOfACleanLine) {
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        uint64_t received;
        uint64_t errors;
    };
    // 300 patterns of 4 bytes: from pattern 126 on they hold values of 128 and more. Byte 602
    // (from 1) is the second byte of pattern 150.
    const Case cases[] = {
        {"clean", {}, 300, 0},
        {"lost mid-pattern", {"lose:to-device:602"}, 299, 2},
    };
    for (const Case& c : cases) {
        Cable cable(c.faults);
        LinkTestRun run = MakeRun(cable.A(), cable.B(), 4, 300);
        run.send.settings.dataBits = 7;
        run.receive.settings.dataBits = 7;
        LinkTestRunner runner;
        ASSERT_EQ(runner.Start(run), LinkTestStart::Started) << c.what;
        const LinkTestStats s = Settle(runner);
        EXPECT_EQ(s.sent, 300u) << c.what;
        EXPECT_EQ(s.received, c.received) << c.what;
        EXPECT_EQ(s.errors, c.errors) << c.what;
    }
}

TEST(LinkTestRun, OverASocatPairPatternsArriveAndOnePortCannotServeBothEnds) {
    test::SocatPair pair;
    ASSERT_TRUE(pair.Ready());
    LinkTestRunner runner;
    ASSERT_EQ(runner.Start(MakeRun(pair.A(), pair.B(), 32, 50, 115200)), LinkTestStart::Started);
    LinkTestStats s = Settle(runner);
    EXPECT_EQ(s.sent, 50u);
    EXPECT_EQ(s.received, 50u);
    EXPECT_EQ(s.errors, 0u);

    const LinkTestStart same = runner.Start(MakeRun(pair.A(), pair.A(), 4, 10));
    EXPECT_EQ(same, LinkTestStart::ReceivePortFailed);
    EXPECT_EQ(LinkTestStartMessage(same), "Cannot open the RCVE Com Port");
    EXPECT_FALSE(runner.Running());

    // Leaving the page releases the ports for other programs.
    EXPECT_FALSE(OpenSerialTransport(pair.A()).transport);
    runner.ClosePorts();
    EXPECT_TRUE(OpenSerialTransport(pair.A()).transport);
}

TEST(LinkTestRun, OnlyReceivingRunsUntilStop) {
    test::SocatPair pair;
    ASSERT_TRUE(pair.Ready());
    Recorder recorder;
    LinkTestRunner runner(&recorder);
    ASSERT_EQ(runner.Start(MakeRun("", pair.B(), 4, 3)), LinkTestStart::Started);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(runner.Running());
    EXPECT_EQ(runner.Stats().sent, 0u);
    EXPECT_EQ(recorder.Last(LinkTestReport::Sent), 0u);
    EXPECT_TRUE(runner.Stop());
    EXPECT_FALSE(runner.Running());

    // A run that only sends ends by itself after its count.
    ASSERT_EQ(runner.Start(MakeRun(pair.A(), "", 4, 3)), LinkTestStart::Started);
    for (int i = 0; i < 200 && runner.Running(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(runner.Running());
    EXPECT_EQ(runner.Stats().sent, 3u);
}

}  // namespace
}  // namespace kestrune
