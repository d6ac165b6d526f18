#include "sim/DeviceAssembly.h"

#include "sim/bsl/Msp430Chip.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/device/Device.h"
#include "sim/device/DeviceConfig.h"

namespace kestrune::sim {

std::shared_ptr<SerialPeer> BuildSimulatedDevice(const DeviceOptions& options, std::string& error) {
    DeviceOverrides overrides;
    for (const auto& [option, value] : options.deviceOptions) {
        if (!TakeDeviceOption(option, value, overrides, error))
            return nullptr;
    }
    DeviceConfig config;
    if (options.configPath.empty()) {
        config = ConfigFromOverrides(overrides);
    } else if (!ParseDeviceConfig(options.deviceConfigText, overrides, config, error)) {
        error = options.configPath + ": " + error;
        return nullptr;
    }
    // The device runs as the firmware of its microcontroller, which a host can reset into the
    // ROM boot loader over DTR and RTS; the coprocessor stays attached across restarts.
    std::shared_ptr<Coprocessor> coprocessor;
    if (config.family == 3)
        coprocessor = std::make_shared<Coprocessor>(CoprocConfigFrom(config.io));
    return std::make_shared<Msp430Chip>(config, [coprocessor](Device& device) {
        if (!coprocessor)
            return;
        device.AttachDeviceSide(coprocessor);
        device.AttachIoClient(coprocessor);
    });
}

std::string SimulatedDeviceHelp() {
    return DeviceConfigHelp();
}

}  // namespace kestrune::sim
