/*
 * Collects the broken rules of a configuration into one ConfigurationCheck: the radio values go
 * through the radio page rules, and the system values, when given, through the system model's own
 * checks.
 */
#include "radio/ConfigurationCheck.h"

namespace kestrune::radio {

int ModbusCharBitsAfter(const DeviceRecord& device, const SystemConfigModel* system) {
    return system ? system->Applied(device).ModbusCharBits() : device.ModbusCharBits();
}

ConfigurationCheck CheckConfiguration(const DeviceRecord& device, const FormValues& radio,
                                      const SystemConfigModel* system) {
    ConfigurationCheck check;
    // The last field is false, unrestricted: the user level changes only which controls are
    // enabled, never the problems found.
    const PageContext context{RadioImage::VersionTenths(device.RadioImageBytes()),
                              device.GetFamilyIndex(), ModbusCharBitsAfter(device, system), false};
    check.radio = EvaluatePage(radio, context).problems;
    if (system)
        check.system = system->Problems(device);
    return check;
}

}  // namespace kestrune::radio
