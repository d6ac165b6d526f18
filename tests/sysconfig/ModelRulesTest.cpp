#include <gtest/gtest.h>

#include "device/DeviceRecord.h"
#include "sysconfig/RoutingPictures.h"
#include "sysconfig/SystemConfigModel.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune {
namespace {

using test::ScriptedMessageBoxes;

DeviceRecord RecordOf(int familyIndex) {
    DeviceRecord record(RadioKey{});
    record.SetFamilyIndex(familyIndex);
    return record;
}

TEST(SystemConfigModel, ModbusCharacterKeepsToTheSupportedFormats) {
    DeviceRecord record = RecordOf(2);
    record.Slot().ioRevisionNumber = 6;
    SystemConfigModel page(2);
    page.ShowValues(record);
    ScriptedMessageBoxes messages;

    // ASCII, 7 data bits, even parity; then FSRTU: 8 data bits, no parity, both lists grey.
    page.ChooseMode(0);
    page.ChooseDataBits(0);
    EXPECT_EQ(page.parity, 1);  // "None" is no 7-bit choice: Even
    EXPECT_TRUE(page.ParityEnabled());
    page.ChooseMode(1);
    EXPECT_EQ(page.dataBits, 1);
    EXPECT_EQ(page.parity, 0);
    EXPECT_FALSE(page.DataBitsEnabled());
    EXPECT_FALSE(page.ParityEnabled());

    // Back in ASCII with 7 bits and Odd chosen, "None" is refused and Odd comes back.
    page.ChooseMode(0);
    page.ChooseDataBits(0);
    page.OpenParityList();
    page.ChooseParity(2, messages);
    EXPECT_EQ(page.parity, 2);
    page.OpenParityList();
    page.ChooseParity(0, messages);
    EXPECT_EQ(page.parity, 2);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{SystemConfigModel::kSevenBitNoParityText});
    // With "None" open before, the refusal goes to Even.
    page.parity = 0;
    page.OpenParityList();
    page.ChooseParity(0, messages);
    EXPECT_EQ(page.parity, 1);
    EXPECT_EQ(page.parityBeforeDrop, 1);

    // 8 bits refuse any parity; 2 stop bits are refused always.
    messages.shown.clear();
    page.ChooseDataBits(1);
    page.stopBits = 1;
    page.ChooseParity(1, messages);
    EXPECT_EQ(page.parity, 0);
    EXPECT_EQ(page.stopBits, 0);
    page.ChooseStopBits(1, messages);
    EXPECT_EQ(page.stopBits, 0);
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{SystemConfigModel::kEightBitParityText,
                                                          SystemConfigModel::kTwoStopBitsText}));
}

TEST(SystemConfigModel, FirmwareBeforeRevision6OffersOnly8N1) {
    for (int revision : {4, 5, 6}) {
        SCOPED_TRACE(revision);
        DeviceRecord record = RecordOf(2);
        record.Slot().ioRevisionNumber = revision;
        record.SetModbusStopBits(0);
        SystemConfigModel page(2);
        page.ShowValues(record);
        page.ChooseMode(0);  // ASCII: the lists would offer 7 data bits
        EXPECT_EQ(page.DataBitsEnabled(), revision >= 6);
        EXPECT_FALSE(page.Validate(record, nullptr));
        // 7 data bits, even parity (as a file may bring it): refused on the old firmware.
        page.dataBits = 0;
        page.parity = 1;
        EXPECT_EQ(page.Problems(record).size(), revision >= 6 ? 0u : 1u);
    }
    // The coprocessor's boot loader takes no settings at all: nothing to refuse. It is told by
    // the form of its answer: a firmware whose revision text begins as the boot loader's does
    // is still firmware.
    const struct {
        bool bootLoader;
        const char* revisionText;
        bool eightNoneOneOnly;
    } answers[] = {{true, "7730618-002", false}, {false, "7730618-004", true}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.bootLoader);
        DeviceRecord record = RecordOf(2);
        record.Slot().ioBootLoader = answer.bootLoader;
        record.Slot().ioRevision = answer.revisionText;
        record.Slot().ioRevisionNumber = 4;
        SystemConfigModel page(2);
        page.ShowValues(record);
        EXPECT_EQ(page.eightNoneOneOnly, answer.eightNoneOneOnly);
        EXPECT_EQ(page.ioBootLoader, answer.bootLoader);
    }
}

TEST(SystemConfigModel, TypedVoltsTakeEffectOrNameTheEntry) {
    const std::pair<const char*, int> volts[] = {
        {"10.3", 103}, {"9", 90}, {" 9.5", 95}, {"17.", 170}, {".5", 5},   {"255.0", 2550},
        {"", -1},      {".", -1}, {"1.25", -1}, {"1..2", -1}, {"1 2", -1}, {"1234", -1},
    };
    for (const auto& [text, tenths] : volts) {
        int parsed = -1;
        EXPECT_EQ(SystemConfigModel::ParseVolts(text, parsed), tenths >= 0) << text;
        if (tenths >= 0) {
            EXPECT_EQ(parsed, tenths) << text;
        }
    }

    DeviceRecord record = RecordOf(1);
    SystemConfigModel page(1);
    page.ShowValues(record);  // 10.5 V and 10.9 V
    page.TypeSleep("10.3");
    page.TypeWake("10.");
    EXPECT_EQ(page.sleepTenths, 103);
    EXPECT_EQ(page.wakeTenths, 100);
    EXPECT_EQ(page.WakeText(), "10.");  // as typed, not "10.0" under the caret
    page.TypeWake("10.7");
    EXPECT_TRUE(page.Problems(record).empty());

    page.TypeSleep("1.2.");
    EXPECT_TRUE(page.SleepInvalid());
    EXPECT_EQ(page.sleepTenths, 103);  // the last good value stays
    EXPECT_EQ(page.Problems(record),
              std::vector<std::string>{"Battery Sleep \"1.2.\" is not a voltage: type volts with "
                                       "at most one decimal, such as 10.5"});
    page.StepSleep(-1);  // an arrow shows the value again
    EXPECT_FALSE(page.SleepInvalid());
    EXPECT_EQ(page.SleepText(), "10.2");
    page.TypeSleep("11");  // above wake
    EXPECT_EQ(page.Problems(record).size(), 1u);
}

TEST(SystemConfigModel, StepsStayWithinTheirLimits) {
    DeviceRecord record = RecordOf(1);
    SystemConfigModel page(1);
    page.ShowValues(record);  // 10.5 V and 10.9 V
    for (int i = 0; i < 10; ++i)
        page.StepSleep(+1);
    EXPECT_EQ(page.sleepTenths, 108);  // never at or above wake
    for (int i = 0; i < 200; ++i)
        page.StepSleep(-1);
    EXPECT_EQ(page.sleepTenths, 1);  // never 0
    for (int i = 0; i < 200; ++i)
        page.StepWake(+1);
    EXPECT_EQ(page.wakeTenths, 174);  // 17.4 V at most
    for (int i = 0; i < 200; ++i)
        page.StepWake(-1);
    EXPECT_EQ(page.wakeTenths, 2);  // above sleep
    EXPECT_EQ(SystemConfigModel::VoltsText(105), "10.5");
    EXPECT_EQ(SystemConfigModel::VoltsText(2), " 0.2");

    // "Select" stops at code 5; the picture of family 2 follows.
    page.routing = 4;
    page.StepRouting(+1);
    page.StepRouting(+1);
    EXPECT_EQ(page.routing, 5);
    EXPECT_EQ(RoutingPictureNumber(1, page.routing, false), 231);
    EXPECT_EQ(RoutingPictureNumber(1, page.routing, true), 232);
    page.StepRouting(-9);
    EXPECT_EQ(page.routing, 0);
}

TEST(SystemConfigModel, ValidationAndUnwrittenEdits) {
    ScriptedMessageBoxes messages;
    {
        // Family 1: changing only snoop is an unwritten edit; routing 8 cannot be written.
        DeviceRecord record = RecordOf(0);
        record.SetRoutingSwitch(3);
        record.SetSnoop(1);
        SystemConfigModel page(0);
        page.ShowValues(record);
        EXPECT_FALSE(page.IsEdited(record));
        EXPECT_FALSE(page.Validate(record, &messages));
        page.snoop = 0;
        EXPECT_TRUE(page.IsEdited(record));
        page.routing = 8;
        EXPECT_TRUE(page.Validate(record, &messages));
        page.routing = 7;
        page.portType = 2;  // RS485 is not usable on family 1
        EXPECT_TRUE(page.Validate(record, &messages));
    }
    {
        // Family 2: sleep not below wake is invalid, and so is a threshold the device's byte
        // cannot hold; the record keeps the device's values.
        DeviceRecord record = RecordOf(1);
        SystemConfigModel page(1);
        page.ShowValues(record);
        page.sleepTenths = 110;
        page.wakeTenths = 110;
        EXPECT_TRUE(page.Validate(record, &messages));
        EXPECT_EQ(record.GetBatterySleep(), 105);
        page.wakeTenths = 256;
        EXPECT_EQ(page.Problems(record),
                  std::vector<std::string>{"Battery Wake 25.6 V is above the device's 25.5 V"});
        page.wakeTenths = 255;
        EXPECT_FALSE(page.Validate(record, &messages));
    }
    {
        // Family 3: every list and edit is checked; the boot loader is only told.
        DeviceRecord record = RecordOf(2);
        SystemConfigModel page(2);
        page.ShowValues(record);
        page.stopBits = 0;
        EXPECT_FALSE(page.Validate(record, &messages));
        page.hostTimeout.SetText("65536");
        EXPECT_TRUE(page.Validate(record, &messages));
        page.hostTimeout.SetText("65535");
        page.address.SetText("256");
        EXPECT_TRUE(page.Validate(record, &messages));
        page.address.SetText("1");
        page.parity = 3;
        EXPECT_TRUE(page.Validate(record, &messages));
        EXPECT_TRUE(SystemConfigModel::ListInvalid(page.parity, 3));
        page.parity = 0;
        EXPECT_TRUE(messages.shown.empty());
        page.ioRevision = "7730618-006";  // firmware, whatever its revision text
        EXPECT_FALSE(page.Validate(record, &messages));
        EXPECT_TRUE(messages.shown.empty());
        page.ioBootLoader = true;
        EXPECT_FALSE(page.Validate(record, &messages));
        EXPECT_EQ(messages.Texts(),
                  std::vector<std::string>{SystemConfigModel::kBootLoaderWarning});

        // The maintenance rate follows the Modbus rate when stored.
        page.modbusBaud = 4;
        page.StoreValues(record);
        EXPECT_EQ(page.maintBaud, 4);
        EXPECT_EQ(record.GetMaintBaudCode(), 4);
        EXPECT_EQ(record.GetModbusAddress(), 1);
        EXPECT_EQ(record.GetHostTimeout(), 65535);
    }
}

}  // namespace
}  // namespace kestrune
