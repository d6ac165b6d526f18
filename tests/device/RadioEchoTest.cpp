/*
 * Tests the device model's exchanges in the radio's command mode byte for byte, with no real line.
 * ScriptedDevice opens the model's port onto a ScriptedTransport driven by a virtual clock. Each
 * test then either queues incoming bytes or scripts a reply to an exact written sequence, calls a
 * radio method, and checks its result, what it read and, at the end, every byte it wrote.
 */
#include <gtest/gtest.h>

#include <memory>

#include "device/CISMDevice.h"
#include "tests/device/support/FakeUserInterface.h"
#include "tests/support/ScriptedTransport.h"

namespace kestrune {
namespace {

using test::ScriptedTransport;

// The device model on a scripted line, for exact bytes in the radio's command mode.
struct ScriptedDevice {
    VirtualClock clock;
    std::shared_ptr<ScriptedTransport> line = std::make_shared<ScriptedTransport>(clock);
    MemoryProfile profile;
    test::FakeStatusLine status;
    test::ScriptedMessageBoxes messages;
    // The open callback ignores the port name and returns a handle to the same shared scripted
    // line, so bytes queued on line are what the port reads.
    CISMDevice device{{clock, profile, status, messages, [this](const std::string&) {
                           OpenOutcome outcome;
                           outcome.transport = ScriptedTransport::Handle(line);
                           return outcome;
                       }}};
    // Opening in the constructor lets each test exchange bytes at once without a connection
    // search.
    ScriptedDevice() { device.GetPort().Open(false); }
};

TEST(RadioEcho, WaitsForTheEchoAndDiscardsWhatComesBeforeIt) {
    ScriptedDevice d;
    // The 0x11 and 0x22 ahead of the 0xCC are dropped, so the four bytes taken start at the echo:
    // 0xCC 0x01 0x02 0x03.
    d.line->QueueIn(1000, {0x11, 0x22, 0xCC, 0x01, 0x02, 0x03, 0x04});
    uint8_t echo[4] = {};
    ASSERT_EQ(d.device.ReadRadioEcho(echo, 4), 0);
    EXPECT_EQ(echo[0], 0xCC);
    EXPECT_EQ(echo[3], 0x03);

    // No 0xCC arrives here, so the wait for the echo fails and the read returns 2 instead of 0.
    d.line->QueueIn(1000, {0x11, 0x22, 0x33});
    EXPECT_EQ(d.device.ReadRadioEcho(echo, 2), 2);
}

TEST(RadioEcho, RadioCommandsSendTheirBytesAndTakeTheirResultByte) {
    ScriptedDevice d;
    // Each reply is sent only after its exact bytes are written; the status request's reply ends
    // in 0x01, which becomes status 1, and the RSSI reply's 0x64 becomes the strength.
    d.line->WhenWritten({0xCC, 0x00, 0x00}, {0xCC, 0x00, 0x01});
    d.line->WhenWritten({0xCC, 0x02, 0x07}, {0xCC, 0x07});
    d.line->WhenWritten({0xCC, 0x22}, {0xCC, 0x64});
    uint8_t status = 0, strength = 0;
    EXPECT_EQ(d.device.RadioStatusRequest(status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(d.device.RadioChangeChannel(7, true), 0);
    EXPECT_EQ(d.device.RadioReadRssi(strength), 0);
    EXPECT_EQ(strength, 0x64);
    EXPECT_EQ(d.device.RadioBeginScan(), 2);  // nobody answers 0xCC 0x03 0x01
    // The scan's bytes appear in the log even though it got no answer, so a failed command still
    // records what it sent.
    EXPECT_EQ(d.line->WrittenBytes(), (ScriptedTransport::Bytes{0xCC, 0x00, 0x00, 0xCC, 0x02, 0x07,
                                                                0xCC, 0x22, 0xCC, 0x03, 0x01}));
}

}  // namespace
}  // namespace kestrune
