#include "sim/DeviceAssembly.h"

#include "sim/bsl/Msp430Chip.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/device/Device.h"
#include "sim/device/DeviceConfig.h"
#include "sim/device/IoClientPort.h"

namespace kestrune::sim {

namespace {

// The microcontroller reaches the coprocessor's settings record through this port.
class CoprocessorIoClient final : public IoClientPort {
public:
    explicit CoprocessorIoClient(std::shared_ptr<Coprocessor> coprocessor)
        : coprocessor_(std::move(coprocessor)) {}

    std::optional<std::vector<uint8_t>> ReadSettingsRecord() override {
        return coprocessor_->ReadSettingsRecord();
    }
    bool WriteSettingsRecord(const uint8_t* data, size_t count) override {
        return coprocessor_->WriteSettingsRecord(data, count);
    }

private:
    std::shared_ptr<Coprocessor> coprocessor_;
};

CoprocConfig CoprocessorConfigFor(const IoClientConfig& io) {
    CoprocConfig c;
    switch (io.firmware) {
        case IoFirmware::Current:
            c.firmware = CoprocFirmware::Current;
            break;
        case IoFirmware::Older:
            c.firmware = CoprocFirmware::Older;
            break;
        case IoFirmware::BootLoader:
            c.firmware = CoprocFirmware::BootLoader;
            break;
    }
    c.baudCode = io.baudCode;
    c.dataBits = io.dataBits;
    c.parity = io.parity;
    c.mode = io.mode;
    c.stopBits = io.stopBits;
    c.address = io.address;
    c.hostTimeout = io.hostTimeout;
    c.optionC = io.optionC;
    c.eepromWrites = io.eepromWriteCount;
    c.revisionText = io.revisionText;
    c.bootLoaderText = io.bootLoaderText;
    return c;
}

}  // namespace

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
        coprocessor = std::make_shared<Coprocessor>(CoprocessorConfigFor(config.io));
    return std::make_shared<Msp430Chip>(config, [coprocessor](Device& device) {
        if (!coprocessor)
            return;
        device.AttachDeviceSide(coprocessor);
        device.AttachIoClient(std::make_shared<CoprocessorIoClient>(coprocessor));
    });
}

std::string SimulatedDeviceHelp() {
    return DeviceConfigHelp();
}

}  // namespace kestrune::sim
