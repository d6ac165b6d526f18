/*
 * Tests how CISMDevice reads and writes the settings of the device's I/O coprocessor, against a
 * SimulatedDevice whose WireLog records each write, break and decoded frame. Current coprocessor
 * firmware is handled with device frames alone, with one 11-byte 0x0D record per write. Older
 * firmware is reached through a pass-through (frame 0x09). The device talks Modbus RTU or ASCII to
 * address 7 at 9600 8N1, then ends the pass-through with a break and restores the routing. Tests
 * take sim.Mark() before an action and read Frames(mark), so only that action's traffic is
 * checked.
 */
#include <gtest/gtest.h>

#include "device/CISMDevice.h"
#include "tests/device/support/SimulatedDevice.h"

namespace kestrune {
namespace {

using test::SimulatedDevice;
using Bytes = std::vector<uint8_t>;

// True when any frame decoded from position from onward has this code; used with a mark, it looks
// only at traffic after that mark.
bool SentFrame(const test::WireLog& wire, uint8_t code, size_t from = 0) {
    for (const auto& f : wire.Frames(from))
        if (f.code == code)
            return true;
    return false;
}

// Appends the Modbus RTU CRC-16 (start 0xFFFF, reflected polynomial 0xA001), low byte first, so an
// expected request matches the client's write byte for byte.
Bytes WithCrc(Bytes frame) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : frame) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
    }
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

// The write that carried exactly these bytes, or null.
const test::WireLog::Write* FindWrite(const test::WireLog& wire, const Bytes& bytes) {
    // The first write whose bytes match exactly is returned.
    for (const auto& w : wire.writes)
        if (w.bytes == bytes)
            return &w;
    return nullptr;
}

// The expected revision number 6 is the number the text "7730617-006" ends with; option A 0x01 has
// bit 0 set, so factory units read 1.
TEST(IoClient, CurrentFirmwareReportsEverythingThroughTheDevice) {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
    config.io.revisionText = "7730617-006";
    config.io.optionA = 0x01;
    config.io.optionB = 0x22;
    config.io.hostTimeout = 0x1234;
    config.io.optionC = 0x33;
    config.io.eepromWriteCount = 70000;
    SimulatedDevice sim(config);
    ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
    CISMDevice& m = sim.Model();
    EXPECT_EQ(m.GetIoLabel(), "Wireless I/O Revision:");
    EXPECT_EQ(m.GetIoRevision(), "7730617-006");
    EXPECT_EQ(m.GetIoRevisionNumber(), 6);
    EXPECT_TRUE(m.HasExtendedIo());
    EXPECT_EQ(m.GetHostTimeout(), 0x1234);
    EXPECT_EQ(m.GetFactoryUnits(), 1);
    EXPECT_EQ(m.Slot().ioOptionB, 0x22);
    EXPECT_EQ(m.Slot().ioOptionC, 0x33);
    EXPECT_EQ(m.GetEepromWriteCount(), "70000");
    EXPECT_EQ(m.GetModbusAddress(), config.io.address);
    EXPECT_FALSE(SentFrame(sim.Wire(), 0x09));  // no register traffic
    EXPECT_TRUE(sim.Wire().breaks.empty());

    // The full record goes back with the units in bit 0 of option A.
    m.SetFactoryUnits(0);
    m.SetHostTimeout(300);
    const size_t mark = sim.Mark();
    ASSERT_EQ(m.WriteIoClientSettings(), 0);
    const auto frames = sim.Wire().Frames(mark);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, 0x0D);
    ASSERT_EQ(frames[0].payload.size(), 11u);
    // Option A was 0x01; with units set to 0 its bit 0 clears, leaving 0x00 at payload index 6.
    EXPECT_EQ(frames[0].payload[6], 0x00);
    // The host timeout goes little-endian: 300 = 0x012C, so 0x2C at index 8 and 0x01 at index 9.
    EXPECT_EQ(frames[0].payload[8], 300 & 0xFF);
    EXPECT_EQ(frames[0].payload[9], 300 >> 8);
}

TEST(IoClient, BootLoaderAndFailuresAreReported) {
    {
        sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        config.io.firmware = sim::IoFirmware::BootLoader;
        SimulatedDevice sim(config);
        ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
        EXPECT_EQ(sim.Model().GetIoLabel(), "Boot Loader Revision :");
        EXPECT_EQ(sim.Model().GetIoRevision(), config.io.bootLoaderText);
        EXPECT_EQ(sim.Model().GetIoRevisionNumber(), 2);
        const size_t mark = sim.Mark();
        EXPECT_EQ(sim.Model().WriteIoClientSettings(), 0);
        EXPECT_EQ(sim.Mark(), mark);  // the boot loader takes no settings
    }
    {
        // Another coprocessor identity on microcontroller firmware below 2 does not fit.
        sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        config.revision = "1.40";
        config.io.firmware = sim::IoFirmware::BootLoader;
        config.io.bootLoaderText = "7730619-001";
        SimulatedDevice sim(config);
        // A coprocessor identity that does not fit makes ReadDeviceInfo return 8 instead of 0.
        EXPECT_EQ(sim.Model().ReadDeviceInfo(), 8);
    }
    {
        SimulatedDevice sim(3);
        // With the I/O client detached nothing answers: the status read still succeeds, but the
        // settings read returns 6, the write returns 7, and the label reports a communication
        // error.
        sim.Device().AttachIoClient(nullptr);
        ASSERT_EQ(sim.Model().ReadStatus(), 0);
        EXPECT_EQ(sim.Model().ReadIoClientSettings(), 6);
        EXPECT_EQ(sim.Model().GetIoLabel(), "PIC COMM ERROR:");
        EXPECT_EQ(sim.Model().GetIoRevision(), "no response");
        EXPECT_EQ(sim.Model().WriteIoClientSettings(), 7);
    }
}

// One older-firmware scenario: the revision text the coprocessor reports, its Modbus mode (1 sends
// RTU requests with a CRC, 0 sends ASCII), the option word preloaded in its registers, and the
// revision number and extended-I/O flag the device should derive.
struct OldFirmwareCase {
    const char* revision;
    int mode;
    uint16_t optionWord;
    int number;
    bool extended;
};

// Routing 2 is set here so the test can check that it is put back after the pass-through.
sim::DeviceConfig OldFirmwareDevice() {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
    config.routing = 2;
    config.snoop = true;
    return config;
}

// Address 7 is the first byte of every expected request and the value GetModbusAddress must
// report.
sim::CoprocConfig OldCoprocessor(const OldFirmwareCase& c) {
    sim::CoprocConfig coproc;
    coproc.firmware = sim::CoprocFirmware::Older;
    coproc.baudCode = 3;
    coproc.mode = static_cast<uint8_t>(c.mode);
    coproc.address = 7;
    coproc.revisionText = c.revision;
    return coproc;
}

TEST(IoClient, OlderFirmwareIsReadOverModbusThroughPassThrough) {
    const OldFirmwareCase cases[] = {
        {"7730617-004", 1, 0x0000, 4, false},
        {"7730617-005", 1, 0xA501, 5, true},
        {"7730617-005", 0, 0xA500, 5, true},
    };
    for (const OldFirmwareCase& c : cases) {
        SCOPED_TRACE(std::string(c.revision) + " mode " + std::to_string(c.mode));
        test::SimulatedDeviceOptions options;
        options.coprocessor = OldCoprocessor(c);
        SimulatedDevice sim(OldFirmwareDevice(), options);
        sim.Coprocessor()->Registers().SetOptionWord(c.optionWord);
        CISMDevice& m = sim.Model();
        ASSERT_EQ(m.ReadDeviceInfo(), 0);
        // The revision is expected with a space after the dash, for example "7730617- 005".
        EXPECT_EQ(m.GetIoRevision(), "7730617- 00" + std::to_string(c.number));
        EXPECT_EQ(m.GetIoRevisionNumber(), c.number);
        EXPECT_EQ(m.HasExtendedIo(), c.extended);
        EXPECT_EQ(m.GetModbusMode(), c.mode);
        EXPECT_EQ(m.GetModbusAddress(), 7);
        if (c.extended) {
            // Option A is the option word's high byte and option B its low byte: 0xA501 gives 0xA5
            // and 0x01, and factory units come from bit 0, here 1.
            EXPECT_EQ(m.Slot().ioOptionA, c.optionWord >> 8);
            EXPECT_EQ(m.Slot().ioOptionB, c.optionWord & 0xFF);
            EXPECT_EQ(m.GetFactoryUnits(), c.optionWord & 1);
        }

        // The first request of the register client, at 9600 8N1.
        const Bytes request = c.mode == 1 ? WithCrc({0x07, 0x04, 0x00, 0x01, 0x00, 0x01})
                                          : Bytes{':', '0', '7', '0', '3', '0', '0',  '0', '1',
                                                  '0', '0', '0', '1', 'F', '4', '\r', '\n'};
        // The ASCII request uses function 3 with LRC F4, the two's complement of the byte sum
        // 07+03+00+01+00+01 = 0x0C.
        const test::WireLog::Write* first = FindWrite(sim.Wire(), request);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->settings, (LineSettings{9600, 8, Parity::None, StopBits::One}));
        // The read of register 0x0090 is checked in RTU mode only; there it must appear exactly
        // when the firmware counts as extended.
        const bool readOptions =
            c.mode == 1 && FindWrite(sim.Wire(), WithCrc({0x07, 0x04, 0x00, 0x90, 0x00, 0x01}));
        EXPECT_EQ(readOptions, c.mode == 1 && c.extended);

        // Pass-through to the device side, ended by a break, and the routing put back.
        const auto frames = sim.Wire().Frames();
        bool passThrough = false;
        // Only the last 0x09 frame decides, so a later pass-through with other parameters fails
        // the check.
        for (const auto& f : frames)
            if (f.code == 0x09)
                passThrough = f.payload == Bytes{3, 50, 1, 0};
        EXPECT_TRUE(passThrough);
        // The break log holds line states: 1 then 0 is one break raised and released.
        EXPECT_EQ(sim.Wire().breaks, (std::vector<int>{1, 0}));
        EXPECT_EQ(frames.back().code, 0x01);
        EXPECT_EQ(frames.back().payload, Bytes{0x12});
        EXPECT_EQ(sim.Device().Micro().Routing(), 2);
        EXPECT_FALSE(sim.Device().InPassThrough());
        EXPECT_EQ(m.GetPort().GetBaudRate(), 9600);
        EXPECT_TRUE(m.GetPort().IsOpen());
    }
}

TEST(IoClient, OlderFirmwareIsSetToEightNoneOneFirst) {
    OldFirmwareCase c{"7730617-004", 1, 0, 4, false};
    test::SimulatedDeviceOptions options;
    options.coprocessor = OldCoprocessor(c);
    options.coprocessor->parity = 1;
    SimulatedDevice sim(OldFirmwareDevice(), options);
    sim.Coprocessor()->Registers().SetOptionWord(c.optionWord);
    ASSERT_EQ(sim.Model().ReadDeviceInfo(), 0);
    // The coprocessor starts with parity 1. The last 0x0D frame must carry the same six bytes the
    // revision-five write sends. Afterwards both the model and the coprocessor report parity 0.
    bool forced = false;
    for (const auto& f : sim.Wire().Frames())
        if (f.code == 0x0D)
            forced = f.payload == Bytes{3, 1, 0, 1, 0, 7};
    EXPECT_TRUE(forced);
    EXPECT_EQ(sim.Model().GetModbusParity(), 0);
    EXPECT_EQ(sim.Coprocessor()->Config().parity, 0);
}

TEST(IoClient, ASilentCoprocessorFailsTheReadButStillEndsPassThrough) {
    OldFirmwareCase c{"7730617-005", 1, 0, 5, true};
    test::SimulatedDeviceOptions options;
    options.coprocessor = OldCoprocessor(c);
    SimulatedDevice sim(OldFirmwareDevice(), options);
    sim.Coprocessor()->Registers().SetOptionWord(c.optionWord);
    // Dropping the write that begins 0x07 0x04 keeps the register request from reaching the
    // coprocessor, so the read fails with 2.
    sim.Wire().SwallowWrite({0x07, 0x04});
    ASSERT_EQ(sim.Model().ReadDeviceInfo(), 2);
    EXPECT_EQ(sim.Wire().breaks, (std::vector<int>{1, 0}));
    // Advancing the line delivers the queued break before the pass-through state is checked; the
    // ping then shows the link answers again.
    sim.Virtual().Line().AdvanceTo(sim.Clock().NowUs());
    EXPECT_FALSE(sim.Device().InPassThrough());
    EXPECT_EQ(sim.Model().Ping(3), 0);
}

TEST(IoClient, RevisionFiveWritesTheUnitsIntoTheOptionWord) {
    OldFirmwareCase c{"7730617-005", 1, 0xA5F0, 5, true};
    test::SimulatedDeviceOptions options;
    options.coprocessor = OldCoprocessor(c);
    SimulatedDevice sim(OldFirmwareDevice(), options);
    sim.Coprocessor()->Registers().SetOptionWord(c.optionWord);
    CISMDevice& m = sim.Model();
    ASSERT_EQ(m.ReadDeviceInfo(), 0);
    ASSERT_EQ(m.GetFactoryUnits(), 0);
    // Units go into bit 0 of the option word: 0xA5F0 becomes 0xA5F1, split back into option A 0xA5
    // and option B 0xF1.
    m.SetFactoryUnits(1);
    const size_t mark = sim.Mark();
    ASSERT_EQ(m.WriteIoClientSettings(), 0);
    // The first frame after the mark is the 8N1 setting frame, sent before the option word is
    // written.
    EXPECT_EQ(sim.Wire().Frames(mark).front().payload, (Bytes{3, 1, 0, 1, 0, 7}));
    EXPECT_EQ(sim.Coprocessor()->Registers().OptionWord(), 0xA5F1);
    EXPECT_EQ(m.Slot().ioOptionB, 0xF1);
    EXPECT_EQ(m.Slot().ioOptionA, 0xA5);
}

TEST(IoClient, WriteIoClientOptionReadsThenWritesOptionC) {
    SimulatedDevice sim(3);
    // The write reads the current record first, then sends it whole as an 11-byte 0x0D frame with
    // option C at index 10.
    ASSERT_EQ(sim.Model().WriteIoClientOption(0x5A), 0);
    const auto frames = sim.Wire().Frames();
    ASSERT_EQ(frames.back().code, 0x0D);
    EXPECT_EQ(frames.back().payload.at(10), 0x5A);
    EXPECT_EQ(sim.Model().Slot().ioOptionC, 0x5A);
}

}  // namespace
}  // namespace kestrune
