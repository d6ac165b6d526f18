/*
 * Tests for the simulated serial port: a VirtualDevice pairs a scripted peer with a virtual clock,
 * and a port opened on it writes, waits and reads without real time passing. Waiting on the port
 * or sleeping on the clock moves virtual time and lets the peer answer. The tests cover the timing
 * of answers, time-outs, exclusive opening and name checks, the line settings, two devices sharing
 * one clock, repeatable transcripts and a dropped line.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "sim/SimTransport.h"
#include "tests/sim/TestPeers.h"

namespace kestrune::sim {
namespace {

using testing::FramePeer;
using testing::RecordingPeer;

// Opens through the device and records a test failure with the outcome's detail if opening fails;
// the transport is moved out of the outcome.
std::unique_ptr<SerialTransport> OpenOk(VirtualDevice& device) {
    OpenOutcome outcome = device.Open();
    EXPECT_EQ(outcome.error, OpenError::None) << outcome.detail;
    return std::move(outcome.transport);
}

std::vector<uint8_t> ReadAll(SerialTransport& port) {
    // At most 300 bytes are taken in one Read, which is more than any reply here; the vector
    // shrinks to the count actually read.
    std::vector<uint8_t> bytes(300);
    size_t count = 0;
    EXPECT_TRUE(port.Read(bytes.data(), bytes.size(), count));
    bytes.resize(count);
    return bytes;
}

TEST(SimTransport, WaitForInputMovesTimeToTheAnswer) {
    VirtualDevice device(std::make_unique<FramePeer>());
    auto port = OpenOk(device);
    const uint8_t ping = 0x80;
    ASSERT_TRUE(port->Write(&ping, 1));
    EXPECT_EQ(device.Clock().NowUs(), 0u);  // writing takes no time
    EXPECT_EQ(port->WaitForInput(1, 300), 1u);
    // At 9600 baud a 10-bit character takes about 1042 us, so 1042 for the ping, 1000 latency and
    // 1042 for the answer give 3084.
    EXPECT_EQ(device.Clock().NowUs(), 3084u);  // in, 1 ms latency, out
    EXPECT_EQ(ReadAll(*port), std::vector<uint8_t>{0x90});
    // Count starts non-zero to show that Read sets it to 0 when nothing is queued.
    size_t count = 7;
    uint8_t b;
    EXPECT_TRUE(port->Read(&b, 1, count));
    EXPECT_EQ(count, 0u);
}

TEST(SimTransport, WaitForInputTimesOutOnTheVirtualClock) {
    VirtualDevice device(std::make_unique<FramePeer>());
    auto port = OpenOk(device);
    const uint8_t frame[] = {0x5A, 0x0B, 0x00, 0x00, 0x9B};
    ASSERT_TRUE(port->Write(frame, sizeof frame));
    // The status reply is 8 bytes; ask for more than come and see the full time-out pass.
    EXPECT_EQ(port->WaitForInput(20, 2000), 8u);
    // Only 8 of the 20 bytes come, so the whole 2000 ms passes: 2,000,000 us.
    EXPECT_EQ(device.Clock().NowUs(), 2'000'000u);
    EXPECT_EQ(ReadAll(*port),
              (std::vector<uint8_t>{0x5A, 0x0B, 0x03, 0x00, 0x35, 0x00, 0x02, 0x61}));
}

TEST(SimTransport, SleepingOnTheSharedClockLetsTheDeviceWork) {
    VirtualDevice device(std::make_unique<FramePeer>());
    auto port = OpenOk(device);
    const uint8_t ping = 0x80;
    ASSERT_TRUE(port->Write(&ping, 1));
    EXPECT_EQ(port->QueuedInput(), 0u);
    // 4 ms passes the 3084 us the answer needs, so it is queued without any port call.
    device.Clock().SleepMs(4);
    EXPECT_EQ(port->QueuedInput(), 1u);
}

TEST(SimTransport, OpenIsExclusiveAndNamesAreChecked) {
    VirtualDevice device(std::make_unique<FramePeer>());
    auto first = OpenOk(device);
    // The name with a trailing colon reaches the same device, which is already held.
    OpenOutcome second = SimRegistry::Instance().Open(device.PortName() + ":");
    EXPECT_EQ(second.error, OpenError::Busy);
    EXPECT_EQ(second.transport, nullptr);
    first->Close();
    // A second Close is harmless, and after it the port refuses all work and moves no time.
    first->Close();
    EXPECT_FALSE(first->IsOpen());
    EXPECT_FALSE(first->Write(reinterpret_cast<const uint8_t*>("x"), 1));
    EXPECT_EQ(first->WaitForInput(1, 100), 0u);
    EXPECT_EQ(device.Clock().NowUs(), 0u);
    auto third = OpenOk(device);
    EXPECT_TRUE(third->IsOpen());
    EXPECT_EQ(third->Name(), device.PortName());

    EXPECT_EQ(SimRegistry::Instance().Open("sim:nobody-here").error, OpenError::NotFound);
    // A bare prefix and a name without the sim: prefix are both rejected as malformed, not as
    // absent.
    EXPECT_EQ(SimRegistry::Instance().Open("sim:").error, OpenError::BadName);
    EXPECT_EQ(SimRegistry::Instance().Open("COM1").error, OpenError::BadName);
}

TEST(SimTransport, FactoryOpensSimNames) {
    VirtualDevice device(std::make_unique<FramePeer>());
    OpenOutcome outcome = OpenSerialTransport(device.PortName() + ":");
    ASSERT_EQ(outcome.error, OpenError::None) << outcome.detail;
    // The name without a colon is recognised too and finds the device held.
    EXPECT_EQ(OpenSerialTransport(device.PortName()).error, OpenError::Busy);
    const uint8_t ping = 0x80;
    ASSERT_TRUE(outcome.transport->Write(&ping, 1));
    EXPECT_EQ(outcome.transport->WaitForInput(1, 300), 1u);
    EXPECT_EQ(OpenSerialTransport("sim:no-such-device").error, OpenError::NotFound);
}

TEST(SimTransport, RefusesImpossibleSettings) {
    VirtualDevice device(std::make_unique<FramePeer>());
    auto port = OpenOk(device);
    // Baud 0 and 9 or 4 data bits are refused; 7 data bits, odd parity and two stop bits are kept
    // as given.
    EXPECT_FALSE(port->Configure({0, 8, Parity::None, StopBits::One}));
    EXPECT_FALSE(port->Configure({9600, 9, Parity::None, StopBits::One}));
    EXPECT_FALSE(port->Configure({9600, 4, Parity::None, StopBits::One}));
    const LineSettings s{38400, 7, Parity::Odd, StopBits::Two};
    EXPECT_TRUE(port->Configure(s));
    EXPECT_EQ(port->Settings(), s);
}

TEST(SimTransport, DevicesSideBySideShareNothing) {
    VirtualClock clock;  // two PC ports of one test share a clock
    VirtualDevice a(std::make_unique<FramePeer>(), &clock);
    // Device b's peer runs at 19200, so port B is configured to match before the ping is sent.
    VirtualDevice b(std::make_unique<FramePeer>(LineSettings{19200}), &clock);
    ASSERT_NE(a.PortName(), b.PortName());
    auto portA = OpenOk(a);
    auto portB = OpenOk(b);
    ASSERT_TRUE(portB->Configure({19200}));
    const uint8_t ping = 0x80;
    ASSERT_TRUE(portA->Write(&ping, 1));
    ASSERT_TRUE(portB->Write(&ping, 1));
    EXPECT_EQ(portA->WaitForInput(1, 100), 1u);
    EXPECT_EQ(portB->WaitForInput(1, 100), 1u);
    EXPECT_EQ(ReadAll(*portA), std::vector<uint8_t>{0x90});
    EXPECT_EQ(ReadAll(*portB), std::vector<uint8_t>{0x90});
    EXPECT_EQ(portA->Settings().baudRate, 9600u);
    // Work on b leaves a's faults at their defaults.
    EXPECT_TRUE(a.Line().Faults() == LineFaults{});
}

TEST(SimTransport, SameScenarioGivesTheSameTranscript) {
    // Each run builds its own transcript and device, so the two strings can only match if the
    // simulation is deterministic.
    auto run = [] {
        std::ostringstream text;
        Transcript transcript(text);
        VirtualDevice device(std::make_unique<FramePeer>());
        device.Line().SetTranscript(&transcript);
        auto port = OpenOk(device);
        const uint8_t ping = 0x80;
        const uint8_t status[] = {0x5A, 0x0B, 0x00, 0x00, 0x9B};
        port->Write(&ping, 1);
        port->WaitForInput(1, 300);
        port->Purge(false, true);
        for (uint8_t b : status) {
            port->Write(&b, 1);
            // Spacing the bytes 333 us apart puts gaps between characters into the transcript.
            device.Clock().SleepUs(333);
        }
        port->WaitForInput(8, 2000);
        port->SetBreak(true);
        device.Clock().SleepMs(100);
        port->SetBreak(false);
        return text.str();
    };
    const std::string first = run();
    EXPECT_EQ(first, run());
    // The final checksum byte 0x61 is logged going to the host at 9600-8N1.
    EXPECT_NE(first.find("to-host 61 9600-8N1"), std::string::npos) << first;
}

TEST(SimTransport, DroppedLineFailsUntilOpenedAgain) {
    VirtualDevice device(std::make_unique<RecordingPeer>(LineSettings{}, /*echo=*/true));
    LineFaults faults;
    // The line goes down after two crossings; the written byte's echo still reaches the host.
    faults.dropAfter = 2;
    device.Line().SetFaults(faults);
    auto port = OpenOk(device);
    const uint8_t b = 0x33;
    ASSERT_TRUE(port->Write(&b, 1));
    EXPECT_EQ(port->WaitForInput(5, 1000), 1u);  // the echo crossed, then the line went
    EXPECT_EQ(ReadAll(*port), std::vector<uint8_t>{0x33});
    uint8_t buffer[4];
    size_t count = 0;
    // Once the line is down, Read and Write fail and waiting returns nothing.
    EXPECT_FALSE(port->Read(buffer, 4, count));
    EXPECT_FALSE(port->Write(&b, 1));
    EXPECT_EQ(port->WaitForInput(1, 1000), 0u);
    // The old port is released first, because a device that is still held refuses a new Open as
    // Busy.
    port.reset();
    port = OpenOk(device);
    ASSERT_TRUE(port->Write(&b, 1));
    EXPECT_EQ(port->WaitForInput(1, 1000), 1u);  // the fault fired once
}

}  // namespace
}  // namespace kestrune::sim
