#pragma once

#include <string>
#include <vector>

#include "device/DeviceRecord.h"
#include "radio/RadioConfigForm.h"
#include "sysconfig/SystemConfigModel.h"

namespace kestrune::radio {

// A whole configuration headed for the device, checked against the device's rules before
// anything is sent: the radio values by the rules of the radio's version and the device's
// family, on the wireless I/O client with the Modbus character the system values will give;
// and the system values, when there are any, by their family page's rules. device holds the
// device as read (family, firmware, the cached radio image).
struct ConfigurationCheck {
    std::vector<std::string> radio;   // one line per broken rule of the radio values
    std::vector<std::string> system;  // one line per invalid system value
    bool Valid() const { return radio.empty() && system.empty(); }
};

ConfigurationCheck CheckConfiguration(const DeviceRecord& device, const FormValues& radio,
                                      const SystemConfigModel* system);

// The Modbus character length (ModbusCharBits) the device has once the system values are
// written; the device's own when there are none.
int ModbusCharBitsAfter(const DeviceRecord& device, const SystemConfigModel* system);

}  // namespace kestrune::radio
