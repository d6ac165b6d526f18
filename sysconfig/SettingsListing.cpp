#include "sysconfig/SettingsListing.h"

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

}  // namespace kestrune
