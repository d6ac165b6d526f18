/*
 * Tests that FormatSystemSettings writes one "key=value (legend)" line per setting, with the set
 * of lines chosen by the record's family index, and that ParseSystemSettings reads such text back
 * into a DeviceRecord. The fixture record from IoClientRecord is formatted, parsed into a fresh
 * record, and compared field by field. Odd or partial texts are checked for what they keep,
 * replace or reject, and for the battery message they raise. LoadSystemText is checked to fill
 * only a SystemConfigModel page, leaving the record alone, with out-of-range values kept as given
 * so that Problems can name each one.
 */
#include <gtest/gtest.h>

#include "device/DeviceRecord.h"
#include "sysconfig/SettingsText.h"
#include "tests/device/support/FakeUserInterface.h"

namespace kestrune {
namespace {

using test::ScriptedMessageBoxes;

// Builds a family-index-2 record whose sleep (100), wake (120) and maintenance code (4) differ
// from the fresh-record values used in LoadingOddTexts (105, 109, 3), so a round trip shows each
// of these fields was carried.
DeviceRecord IoClientRecord() {
    DeviceRecord record(RadioKey{});
    record.SetFamilyIndex(2);
    record.SetMaintBaudCode(4);
    record.SetModbusBaudCode(4);
    record.SetModbusAddress(17);
    record.SetModbusMode(1);
    record.SetModbusDataBits(0);
    record.SetModbusParity(2);
    record.SetModbusStopBits(0);
    record.SetFactoryUnits(1);
    record.SetHostTimeout(300);
    record.Slot().ioRevisionNumber = 6;  // current firmware: every character format
    record.SetBatterySleep(100);
    record.SetBatteryWake(120);
    return record;
}

TEST(SettingsText, LinesOfEachFamily) {
    DeviceRecord record = IoClientRecord();
    EXPECT_EQ(FormatSystemSettings(record),
              "ScProduct=2 (I/O Client, non-configurable, information only)\r\n"
              "ScBaud=4 (0-1200,1-2400,2-4800,3-9600,4-19200,5-38400,6-57600,7-115200)\r\n"
              "ScSleep=100 (volts*10)\r\n"
              "ScWake=120 (volts*10)\r\n"
              "MbAddress=17 (decimal)\r\n"
              "MbMode=1 (0-ASCII,1-FSRTU)\r\n"
              "MbBits=0 (0-7 bits,1-8 bits)\r\n"
              "MbParity=2 (0-none,1-even,2-odd)\r\n"
              "MbStopBits=0 (0-1 stop bit,1-2 stop bits)\r\n"
              "MbRtdUnits=1 (0-metric,1-english)\r\n"
              "MbHostTimeout=300 (seconds)\r\n");
    // Index 0 yields an empty string, and index 3 yields the Sc lines but no Mb lines, so each
    // family's line set is checked.
    record.SetFamilyIndex(0);
    EXPECT_EQ(FormatSystemSettings(record), "");  // family 1 writes no lines
    record.SetFamilyIndex(3);
    const std::string host = FormatSystemSettings(record);
    // rfind with position 0 only matches at the start, so this asserts the text begins with the
    // product line followed by the baud line.
    EXPECT_EQ(host.rfind("ScProduct=3 (Host Server, non-configurable, information only)\r\n"
                         "ScBaud=4 ",
                         0),
              0u);
    EXPECT_EQ(host.find("Mb"), std::string::npos);
    // Walks each CRLF-terminated line; every line, counting its CRLF, must be at most 79
    // characters.
    for (size_t start = 0, end; (end = host.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        EXPECT_LE(end + 2 - start, 79u);
}

TEST(SettingsText, TextLoadsBackIntoTheRecord) {
    ScriptedMessageBoxes messages;
    const DeviceRecord saved = IoClientRecord();
    const std::string text = FormatSystemSettings(saved);

    // Only the family index is set, so the parsed values land in slot 2, the same slot the saved
    // record filled.
    DeviceRecord loaded(RadioKey{});
    loaded.SetFamilyIndex(2);
    ParseSystemSettings(text, loaded, messages);
    EXPECT_TRUE(messages.shown.empty());
    const SFamilySlot& a = saved.SlotOf(2);
    const SFamilySlot& b = loaded.SlotOf(2);
    // The text carries no Modbus rate; on family 3 the maintenance rate follows the Modbus rate.
    EXPECT_EQ(loaded.GetMaintBaudCode(), loaded.GetModbusBaudCode());
    EXPECT_EQ(b.modbusAddress, a.modbusAddress);
    EXPECT_EQ(b.modbusMode, a.modbusMode);
    EXPECT_EQ(b.modbusDataBits, a.modbusDataBits);
    EXPECT_EQ(b.modbusParity, a.modbusParity);
    EXPECT_EQ(b.modbusStopBits, a.modbusStopBits);
    EXPECT_EQ(b.factoryUnits, a.factoryUnits);
    EXPECT_EQ(b.hostTimeout, a.hostTimeout);
    EXPECT_EQ(b.batterySleep, a.batterySleep);
    EXPECT_EQ(b.batteryWake, a.batteryWake);
}

TEST(SettingsText, LoadingOddTexts) {
    struct Case {
        const char* what;
        int family;
        const char* text;
        int sleep, wake, maintBaud;
        bool batteryMessage;
    };
    // In the first case sleep 110 is above wake 100, so both fall back to 105 and 109 and exactly
    // one battery message is shown.
    const Case cases[] = {
        {"thresholds the wrong way round take the defaults", 1, "ScSleep=110 x\r\nScWake=100 x\r\n",
         105, 109, 3, true},
        {"ScProduct of another family is ignored, the rest loads", 3,
         "ScProduct=1 (Barrier Client)\r\nScBaud=6 (codes)\r\nScSleep=95 (v)\r\nScWake=130 (v)", 95,
         130, 6, false},
        {"a line without any key changes nothing", 1, "Nothing=5\r\nScWake=150\r\n", 105, 150, 3,
         false},
        {"missing keys keep the page's values", 1, "ScBaud=1\r\n", 105, 109, 1, false},
        {"an empty text", 3, "", 105, 109, 3, false},
        {"a value that is no number is not taken", 1, "ScBaud=abc\r\n", 105, 109, 3, false},
    };
    // A fresh record and message sink per case keep shown messages and earlier values from
    // carrying into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedMessageBoxes messages;
        DeviceRecord record(RadioKey{});
        record.SetFamilyIndex(c.family);
        ParseSystemSettings(c.text, record, messages);
        EXPECT_EQ(record.GetBatterySleep(), c.sleep);
        EXPECT_EQ(record.GetBatteryWake(), c.wake);
        EXPECT_EQ(record.GetMaintBaudCode(), c.maintBaud);
        EXPECT_EQ(messages.shown.size(), c.batteryMessage ? 1u : 0u);
        if (c.batteryMessage) {
            EXPECT_EQ(messages.shown[0].text, SystemConfigModel::kBatteryDefaultsText);
        }
    }

    // Values the device cannot take load as the file gives them, into the page only, and the
    // page is then invalid and says which: nothing is cut to the bits that fit.
    ScriptedMessageBoxes messages;
    DeviceRecord record = IoClientRecord();
    SystemConfigModel page(2);
    page.ShowValues(record);
    LoadSystemText(
        "MbParity=5 (0-none,1-even,2-odd)\r\nMbAddress=300 (decimal)\r\n"
        "MbHostTimeout=4294967296 (seconds)\r\nScSleep=300 (volts*10)\r\nScWake=400 (x)\r\n",
        page, messages);
    // The record keeps its own parity, because LoadSystemText writes only to the page.
    EXPECT_EQ(record.GetModbusParity(), IoClientRecord().GetModbusParity());
    EXPECT_EQ(page.parity, 5);
    EXPECT_EQ(page.address.Text(), "300");
    // 4294967296 does not fit in an int and is held as 2147483647 rather than wrapping to 0.
    EXPECT_EQ(page.hostTimeout.Text(), "2147483647");
    EXPECT_TRUE(messages.shown.empty());
    // Problems lists sleep, wake, address, timeout and parity in this order; sleep 300 tenths is
    // shown as 30.0 V.
    EXPECT_EQ(
        page.Problems(record),
        (std::vector<std::string>{
            "Battery Sleep 30.0 V is above the device's 25.5 V",
            "Battery Wake 40.0 V is above the device's 25.5 V", "Address 300 is not in 0 - 255",
            "Host Timeout 2147483647 is not in 0 - 65535", "Parity has no valid selection (5)"}));
}

}  // namespace
}  // namespace kestrune
