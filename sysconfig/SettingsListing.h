#pragma once

#include <string>
#include <vector>

#include "device/DeviceRecord.h"

namespace kestrune {

// The settings of the current family's slot by name, with what each value means: what the
// command-line tool prints and what a backup before a write keeps.
struct SettingLine {
    std::string name;     // "routingSwitch", "modbusAddress", ...
    std::string value;    // the number or text as the record holds it
    std::string meaning;  // the value in words ("RS485", "9600", "10.5 V"); may be empty
    bool isText = false;  // value is text, not a number
};

// The family's settings in page order: identity, routing, ports, battery, I/O client.
std::vector<SettingLine> ListSettings(const DeviceRecord& record);

// "name=value" lines, the meaning after "  ; " when there is one, each ended by "\n".
std::string FormatSettingsListing(const DeviceRecord& record);

}  // namespace kestrune
