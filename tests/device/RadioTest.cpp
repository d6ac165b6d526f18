/*
 * Drives the device model's radio EEPROM operations against a simulated device and checks both the
 * model's cached image and what the simulated radio holds. The access tests read, edit, write and
 * compare the image, and show that refused parity or baud bytes put no frame on the wire. The
 * command-mode tests run a host search through SearchInRangeHosts. They then lose one request or
 * answer at each step of EnterRadioCommandMode and check that the image, routing, snoop and
 * maintenance baud rate are put back each time.
 */
#include <gtest/gtest.h>

#include "device/CISMDevice.h"
#include "netview/HostSearch.h"
#include "tests/device/support/SimulatedDevice.h"

namespace kestrune {
namespace {

using test::SimulatedDevice;
using Bytes = std::vector<uint8_t>;

// ReadStatus comes first. The image is then read into the model's cache, written back edited and
// compared, and CompareRadioImage returns 0 while cache and radio agree.
TEST(RadioAccess, ReadWriteAndCompareTheImage) {
    SimulatedDevice sim(2);
    CISMDevice& m = sim.Model();
    ASSERT_EQ(m.ReadStatus(), 0);
    EXPECT_FALSE(m.IsRadioImageRead());
    ASSERT_EQ(m.ReadRadioImage(), 0);
    EXPECT_TRUE(m.IsRadioImageRead());
    EXPECT_EQ(m.RadioImageBytes(), sim.RadioEeprom());

    RadioBytes edited = m.RadioImageBytes();
    // One changed byte is enough to show the write went through. Offset 118 is the byte the
    // command-mode tests expect to hold the network id.
    edited[118] = 0x42;
    m.SetRadioImage(edited);
    ASSERT_EQ(m.WriteRadioImage(), 0);
    EXPECT_EQ(sim.RadioEeprom(), edited);
    EXPECT_EQ(m.CompareRadioImage(), 0);

    // A cache that differs from the radio stays as it was.
    RadioBytes other = edited;
    other[118] = 0x43;
    m.SetRadioImage(other);
    // With only offset 118 differing, the comparison returns 4, and the next check shows the
    // comparison does not reload the cache from the radio.
    EXPECT_EQ(m.CompareRadioImage(), 4);
    EXPECT_EQ(m.RadioImageBytes(), other);
}

TEST(RadioAccess, ARadioWithInvalidDataIsComparedAllTheSame) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.radioBytes = {{0x7F, 0xFF}};  // RS-485 DE off: not valid on family 2
    SimulatedDevice sim(config);
    CISMDevice& m = sim.Model();
    ASSERT_EQ(m.ReadStatus(), 0);
    // ReadRadioImage reports the invalid data with 1 but still fills the cache, which the lines
    // below edit.
    ASSERT_EQ(m.ReadRadioImage(), 1);
    // An identical cache is still reported as 1 while the radio data is invalid; only a real
    // difference changes the result to 4.
    EXPECT_EQ(m.CompareRadioImage(), 1);
    RadioBytes other = m.RadioImageBytes();
    other[0x80] ^= 0x01;  // another radio's MAC address
    m.SetRadioImage(other);
    EXPECT_EQ(m.CompareRadioImage(), 4);
    EXPECT_EQ(m.RadioImageBytes(), other);
}

TEST(RadioAccess, AnInvalidImageIsNotWritten) {
    SimulatedDevice sim(3);
    CISMDevice& m = sim.Model();
    ASSERT_EQ(m.ReadDeviceInfo(), 0);
    ASSERT_EQ(m.ReadRadioImage(), 0);
    // 8 data bits, even parity, one stop bit needs offset 111 = 0xE3.
    m.SetModbusDataBits(1);
    m.SetModbusParity(1);
    m.SetModbusStopBits(0);
    RadioBytes image = m.RadioImageBytes();
    image[111] = 0xFF;
    m.SetRadioImage(image);
    const size_t mark = sim.Mark();
    EXPECT_EQ(m.WriteRadioImage(), 1);
    EXPECT_EQ(m.WriteRadioParityMode(), 0);  // 0xFF itself is a parity byte the radio takes
    image[111] = 0x12;
    image[66] = 0x13;
    m.SetRadioImage(image);
    // Here neither 0x12 at 111 nor 0x13 at 66 is accepted, and both single-byte writes return 1.
    EXPECT_EQ(m.WriteRadioParityMode(), 1);
    EXPECT_EQ(m.WriteRadioBaudRate(), 1);
    EXPECT_EQ(sim.Wire().Codes(mark), Bytes{0x00});  // only the parity byte of 0xFF went out
}

TEST(RadioAccess, ParityAndBaudBytesAreWrittenAlone) {
    SimulatedDevice sim(3);
    CISMDevice& m = sim.Model();
    ASSERT_EQ(m.ReadRadioImage(), 0);
    RadioBytes image = m.RadioImageBytes();
    image[111] = 0xE3;
    image[66] = 0xF4;
    m.SetRadioImage(image);
    const size_t mark = sim.Mark();
    ASSERT_EQ(m.WriteRadioParityMode(), 0);
    ASSERT_EQ(m.WriteRadioBaudRate(), 0);
    const auto frames = sim.Wire().Frames(mark);
    ASSERT_GE(frames.size(), 2u);
    // Each single-byte write carries the offset in hex (0x6F is 111, 0x42 is 66), then 0x01 and
    // the new byte. frames.back() is used because other frames may lie between the two.
    EXPECT_EQ(frames[0].payload, (Bytes{0xC1, 0x6F, 0x01, 0xE3}));
    EXPECT_EQ(frames.back().payload, (Bytes{0xC1, 0x42, 0x01, 0xF4}));
    EXPECT_EQ(sim.RadioEeprom()[111], 0xE3);
    EXPECT_EQ(sim.RadioEeprom()[66], 0xF4);
    EXPECT_EQ(m.GetPort().GetResponseTimeout(), 2000u);
}

sim::DeviceConfig CommandModeDevice() {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.maintBaud = 19200;
    config.routing = 2;
    config.snoop = true;
    config.hosts = {{5, 7, 100}, {5, 9, 250}, {6, 8, 10}};
    return config;
}

class Collector : public ChannelSearchObserver {
public:
    void OnTestingChannel(int channel) override { tested.push_back(channel); }
    void OnHostInRange(int channel, int strength) override {
        lines.push_back(FormatHostInRange(channel, strength));
    }
    std::vector<int> tested;
    std::vector<std::string> lines;
};

TEST(RadioCommandMode, SearchFindsTheNetworksHostsAndPutsEverythingBack) {
    SimulatedDevice sim(CommandModeDevice());
    CISMDevice& m = sim.Model();
    ASSERT_EQ(m.ReadDeviceInfo(), 0);
    ASSERT_EQ(m.ReadRadioImage(), 0);
    const RadioBytes original = sim.RadioEeprom();

    Collector collector;
    std::atomic<bool> run{true};
    // The search covers network 5 over channels 6 to 10. Every channel is tested, but only the
    // hosts of network 5, on channels 7 and 9, are reported; the host on network 6 is not.
    const HostSearchOutcome outcome = SearchInRangeHosts(m, 5, {6, 10, 1000}, run, collector);
    EXPECT_EQ(outcome.enterResult, 0);
    EXPECT_EQ(outcome.endCode, kSearchFinished);
    EXPECT_EQ(outcome.exitResult, 0);
    EXPECT_EQ(collector.tested, (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_EQ(collector.lines,
              (std::vector<std::string>{"Channel= 7:   last valid signal strength=xx",
                                        "Channel= 9:   last valid signal strength="}));
    EXPECT_TRUE(sim.messages.shown.empty());

    // The radio was set up for command mode with the network id and 9600 baud ...
    bool sawSetup = false;
    // The setup write is a code 0x00 frame with a 131-byte payload whose second byte is 0x00.
    // Image offsets start 3 bytes into the payload, so 0xE8 at offset 66 is the radio byte for
    // code 3, 9600 baud, in the BaudCodes table.
    for (const auto& f : sim.Wire().Frames())
        if (f.code == 0x00 && f.payload.size() == 131 && f.payload[1] == 0x00)
            sawSetup = sawSetup || (f.payload[3 + 118] == 5 && f.payload[3 + 88] == 0xFF &&
                                    f.payload[3 + 66] == 0xE8);
    EXPECT_TRUE(sawSetup);
    // ... and left as it was.
    EXPECT_EQ(sim.RadioEeprom(), original);
    EXPECT_EQ(m.RadioImageBytes(), original);
    EXPECT_EQ(sim.Device().Micro().Routing(), 2);
    EXPECT_TRUE(sim.Device().Micro().Snoop());
    EXPECT_EQ(sim.Device().MaintBaud(), 19200u);
    // Code 4 is 19200 in the baud table, so model, device and port are all back at the original
    // maintenance rate.
    EXPECT_EQ(m.GetMaintBaudCode(), 4);
    EXPECT_EQ(m.GetPort().GetBaudRate(), 19200);
}

TEST(RadioCommandMode, ANetworkIdAbove255LeavesTheRadiosOwn) {
    SimulatedDevice sim(CommandModeDevice());
    CISMDevice& m = sim.Model();
    ASSERT_EQ(m.ReadRadioImage(), 0);
    const uint8_t own = m.RadioImageBytes()[118];
    // A network id of 300 does not fit the one-byte offset 118. Entering command mode still
    // succeeds, but the radio's own id stays in both the cache and the EEPROM.
    ASSERT_EQ(m.EnterRadioCommandMode(300), 0);
    EXPECT_EQ(m.RadioImageBytes()[118], own);
    EXPECT_EQ(sim.RadioEeprom()[118], own);
    // Moving the simulated line up to the current virtual time lets the device process everything
    // already written before its state is checked.
    sim.Virtual().Line().AdvanceTo(sim.Clock().NowUs());
    EXPECT_TRUE(sim.Device().GetRadio().InCommandMode());
    uint8_t status = 0xAA;
    EXPECT_EQ(m.RadioStatusRequest(status), 0);
    EXPECT_EQ(m.ExitRadioCommandMode(), 0);
}

TEST(RadioCommandMode, AFailureAtEachStepLeavesImageRoutingAndRateAsTheyWere) {
    struct Case {
        const char* step;
        uint8_t code;    // the request frame that gets lost ...
        int occurrence;  // ... counted from the start of EnterRadioCommandMode
        bool swallowEnter;
        std::vector<std::string> messages;
        bool answerLost = false;  // the request arrives; only its answer is lost
    };
    const Case cases[] = {
        {"reading the device", 0x0B, 1, false, {"Error reading the Kestrune Device"}},
        {"reading the radio", 0x00, 1, false, {"Error reading the radio"}},
        {"setting the routing", 0x01, 1, false, {"Error changing routing switch and snoop state"}},
        {"writing mode 2", 0x00, 3, false, {}},
        {"writing the network", 0x00, 5, false, {}},
        {"setting the rate",
         0x0A,
         1,
         false,
         {"Error setting maintenance port baud rate to match radio"}},
        {"starting pass-through", 0x09, 1, false, {}},
        {"entering command mode", 0, 0, true, {}},
        // The device switched to 9600 but its answer was lost: it is found at either rate.
        {"answer to the rate step lost",
         0x0A,
         1,
         false,
         {"Error setting maintenance port baud rate to match radio"},
         true},
        // Pass-through began but its answer was lost: the break ends it before the restore.
        {"answer to the pass-through lost", 0x09, 1, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        SimulatedDevice sim(CommandModeDevice());
        CISMDevice& m = sim.Model();
        ASSERT_EQ(m.ReadDeviceInfo(), 0);
        ASSERT_EQ(m.ReadRadioImage(), 0);
        const RadioBytes image = m.RadioImageBytes();
        const int routing = m.GetRoutingSwitch();
        const int snoop = m.GetSnoop();
        if (c.swallowEnter)
            sim.Wire().SwallowWrite({0x41, 0x54, 0x2B});
        else if (c.answerLost)
            sim.Wire().LoseAnswerTo(c.code, c.occurrence);
        else if (MSP_Protocol::RepeatsWithoutAnswer(c.code)) {
            // A request without an answer goes once more: both tries are lost (a second
            // spoil of the same occurrence takes the next frame of that code).
            sim.Wire().SpoilFrame(c.code, c.occurrence);
            // Both entries count down on the same frames, but TrackFrame stops at the first one
            // that reaches zero. The second is left at one and spoils the next frame of that code.
            sim.Wire().SpoilFrame(c.code, c.occurrence);
        } else {
            sim.Wire().SpoilFrame(c.code, c.occurrence);
        }

        EXPECT_NE(m.EnterRadioCommandMode(5), 0);
        EXPECT_EQ(sim.messages.Texts(), c.messages);
        EXPECT_EQ(m.RadioImageBytes(), image);
        EXPECT_EQ(sim.RadioEeprom(), image);
        EXPECT_EQ(m.GetRoutingSwitch(), routing);
        EXPECT_EQ(m.GetSnoop(), snoop);
        EXPECT_EQ(sim.Device().Micro().Routing(), routing);
        EXPECT_EQ(sim.Device().Micro().Snoop(), snoop == 1);
        EXPECT_EQ(m.GetMaintBaudCode(), 4);
        EXPECT_EQ(m.GetPort().GetBaudRate(), 19200);
        // Once the line has caught up with the virtual clock, the device must be back at 19200 and
        // out of pass-through, and Ping(3) shows the model can still reach it.
        sim.Virtual().Line().AdvanceTo(sim.Clock().NowUs());
        EXPECT_EQ(sim.Device().MaintBaud(), 19200u);
        EXPECT_FALSE(sim.Device().InPassThrough());
        EXPECT_EQ(m.Ping(3), 0);
    }
}

}  // namespace
}  // namespace kestrune
