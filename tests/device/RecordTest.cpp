/*
 * Checks the conversions between baud codes, baud rates and radio baud bytes. It also checks the
 * defaults and per-family storage of DeviceRecord, and how Modbus character bits and the radio
 * baud byte are derived from its settings.
 */
#include <gtest/gtest.h>

#include "device/BaudCodes.h"
#include "device/DeviceRecord.h"

namespace kestrune {
namespace {

TEST(BaudCodes, ConvertBothWaysAndFallBackTo9600) {
    const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    const uint8_t radioBytes[] = {0x40, 0xA0, 0xD0, 0xE8, 0xF4, 0xFA, 0xFC, 0xFE};
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(BaudCodeToRate(code), rates[code]);
        EXPECT_EQ(BaudRateToCode(rates[code]), code);
        EXPECT_EQ(RadioBaudByteToCode(radioBytes[code]), code);
        EXPECT_EQ(BaudCodeToRadioByte(code), radioBytes[code]);
    }
    // Codes outside 0 to 7 give 9600, and a rate missing from the table, such as 14400, maps to
    // code 3, the 9600 entry. An unknown radio byte gives -1, and code 8 gives radio byte 0.
    EXPECT_EQ(BaudCodeToRate(9), 9600);
    EXPECT_EQ(BaudCodeToRate(-1), 9600);
    EXPECT_EQ(BaudRateToCode(14400), 3);
    EXPECT_EQ(RadioBaudByteToCode(0xE9), -1);
    EXPECT_EQ(BaudCodeToRadioByte(8), 0);
}

TEST(DeviceRecord, StartsWithTheFamilyDefaults) {
    DeviceRecord record(RadioKey{});
    EXPECT_EQ(record.GetFamilyIndex(), 0);
    EXPECT_EQ(record.GetDevicePortType(), 0);
    EXPECT_EQ(record.GetProduct(), "?");
    EXPECT_EQ(record.GetBatterySleep(), 105);
    EXPECT_EQ(record.GetBatteryWake(), 109);
    EXPECT_EQ(record.GetModbusAddress(), 192);
    EXPECT_EQ(record.GetEepromWriteCount(), "0");
    EXPECT_FALSE(record.IsLaterFamily());
    ASSERT_TRUE(record.SetFamilyIndex(3));
    EXPECT_EQ(record.GetDevicePortType(), 2);
    EXPECT_TRUE(record.IsLaterFamily());
    // Only family indexes 0 to 3 are accepted here, and a rejected index leaves the current one,
    // 3, in place.
    EXPECT_FALSE(record.SetFamilyIndex(4));
    EXPECT_FALSE(record.SetFamilyIndex(-1));
    EXPECT_EQ(record.GetFamilyIndex(), 3);
}

TEST(DeviceRecord, EachFamilyKeepsItsOwnSlot) {
    DeviceRecord record(RadioKey{});
    record.SetFamilyIndex(1);
    record.SetRoutingSwitch(5);
    record.SetBatterySleep(99);
    record.SetFamilyIndex(0);
    EXPECT_EQ(record.GetRoutingSwitch(), 0);
    EXPECT_EQ(record.GetBatterySleep(), 105);
    record.SetFamilyIndex(1);
    EXPECT_EQ(record.GetRoutingSwitch(), 5);
}

TEST(DeviceRecord, HostTimeoutReadsBackAsSixteenBits) {
    DeviceRecord record(RadioKey{});
    record.SetHostTimeout(0x12345);
    // Only the low 16 bits of 0x12345 are kept, giving 0x2345.
    EXPECT_EQ(record.GetHostTimeout(), 0x2345);
}

TEST(DeviceRecord, ModbusCharBitsCountsOnlyForTheIoClient) {
    struct Case {
        int family, dataBits, parity, stopBits, bits;
    };
    // In the family 2 rows, data bits code 0 gives one bit fewer than code 1, and a nonzero parity
    // or stop bits code 1 each add one bit: 9, 10, then 11. Families 0 and 3 give 0.
    const Case cases[] = {
        {2, 1, 0, 0, 9}, {2, 1, 1, 0, 10}, {2, 1, 2, 1, 11},
        {2, 0, 0, 0, 8}, {0, 1, 1, 0, 0},  {3, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DeviceRecord record(RadioKey{});
        record.SetFamilyIndex(c.family);
        record.SetModbusDataBits(c.dataBits);
        record.SetModbusParity(c.parity);
        record.SetModbusStopBits(c.stopBits);
        EXPECT_EQ(record.ModbusCharBits(), c.bits) << "family index " << c.family;
    }
}

TEST(DeviceRecord, RadioBaudConversionsUseImageAndModbusCode) {
    DeviceRecord record(RadioKey{});
    EXPECT_EQ(record.RadioBaudCode(), 6);  // default byte 0xFC
    RadioBytes image = record.RadioImageBytes();
    image[66] = 0x12;
    record.SetRadioImage(image);
    // 0x12 is not a radio baud byte in the table, so the code is -1.
    EXPECT_EQ(record.RadioBaudCode(), -1);
    record.SetFamilyIndex(2);
    record.SetModbusBaudCode(4);
    EXPECT_EQ(record.ModbusBaudToRadioByte(), 0xF4);
    record.SetModbusBaudCode(8);
    EXPECT_EQ(record.ModbusBaudToRadioByte(), 0);
}

}  // namespace
}  // namespace kestrune
