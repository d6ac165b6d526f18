/*
 * Turns a device record's current-family settings into three forms: named lines with meanings
 * (ListSettings, printed by FormatSettingsListing and compared by DescribeChanges), and typed
 * script values built through the local ScriptValues helper. FamilyTraits decides which groups
 * appear: snoop, battery thresholds, and the Modbus/I/O tail only for families that have it. Raw
 * codes are turned into words through index lookups that never read outside their lists.
 * ScriptSettings reuses ScriptModbusSettings for its Modbus part, so both give the same names and
 * order.
 */
#include "sysconfig/SettingsListing.h"

#include <cstdio>

#include "device/BaudCodes.h"
#include "sysconfig/FamilyTraits.h"
#include "sysconfig/SystemConfigModel.h"

namespace kestrune {

namespace {

// A negative or too-large code gives "?" instead of indexing past the list, e.g. devicePortType 3
// against three port names.
std::string Choice(int value, const std::vector<const char*>& items) {
    return value >= 0 && value < static_cast<int>(items.size()) ? items[static_cast<size_t>(value)]
                                                                : "?";
}

std::string Baud(int code) {
    return Choice(code, BaudItems());
}

}  // namespace

std::vector<SettingLine> ListSettings(const DeviceRecord& r) {
    const int family = r.GetFamilyIndex();
    const FamilyTraits& traits = TraitsOf(family);
    // Number lines hold the decimal value and have isText false; the meaning defaults to empty, as
    // for modbusAddress, whose line then prints with no "; " part.
    auto number = [](const char* name, int value, std::string meaning = {}) {
        return SettingLine{name, std::to_string(value), std::move(meaning), false};
    };
    std::vector<SettingLine> lines = {
        number("family", family + 1, traits.familyItem),
        {"product", r.GetProduct(), "", true},
        {"partNumber", r.GetPartNumber(), "", true},
        {"revision", r.GetRevision(), "", true},
        number("routingSwitch", r.GetRoutingSwitch(),
               Choice(r.GetRoutingSwitch(), traits.routingItems)),
    };
    // Families without snoop or battery simply omit those lines, so line positions differ between
    // families.
    if (traits.hasSnoop)
        lines.push_back(number("snoop", r.GetSnoop(), r.GetSnoop() ? "on" : "off"));
    lines.push_back(number("devicePortType", r.GetDevicePortType(),
                           Choice(r.GetDevicePortType(), {"RS232", "RS422", "RS485"})));
    lines.push_back(number("maintBaudCode", r.GetMaintBaudCode(), Baud(r.GetMaintBaudCode())));
    if (traits.hasBattery) {
        lines.push_back(number("batterySleep", r.GetBatterySleep(),
                               SystemConfigModel::VoltsText(r.GetBatterySleep()) + " V"));
        lines.push_back(number("batteryWake", r.GetBatteryWake(),
                               SystemConfigModel::VoltsText(r.GetBatteryWake()) + " V"));
    }
    // Families without Modbus end here; everything below is the I/O client's tail.
    if (!traits.hasModbus)
        return lines;
    lines.push_back(number("modbusBaudCode", r.GetModbusBaudCode(), Baud(r.GetModbusBaudCode())));
    lines.push_back(number("modbusDataBits", r.GetModbusDataBits(),
                           Choice(r.GetModbusDataBits(), {"7 data bits", "8 data bits"})));
    lines.push_back(number("modbusParity", r.GetModbusParity(),
                           Choice(r.GetModbusParity(), {"None", "Even", "Odd"})));
    lines.push_back(number("modbusStopBits", r.GetModbusStopBits(),
                           Choice(r.GetModbusStopBits(), {"1 stop bit", "2 stop bits"})));
    lines.push_back(
        number("modbusMode", r.GetModbusMode(), Choice(r.GetModbusMode(), {"ASCII", "FSRTU"})));
    lines.push_back(number("modbusAddress", r.GetModbusAddress()));
    // Only 0 gets a word of its own; any other value just has "seconds" after it.
    lines.push_back(number("hostTimeout", r.GetHostTimeout(),
                           r.GetHostTimeout() == 0 ? "No Timeout" : "seconds"));
    lines.push_back(number("factoryUnits", r.GetFactoryUnits(),
                           Choice(r.GetFactoryUnits(), {"Metric", "English"})));
    lines.push_back({"ioLabel", r.GetIoLabel(), "", true});
    lines.push_back({"ioRevision", r.GetIoRevision(), "", true});
    lines.push_back({"eepromWriteCount", r.GetEepromWriteCount(), "", false});
    return lines;
}

// A snoop of 1 gives "snoop=1  ; on\n"; modbusAddress 5 gives "modbusAddress=5\n" with no meaning
// part.
std::string FormatSettingsListing(const DeviceRecord& record) {
    std::string text;
    for (const SettingLine& line : ListSettings(record)) {
        text += line.name + "=" + line.value;
        if (!line.meaning.empty())
            text += "  ; " + line.meaning;
        text += "\n";
    }
    return text;
}

namespace {

// Builds a list of script values in the one style.
class ScriptValues {
public:
    using Kind = ScriptValue::Kind;
    void Number(const std::string& name, long long value) {
        values_.push_back({name, Kind::Number, std::to_string(value)});
    }
    void Text(const std::string& name, std::string value) {
        values_.push_back({name, Kind::Text, std::move(value)});
    }
    void Null(const std::string& name) { values_.push_back({name, Kind::Null, ""}); }
    void Bool(const std::string& name, bool on) {
        values_.push_back({name, Kind::Bool, on ? "true" : "false"});
    }
    // A choice: its text (null when the code names none) and the code beside it.
    void Choice(const std::string& name, int code, const std::vector<const char*>& items) {
        // Every choice adds two values, the text or null and then "<name>Code", e.g. devicePort
        // "RS485" and devicePortCode 2; an unknown code still keeps its raw number.
        if (code >= 0 && code < static_cast<int>(items.size()))
            Text(name, items[static_cast<size_t>(code)]);
        else
            Null(name);
        Number(name + "Code", code);
    }
    // A baud code: the rate in baud and the code beside it.
    void Rate(const std::string& name, int code) {
        // Valid codes are 0 to kBaudCodeCount-1; any other code gives null for the rate but keeps
        // its code.
        if (code >= 0 && code < kBaudCodeCount)
            Number(name, BaudCodeToRate(code));
        else
            Null(name);
        Number(name + "Code", code);
    }
    void Volts(const std::string& name, int tenths) {
        char v[32];
        // Tenths become one decimal place, 105 giving 10.5, stored as a Number kind.
        std::snprintf(v, sizeof v, "%.1f", tenths / 10.0);
        values_.push_back({name, Kind::Number, v});
    }
    void Append(std::vector<ScriptValue> more) {
        values_.insert(values_.end(), more.begin(), more.end());
    }
    // Moves the list out, so it is meant to be called once, at the end of a build.
    std::vector<ScriptValue> Take() { return std::move(values_); }

private:
    std::vector<ScriptValue> values_;
};

}  // namespace

std::string ModbusFormatText(int bits, int parity, int stop) {
    // Any code outside its range gives an empty text, which ScriptModbusSettings turns into a null
    // modbusFormat.
    if (bits < 0 || bits > 1 || parity < 0 || parity > 2 || stop < 0 || stop > 1)
        return "";
    // Parity indexes the letters N, E, O; bits 1, parity 1, stop 0 give "8E1", and bits 0, parity
    // 0, stop 0 give "7N1".
    return std::string(1, bits ? '8' : '7') + "NEO"[parity] + (stop ? '2' : '1');
}

std::vector<ScriptValue> ScriptModbusSettings(int baudCode, int bits, int parity, int stop,
                                              int mode, int address) {
    ScriptValues v;
    v.Rate("modbusBaud", baudCode);
    const std::string format = ModbusFormatText(bits, parity, stop);
    if (format.empty())
        v.Null("modbusFormat");
    else
        v.Text("modbusFormat", format);
    // The three codes are written even when the format is null, so a script can see which code was
    // out of range.
    v.Number("modbusDataBitsCode", bits);
    v.Number("modbusParityCode", parity);
    v.Number("modbusStopBitsCode", stop);
    v.Choice("modbusMode", mode, {"ASCII", "RTU"});
    v.Number("modbusAddress", address);
    return v.Take();
}

std::vector<ScriptValue> ScriptSettings(const DeviceRecord& r) {
    const FamilyTraits& traits = TraitsOf(r.GetFamilyIndex());
    ScriptValues v;
    v.Text("product", r.GetProduct());
    v.Text("partNumber", r.GetPartNumber());
    v.Text("revision", r.GetRevision());
    v.Choice("routing", r.GetRoutingSwitch(), traits.routingItems);
    if (traits.hasSnoop)
        v.Bool("snoop", r.GetSnoop() != 0);
    v.Choice("devicePort", r.GetDevicePortType(), {"RS232", "RS422", "RS485"});
    v.Rate("maintBaud", r.GetMaintBaudCode());
    if (traits.hasBattery) {
        v.Volts("batterySleepVolts", r.GetBatterySleep());
        v.Volts("batteryWakeVolts", r.GetBatteryWake());
    }
    if (!traits.hasModbus)
        return v.Take();
    // With the boot loader running, only ioState and the revision values are given; the Modbus
    // settings, timeout, units and write count are left out.
    const bool bootLoader = r.IsIoBootLoaderRunning();
    v.Text("ioState", bootLoader ? "bootLoader" : "running");
    v.Text("ioRevision", r.GetIoRevision());
    v.Number("ioRevisionNumber", r.GetIoRevisionNumber());
    if (bootLoader)
        return v.Take();
    v.Append(ScriptModbusSettings(r.GetModbusBaudCode(), r.GetModbusDataBits(), r.GetModbusParity(),
                                  r.GetModbusStopBits(), r.GetModbusMode(), r.GetModbusAddress()));
    v.Number("hostTimeoutSeconds", r.GetHostTimeout());
    v.Choice("factoryUnits", r.GetFactoryUnits(), {"Metric", "English"});
    // The count comes from the record's slot for its current family, not from a getter.
    v.Number("eepromWriteCount", r.SlotOf(r.GetFamilyIndex()).eepromWriteCount);
    return v.Take();
}

std::vector<std::string> DescribeChanges(const DeviceRecord& before, const DeviceRecord& after) {
    const std::vector<SettingLine> was = ListSettings(before);
    const std::vector<SettingLine> will = ListSettings(after);
    auto shown = [](const SettingLine& line) {
        return line.meaning.empty() ? line.value : line.value + " (" + line.meaning + ")";
    };
    std::vector<std::string> changes;
    // Lines are paired by position and compared only when both carry the same name there; a pair
    // that differs only in meaning is not reported, and lines past the shorter list are never
    // compared.
    for (size_t i = 0; i < was.size() && i < will.size(); ++i) {
        if (was[i].name == will[i].name && was[i].value != will[i].value)
            changes.push_back(was[i].name + ": " + shown(was[i]) + " -> " + shown(will[i]));
    }
    return changes;
}

}  // namespace kestrune
