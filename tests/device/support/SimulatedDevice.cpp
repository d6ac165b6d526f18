/*
 * Builds a simulated device on a virtual clock and a CISMDevice model wired to it through a
 * recording transport opener. An optional coprocessor is attached as both the device side and the
 * I/O client.
 */
#include "tests/device/support/SimulatedDevice.h"

#include <algorithm>

namespace kestrune::test {

SimulatedDevice::SimulatedDevice(const sim::DeviceConfig& config,
                                 const SimulatedDeviceOptions& options) {
    sim::RegisterSimScheme();
    auto device = std::make_unique<sim::Device>(config);
    device_ = device.get();
    if (options.coprocessor) {
        coprocessor_ = std::make_shared<sim::Coprocessor>(*options.coprocessor);
        device_->AttachDeviceSide(coprocessor_);
        device_->AttachIoClient(coprocessor_);
    }
    // The virtual device takes ownership of the sim::Device, so device_ stays valid only while
    // virtual_ lives.
    virtual_ = std::make_unique<sim::VirtualDevice>(std::move(device), options.sharedClock);
    transcriptWriter_ = std::make_unique<sim::Transcript>(transcript_);
    virtual_->Line().SetTranscript(transcriptWriter_.get());
    profile.WriteProfileString("Settings", "Port", virtual_->PortName());
    // The model reads its port and line settings from this profile, so it opens the simulated port
    // at the configured maintenance rate.
    profile.WriteProfileString("Settings", "CommSettings",
                               "1 " + std::to_string(config.maintBaud) + " 8 0 0");
    model_ = std::make_unique<CISMDevice>(
        DeviceServices{virtual_->Clock(), profile, status, messages, RecordingOpener(wire_)});
    if (options.openPort)
        model_->GetPort().Open(false);
}

SimulatedDevice::~SimulatedDevice() {
    model_.reset();
    virtual_->Line().SetTranscript(nullptr);
}

RadioBytes SimulatedDevice::RadioEeprom() const {
    RadioBytes bytes{};
    const auto& eeprom = device_->GetRadio().Eeprom();
    std::copy(eeprom.begin(), eeprom.end(), bytes.begin());
    return bytes;
}

}  // namespace kestrune::test
