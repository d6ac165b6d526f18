#include "sysconfig/SettingsListing.h"

#include <cstdio>

#include "device/BaudCodes.h"
#include "sysconfig/FamilyTraits.h"
#include "sysconfig/SystemConfigModel.h"

namespace kestrune {

namespace {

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
    lines.push_back(number("hostTimeout", r.GetHostTimeout(),
                           r.GetHostTimeout() == 0 ? "No Timeout" : "seconds"));
    lines.push_back(number("factoryUnits", r.GetFactoryUnits(),
                           Choice(r.GetFactoryUnits(), {"Metric", "English"})));
    lines.push_back({"ioLabel", r.GetIoLabel(), "", true});
    lines.push_back({"ioRevision", r.GetIoRevision(), "", true});
    lines.push_back({"eepromWriteCount", r.GetEepromWriteCount(), "", false});
    return lines;
}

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

std::vector<ScriptValue> ScriptSettings(const DeviceRecord& r) {
    using Kind = ScriptValue::Kind;
    const FamilyTraits& traits = TraitsOf(r.GetFamilyIndex());
    std::vector<ScriptValue> values;
    auto number = [&values](const char* name, long long value) {
        values.push_back({name, Kind::Number, std::to_string(value)});
    };
    auto text = [&values](const char* name, std::string value) {
        values.push_back({name, Kind::Text, std::move(value)});
    };
    // A choice: its text (null-like "?" when the code names none) and the code beside it.
    auto choice = [&](const char* name, int code, const std::vector<const char*>& items) {
        text(name, Choice(code, items));
        number((std::string(name) + "Code").c_str(), code);
    };
    auto rate = [&](const char* name, int code) {
        if (code >= 0 && code <= 7)
            number(name, BaudCodeToRate(code));
        else
            text(name, "?");
        number((std::string(name) + "Code").c_str(), code);
    };
    auto volts = [&values](const char* name, int tenths) {
        char v[32];
        std::snprintf(v, sizeof v, "%.1f", tenths / 10.0);
        values.push_back({name, Kind::Number, v});
    };
    text("product", r.GetProduct());
    text("partNumber", r.GetPartNumber());
    text("revision", r.GetRevision());
    choice("routing", r.GetRoutingSwitch(), traits.routingItems);
    if (traits.hasSnoop)
        values.push_back({"snoop", Kind::Bool, r.GetSnoop() ? "true" : "false"});
    choice("devicePort", r.GetDevicePortType(), {"RS232", "RS422", "RS485"});
    rate("maintBaud", r.GetMaintBaudCode());
    if (traits.hasBattery) {
        volts("batterySleepVolts", r.GetBatterySleep());
        volts("batteryWakeVolts", r.GetBatteryWake());
    }
    if (!traits.hasModbus)
        return values;
    rate("modbusBaud", r.GetModbusBaudCode());
    const int bits = r.GetModbusDataBits(), parity = r.GetModbusParity(),
              stop = r.GetModbusStopBits();
    const bool known =
        bits >= 0 && bits <= 1 && parity >= 0 && parity <= 2 && stop >= 0 && stop <= 1;
    text("modbusFormat",
         known ? std::string(1, bits ? '8' : '7') + "NEO"[parity] + std::string(1, stop ? '2' : '1')
               : "?");
    number("modbusDataBitsCode", bits);
    number("modbusParityCode", parity);
    number("modbusStopBitsCode", stop);
    choice("modbusMode", r.GetModbusMode(), {"ASCII", "FSRTU"});
    number("modbusAddress", r.GetModbusAddress());
    number("hostTimeoutSeconds", r.GetHostTimeout());
    choice("factoryUnits", r.GetFactoryUnits(), {"Metric", "English"});
    text("ioLabel", r.GetIoLabel());
    text("ioRevision", r.GetIoRevision());
    number("eepromWriteCount", r.SlotOf(r.GetFamilyIndex()).eepromWriteCount);
    return values;
}

std::vector<std::string> DescribeChanges(const DeviceRecord& before, const DeviceRecord& after) {
    const std::vector<SettingLine> was = ListSettings(before);
    const std::vector<SettingLine> will = ListSettings(after);
    auto shown = [](const SettingLine& line) {
        return line.meaning.empty() ? line.value : line.value + " (" + line.meaning + ")";
    };
    std::vector<std::string> changes;
    for (size_t i = 0; i < was.size() && i < will.size(); ++i) {
        if (was[i].name == will[i].name && was[i].value != will[i].value)
            changes.push_back(was[i].name + ": " + shown(was[i]) + " -> " + shown(will[i]));
    }
    return changes;
}

}  // namespace kestrune
