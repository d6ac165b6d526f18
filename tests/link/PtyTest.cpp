// MSP_Comm over a real pseudo-terminal pair made by socat, in real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "link/maintport/MSP_Protocol.h"
#include "link/transport/TransportFactory.h"
#include "tests/support/SocatPair.h"

namespace kestrune {
namespace {

using Steady = std::chrono::steady_clock;

// The far end: answers pings with 0x90 and the status request with a data frame.
class FakeDevice {
public:
    // The reply thread starts only when the far end opened, and Ok reports whether it did.
    explicit FakeDevice(const std::string& path) {
        OpenOutcome outcome = OpenSerialTransport(path);
        line_ = std::move(outcome.transport);
        if (line_)
            thread_ = std::thread([this] { Run(); });
    }
    // Setting stop_ before joining ends Run within one 50 ms input wait.
    ~FakeDevice() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool Ok() const { return line_ != nullptr; }

private:
    // A 0x80 at the start of a request is a ping and gets 90 at once, while a 0x80 inside a
    // request is kept as data. Each fifth collected byte completes a status request, answered with
    // a three-byte data frame whose checksum covers its first seven bytes.
    void Run() {
        std::vector<uint8_t> request;
        while (!stop_) {
            if (line_->WaitForInput(1, 50) == 0)
                continue;
            uint8_t buffer[64];
            size_t count = 0;
            line_->Read(buffer, sizeof buffer, count);
            for (size_t i = 0; i < count; ++i) {
                const uint8_t b = buffer[i];
                if (request.empty() && b == 0x80) {
                    const uint8_t ack = 0x90;
                    line_->Write(&ack, 1);
                    continue;
                }
                request.push_back(b);
                if (request.size() == 5) {  // 5A 0B 00 00 9B
                    const uint8_t reply[] = {0x5A, 0x0B, 0x03, 0x00, 0x35, 0x80, 0x03, 0x00};
                    uint8_t frame[sizeof reply];
                    std::copy(std::begin(reply), std::end(reply), frame);
                    frame[7] = MSP_Protocol::FrameChecksum(frame, 7);
                    line_->Write(frame, sizeof frame);
                    request.clear();
                }
            }
        }
    }

    std::unique_ptr<SerialTransport> line_;
    std::thread thread_;
    // Atomic because the destructor writes it while the device thread reads it.
    std::atomic<bool> stop_{false};
};

class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without socat there is no pair, so the tests are skipped rather than failed.
        if (!pair.Ready())
            GTEST_SKIP() << "socat could not make a pseudo-terminal pair";
    }
    test::SocatPair pair;
};

TEST_F(PtyTest, ExchangesFramesAndClosesAfterSettling) {
    FakeDevice device(pair.B());
    ASSERT_TRUE(device.Ok());
    MSP_Comm comm;
    comm.SetPortName(pair.A() + ":");  // one trailing colon is dropped
    comm.SetBaudRate(9600);
    ASSERT_EQ(comm.Open(false), 0) << comm.GetOpenErrorText();

    uint8_t reply[MSP_Protocol::kMaxPayload] = {};
    // The device's frame carries the payload 35 80 03, so three bytes land in reply.
    ASSERT_EQ(comm.SendCommand(0x0B, 0, nullptr, reply, false), 0);
    EXPECT_EQ(comm.GetReceivedLength(), 3u);
    EXPECT_EQ(reply[0], 0x35);
    EXPECT_EQ(reply[2], 0x03);

    const auto start = Steady::now();
    comm.Close();
    // Close spends at least 250 ms of real time settling.
    EXPECT_GE(Steady::now() - start, std::chrono::milliseconds(250));
    EXPECT_FALSE(comm.IsOpen());
}

TEST_F(PtyTest, SilentLineAndHeldPort) {
    MSP_Comm comm;
    // No device is attached to the other end, so every ping goes unanswered.
    comm.SetPortName(pair.A());
    comm.SetBaudRate(9600);
    ASSERT_EQ(comm.Open(false), 0) << comm.GetOpenErrorText();

    const auto start = Steady::now();
    // Three tries that wait about 300 ms each.
    EXPECT_EQ(comm.Ping(3), 99);
    const auto elapsed = Steady::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));

    MSP_Comm other;
    other.SetPortName(pair.A());
    // comm already holds the port, so a second MSP_Comm gets Busy, and its Close leaves comm open.
    EXPECT_EQ(other.Open(false), 1);
    EXPECT_EQ(other.GetHandle().error, OpenError::Busy) << other.GetOpenErrorText();
    other.Close();  // harmless
    EXPECT_TRUE(comm.IsOpen());

    comm.SetBaudRate(19200);
    EXPECT_EQ(comm.Open(false), 0) << "the held port takes the new rate";
}

}  // namespace
}  // namespace kestrune
