/*
 * Tests for CISMDevice against a simulated device: port settings taken from the profile, the
 * status read and family check, the search over rates, the routing switch, the maintenance rate,
 * the identity texts, config writes and the same-device check. Most tests build a SimulatedDevice
 * from a DeviceConfig, drive its CISMDevice through sim.Model(), then check two things: the frames
 * on the wire and the simulated device's own state. A sim.Mark() is taken before the step under
 * test so that Codes(mark) and Frames(mark) cover only that step's traffic.
 */
#include <gtest/gtest.h>

#include "device/CISMDevice.h"
#include "tests/device/support/SimulatedDevice.h"

namespace kestrune {
namespace {

using test::SimulatedDevice;
using Bytes = std::vector<uint8_t>;

// With an empty profile the port defaults to COM1: at 9600 baud, 8 data bits, parity 0 and stop
// bits 0, with maintenance baud code 3, and the port stays closed. With 38400 as the second field
// of CommSettings, the code becomes 5.
TEST(DeviceSettings, PortSettingsComeFromTheProfile) {
    VirtualClock clock;
    test::FakeStatusLine status;
    test::ScriptedMessageBoxes messages;
    {
        // The inner block destroys the first device before the second one is built over the same
        // clock, status line and message boxes.
        MemoryProfile empty;
        CISMDevice device({clock, empty, status, messages});
        EXPECT_EQ(device.GetPort().GetPortName(), "COM1:");
        EXPECT_EQ(device.GetPort().GetBaudRate(), 9600);
        EXPECT_EQ(device.GetPort().GetDataBits(), 8);
        EXPECT_EQ(device.GetPort().GetParity(), 0);
        EXPECT_EQ(device.GetPort().GetStopBits(), 0);
        EXPECT_EQ(device.GetMaintBaudCode(), 3);
        EXPECT_FALSE(device.GetPort().IsOpen());
    }
    MemoryProfile profile;
    profile.WriteProfileString("Settings", "CommSettings", "1 38400 8 0 0");
    profile.WriteProfileString("Settings", "Port", "COM4:");
    CISMDevice device({clock, profile, status, messages});
    EXPECT_EQ(device.GetPort().GetPortName(), "COM4:");
    EXPECT_EQ(device.GetPort().GetBaudRate(), 38400);
    EXPECT_EQ(device.GetMaintBaudCode(), 5);
    // No message box is shown for either profile.
    EXPECT_TRUE(messages.shown.empty());
}

// Each case gives the family byte the device reports, the family index expected from it, and
// whether the invalid-family text is shown.
TEST(DeviceCommands, ReadStatusTakesTheFamilyAndWarnsOfAnInvalidOne) {
    struct Case {
        int familyByte;
        int index;
        bool warned;
    };
    // Family bytes 1, 3 and 4 map to indexes 0, 2 and 3. Byte 5 gives index 0 plus the warning,
    // using family 2's defaults with the family byte overwritten.
    for (Case c : {Case{1, 0, false}, Case{3, 2, false}, Case{4, 3, false}, Case{5, 0, true}}) {
        sim::DeviceConfig config = sim::DefaultDeviceConfig(c.familyByte == 5 ? 2 : c.familyByte);
        config.family = c.familyByte;
        SimulatedDevice sim(config);
        // The index is preset to 1, which no case expects, so a read that left the index alone
        // would fail.
        sim.Model().SetFamilyIndex(1);
        ASSERT_EQ(sim.Model().ReadStatus(), 0);
        EXPECT_EQ(sim.Model().GetFamilyIndex(), c.index) << c.familyByte;
        EXPECT_EQ(sim.Model().GetStatusByte0(), sim.Device().Micro().StatusByte0());
        EXPECT_EQ(sim.status.Last(), "Connected on " + sim.PortName() + " at 9600 baud");
        if (c.warned) {
            EXPECT_EQ(sim.messages.Texts(),
                      std::vector<std::string>{CISMDevice::kInvalidFamilyText});
        } else {
            EXPECT_TRUE(sim.messages.shown.empty());
        }
    }
}

// The first exchange succeeds before the line goes silent. The recorded configures are then
// cleared, so only the search's rates remain.
TEST(DeviceCommands, ASilentDeviceIsSearchedAtEveryRateAndReportedNotDetected) {
    SimulatedDevice sim(1);
    sim::LineFaults faults;
    faults.silent = true;
    ASSERT_EQ(sim.Model().ReadStatus(), 0);  // a first exchange sets the status byte
    sim.Virtual().Line().SetFaults(faults);
    sim.Wire().configures.clear();

    EXPECT_EQ(sim.Model().ReadStatus(), 2);
    EXPECT_EQ(sim.Model().GetStatusByte0(), 0);
    EXPECT_EQ(sim.status.Last(), "ERROR-device not detected");
    std::vector<uint32_t> rates;
    for (const LineSettings& s : sim.Wire().configures)
        rates.push_back(s.baudRate);
    // The search starts at 9600, walks from 115200 down to 1200 with 9600 among them, and ends
    // back at 9600.
    EXPECT_EQ(rates, (std::vector<uint32_t>{9600, 115200, 57600, 38400, 19200, 9600, 4800, 2400,
                                            1200, 9600}));
}

// The device runs at 38400 while the port and the code are put back to 9600 and 3. ReadStatus
// finds it anyway and moves both the code and the port to 38400, and family 2 reads as index 1.
TEST(DeviceCommands, MaintBaudCodeFollowsADeviceFoundAtAnotherRate) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.maintBaud = 38400;
    SimulatedDevice sim(config);
    sim.Model().GetPort().Close();
    sim.Model().GetPort().SetBaudRate(9600);
    sim.Model().GetPort().Open(false);
    sim.Model().SetMaintBaudCode(3);
    ASSERT_EQ(sim.Model().ReadStatus(), 0);
    EXPECT_EQ(sim.Model().GetMaintBaudCode(), 5);
    EXPECT_EQ(sim.Model().GetPort().GetBaudRate(), 38400);
    EXPECT_EQ(sim.Model().GetFamilyIndex(), 1);
}

// The device starts with routing 3 and snoop off. The read leaves two frames, and the second
// writes payload 0x13 with code 0x01. The whole frame is also matched byte for byte as it went on
// the wire.
TEST(DeviceCommands, ReadingTheRoutingSwitchSwitchesSnoopOn) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(1);
    config.routing = 3;
    config.snoop = false;
    SimulatedDevice sim(config);
    ASSERT_EQ(sim.Model().ReadRoutingSwitch(), 0);
    EXPECT_EQ(sim.Model().GetRoutingSwitch(), 3);
    EXPECT_EQ(sim.Model().GetSnoop(), 1);
    const auto frames = sim.Wire().Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].code, 0x01);
    EXPECT_EQ(frames[1].payload, Bytes{0x13});
    EXPECT_TRUE(sim.Wire().Contains({0x5A, 0x01, 0x01, 0x00, 0x13, 0x91}));
    EXPECT_TRUE(sim.Device().Micro().Snoop());

    // With snoop already on nothing is written.
    const size_t mark = sim.Mark();
    ASSERT_EQ(sim.Model().ReadRoutingSwitch(), 0);
    EXPECT_EQ(sim.Wire().Codes(mark), Bytes{0x02});
}

// Asking for code 3, which is already the current code, sends nothing, since the mark is
// unchanged. Code 5 goes out as the last frame's payload. The port, the model and the device then
// all run at 38400, and the Ping after it shows the link still answers.
TEST(DeviceCommands, SetMaintBaudChangesDeviceAndPortOrSendsNothing) {
    SimulatedDevice sim(2);
    const size_t before = sim.Mark();
    EXPECT_EQ(sim.Model().SetMaintBaud(3), 0);
    EXPECT_EQ(sim.Mark(), before);

    ASSERT_EQ(sim.Model().SetMaintBaud(5), 0);
    EXPECT_EQ(sim.Wire().Frames(before).back().payload, Bytes{5});
    EXPECT_EQ(sim.Model().GetMaintBaudCode(), 5);
    EXPECT_EQ(sim.Model().GetPort().GetBaudRate(), 38400);
    EXPECT_EQ(sim.Device().MaintBaud(), 38400u);
    EXPECT_EQ(sim.Model().Ping(3), 0);
}

TEST(DeviceCommands, IdentityTextsAndTheBoardPartNumber) {
    for (int family = 1; family <= 4; ++family) {
        sim::DeviceConfig config = sim::DefaultDeviceConfig(family);
        config.product = "Product " + std::to_string(family);
        SimulatedDevice sim(config);
        ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
        // Indexed by family minus 1: family 1's product gets no suffix, and families 2 to 4 each
        // get a part number in parentheses.
        static const char* kSuffix[] = {"", " (4418302)", " (4418303)", " (4419547)"};
        EXPECT_EQ(sim.Model().GetProduct(), config.product + kSuffix[family - 1]);
        EXPECT_EQ(sim.Model().GetPartNumber(), config.partNumber);
        EXPECT_EQ(sim.Model().GetRevision(), config.revision);
        EXPECT_EQ(sim.Model().GetDevicePortType(), config.portType);
        EXPECT_EQ(sim.Model().GetBatterySleep(), config.batterySleep);
        EXPECT_EQ(sim.Model().GetBatteryWake(), config.batteryWake);
        const Bytes expected = family == 3
                                   ? Bytes{0x0B, 0x02, 0x01, 0x04, 0x05, 0x06, 0x07, 0x0E, 0x0C}
                                   : Bytes{0x0B, 0x02, 0x01, 0x04, 0x05, 0x06, 0x07, 0x0E};
        // The read codes are compared only when the config's snoop is off; family 3 reads one more
        // code, 0x0C.
        if (!config.snoop) {
            EXPECT_EQ(sim.Wire().Codes(), expected) << family;
        }
    }
}

// The device refuses code 0x05 with 0x70. ReadPartNumber then returns 2, and the part number stays
// "?", the model's text before any read.
TEST(DeviceCommands, AFailedTextReadKeepsTheOldText) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(1);
    config.refusals[0x05] = 0x70;
    SimulatedDevice sim(config);
    EXPECT_EQ(sim.Model().ReadPartNumber(), 2);
    EXPECT_EQ(sim.Model().GetPartNumber(), "?");
}

TEST(DeviceCommands, WriteDeviceConfigSendsTheFamilysSettingsThenTheRoutingSwitch) {
    SimulatedDevice sim(1);
    ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
    sim.Model().SetDevicePortType(1);
    sim.Model().SetBatterySleep(100);
    sim.Model().SetBatteryWake(120);
    sim.Model().SetRoutingSwitch(2);
    const size_t mark = sim.Mark();
    ASSERT_EQ(sim.Model().WriteDeviceConfig(), 0);
    // The family 1 write sends 0x08, then 0x0F, then 0x01 for the routing switch, and the device's
    // micro then holds each new value.
    EXPECT_EQ(sim.Wire().Codes(mark), (Bytes{0x08, 0x0F, 0x01}));
    EXPECT_EQ(sim.Device().Micro().PortType(), 1);
    EXPECT_EQ(sim.Device().Micro().BatterySleep(), 100);
    EXPECT_EQ(sim.Device().Micro().BatteryWake(), 120);
    EXPECT_EQ(sim.Device().Micro().Routing(), 2);
}

TEST(DeviceCommands, WriteDeviceConfigReportsTheIoClientsRefusalAndGoesNoFurther) {
    // Nothing that follows may run on settings the I/O client never took: not the routing
    // switch, not a pass-through at the new Modbus rate.
    for (int position : {3, 5}) {
        SCOPED_TRACE(position);
        SimulatedDevice sim(3);
        ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
        const int routing = sim.Device().Micro().Routing();
        // After this the write stops at code 0x0D, so no routing write (0x01) follows and the
        // device keeps its old routing.
        sim.Device().AttachIoClient(nullptr);  // the I/O client stops answering: 0x0D gets 0xA0
        sim.Model().SetRoutingSwitch(position);
        const size_t mark = sim.Mark();
        EXPECT_EQ(sim.Model().WriteDeviceConfig(), kResultRefusedA0);
        EXPECT_EQ(sim.Wire().Codes(mark), (Bytes{0x0F, 0x0D}));
        EXPECT_EQ(sim.Device().Micro().Routing(), routing);
        // The line is advanced to the clock's current time, so any pass-through the write had
        // started would be in effect by the check below.
        sim.Virtual().Line().AdvanceTo(sim.Clock().NowUs());
        EXPECT_FALSE(sim.Device().InPassThrough());
    }
}

// The last frame of the write is 0x09 with payload 4, 50, 1, 1, and no 0x01 routing frame is sent.
// After the line catches up, the device is in pass-through.
TEST(DeviceCommands, RoutingPositionFiveStartsPassThroughToTheRadio) {
    SimulatedDevice sim(3);
    ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
    sim.Model().SetModbusBaudCode(4);
    sim.Model().SetRoutingSwitch(5);
    const size_t mark = sim.Mark();
    ASSERT_EQ(sim.Model().WriteDeviceConfig(), 0);
    const auto frames = sim.Wire().Frames(mark);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().code, 0x09);
    EXPECT_EQ(frames.back().payload, (Bytes{4, 50, 1, 1}));
    for (const auto& f : frames)
        EXPECT_NE(f.code, 0x01);
    sim.Virtual().Line().AdvanceTo(sim.Clock().NowUs());
    EXPECT_TRUE(sim.Device().InPassThrough());
}

// VerifySameDevice(true) returns 0 and keeps the edited battery sleep of 99.
// VerifySameDevice(false) returns 3, yet the 99 is still there afterwards.
TEST(DeviceCommands, VerifySameDeviceKeepsEditsOrRestoresTheRecord) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
    config.snoop = true;
    SimulatedDevice first(config);
    CISMDevice& model = first.Model();
    ASSERT_EQ(model.ReadDeviceInfo(), 0);

    model.SetBatterySleep(99);
    EXPECT_EQ(model.VerifySameDevice(true), 0);
    EXPECT_EQ(model.GetBatterySleep(), 99);
    EXPECT_EQ(model.VerifySameDevice(false), 3);
    EXPECT_EQ(model.GetBatterySleep(), 99);

    // Another device of the same family with another part number on the same port.
    sim::DeviceConfig other = config;
    other.partNumber = "9999999";
    other.batterySleep = 90;
    test::SimulatedDeviceOptions options;
    options.openPort = false;
    // The second simulation runs on the first one's clock, and its own port is left closed so that
    // the model's port can be moved onto it.
    options.sharedClock = &first.Clock();
    SimulatedDevice second(other, options);
    model.GetPort().Close();
    model.GetPort().SetPortName(second.PortName());
    ASSERT_EQ(model.GetPort().Open(false), 0);
    // The slot is copied before the check, so the part number and product can be compared after
    // VerifySameDevice returns 3. The battery sleep stays 99, not the other device's 90.
    const SFamilySlot before = model.Slot();
    EXPECT_EQ(model.VerifySameDevice(true), 3);
    EXPECT_EQ(model.GetPartNumber(), before.partNumber);
    EXPECT_EQ(model.GetBatterySleep(), 99);
    EXPECT_EQ(model.Slot().product, before.product);
}

}  // namespace
}  // namespace kestrune
