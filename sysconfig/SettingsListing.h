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

// The settings as a script reads them (the --json output): names in lowerCamelCase, values in
// real units with the unit in the name where it is not evident ("maintBaud" 19200,
// "batterySleepVolts" 10.5, "hostTimeoutSeconds"), formats and types as the technician reads
// them ("8N1", "RS485"), and the raw device code beside a value under "<name>Code"
// ("maintBaudCode" 4). A code that names nothing gives null. On the wireless I/O client,
// "ioState" says whether the coprocessor runs its firmware ("running") or its boot loader
// ("bootLoader"); its Modbus settings are listed only in the first case, since a boot loader
// has none to read.
struct ScriptValue {
    enum class Kind { Number, Text, Bool, Null };
    std::string name;
    Kind kind = Kind::Number;
    std::string value;  // a number in decimal, the text itself, or "true" / "false"
};
std::vector<ScriptValue> ScriptSettings(const DeviceRecord& record);

// The I/O client's Modbus interface in the same form, from the codes of its settings record:
// "modbusBaud" (and Code), "modbusFormat" ("8N1", and the data bits, parity and stop bits
// codes), "modbusMode" ("ASCII" or "RTU", and Code) and "modbusAddress".
std::vector<ScriptValue> ScriptModbusSettings(int baudCode, int dataBitsCode, int parityCode,
                                              int stopBitsCode, int modeCode, int address);

// The Modbus character as the technician writes it: data bits, parity and stop bits ("8N1",
// "7E1"); empty when a code names none.
std::string ModbusFormatText(int dataBitsCode, int parityCode, int stopBitsCode);

// The settings whose value differs between two records of one family, one line each:
// "name: old -> new", with the meanings where there are some ("maintBaudCode: 3 (9600) -> 4
// (19200)"). Empty when both hold the same.
std::vector<std::string> DescribeChanges(const DeviceRecord& before, const DeviceRecord& after);

}  // namespace kestrune
