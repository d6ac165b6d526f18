#include "sim/DeviceAssembly.h"

#include <utility>
#include <vector>

#include "sim/FarSidePorts.h"
#include "sim/bsl/Msp430Chip.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/device/Device.h"
#include "sim/device/DeviceConfig.h"
#include "sim/device/FarSideLink.h"

namespace kestrune::sim {

namespace {

// Command-line options that stand for a config key of the I/O coprocessor.
constexpr std::pair<const char*, const char*> kIoOptions[] = {
    {"--io-baud", "io_baud"},
    {"--io-mode", "io_mode"},
    {"--io-address", "io_address"},
};

const char* IoKeyOf(const std::string& option) {
    for (const auto& [name, key] : kIoOptions) {
        if (option == name)
            return key;
    }
    return nullptr;
}

// "key = value" for an I/O option, checked by the config parser on its own so that a bad value
// is reported against the option rather than a line of the file.
bool IoKeyLine(const std::string& option, const char* key, const std::string& value,
               std::string& line, std::string& error) {
    if (value.find_first_of("\r\n#") != std::string::npos) {
        error = option + ": not a single value";
        return false;
    }
    line = std::string(key) + " = " + value + "\n";
    DeviceConfig scratch;
    if (!ParseDeviceConfig(line, {}, scratch, error)) {
        // "line 1: io_mode: expected ..." becomes "--io-mode: expected ...".
        const std::string prefix = "line 1: " + std::string(key) + ": ";
        if (error.rfind(prefix, 0) == 0)
            error.erase(0, prefix.size());
        error = option + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<SerialPeer> BuildSimulatedDevice(const DeviceOptions& options, std::string& error) {
    DeviceOverrides overrides;
    std::string ioLines;
    std::string firstIoOption;
    for (const auto& [option, value] : options.deviceOptions) {
        if (const char* key = IoKeyOf(option)) {
            std::string line;
            if (!IoKeyLine(option, key, value, line, error))
                return nullptr;
            ioLines += line;
            if (firstIoOption.empty())
                firstIoOption = option;
            continue;
        }
        if (options.coprocessorOnly) {
            error = option + " does not apply with --coprocessor-only";
            if (option == "--baud")
                error += " (the coprocessor's rate is --io-baud)";
            return nullptr;
        }
        if (!TakeDeviceOption(option, value, overrides, error))
            return nullptr;
    }
    // The I/O options follow the file's keys, so they win over them. Without a file the
    // configuration is the family's defaults with the overrides, as ConfigFromOverrides makes it.
    DeviceConfig config;
    if (options.configPath.empty()) {
        if (!ParseDeviceConfig(ioLines, overrides, config, error))
            return nullptr;
    } else {
        std::string text = options.deviceConfigText;
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        if (!ParseDeviceConfig(text + ioLines, overrides, config, error)) {
            error = options.configPath + ": " + error;
            return nullptr;
        }
    }
    // A Modbus slave on the line at its own settings, for the Modbus tools.
    if (options.coprocessorOnly)
        return std::make_shared<Coprocessor>(CoprocConfigFrom(config.io));
    if (!firstIoOption.empty() && config.family != 3) {
        error = firstIoOption + ": only a wireless I/O client (family 3) or --coprocessor-only " +
                "has an I/O coprocessor";
        return nullptr;
    }
    // The device runs as the firmware of its microcontroller, which a host can reset into the
    // ROM boot loader over DTR and RTS; the coprocessor stays attached across restarts.
    std::shared_ptr<Coprocessor> coprocessor;
    if (config.family == 3)
        coprocessor = std::make_shared<Coprocessor>(CoprocConfigFrom(config.io));
    // The outer ports, served as ports of their own: the device port (on the I/O client the
    // coprocessor takes that place) and the radio's air.
    std::shared_ptr<FarSideLink> devicePort;
    if (!coprocessor)
        devicePort = std::make_shared<FarSideLink>();
    auto air = std::make_shared<FarSideLink>();
    auto chip =
        std::make_shared<Msp430Chip>(config, [coprocessor, devicePort, air](Device& device) {
            device.AttachAirSide(air);
            if (devicePort)
                device.AttachDeviceSide(devicePort->DevicePort());
            if (!coprocessor)
                return;
            device.AttachDeviceSide(coprocessor);
            device.AttachIoClient(coprocessor);
        });
    std::vector<FarSidePort> ports;
    auto portOf = [](const char* label, const std::shared_ptr<FarSideLink>& link) {
        return FarSidePort{label, link->FarEnd(), [link](std::function<LineSettings()> source) {
                               link->SetFarSettingsSource(std::move(source));
                           }};
    };
    if (devicePort)
        ports.push_back(portOf("device port", devicePort));
    ports.push_back(portOf("air port", air));
    return std::make_shared<PeerWithFarSides>(std::move(chip), std::move(ports));
}

std::string SimulatedDeviceHelp() {
    return DeviceConfigHelp();
}

}  // namespace kestrune::sim
