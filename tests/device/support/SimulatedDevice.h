#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "device/CISMDevice.h"
#include "link/Profile.h"
#include "sim/SimTransport.h"
#include "sim/Transcript.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/device/Device.h"
#include "sim/device/DeviceConfig.h"
#include "tests/device/support/FakeUserInterface.h"
#include "tests/device/support/WireRecorder.h"

namespace kestrune::test {

struct SimulatedDeviceOptions {
    // Open the model's port as the connection manager would.
    bool openPort = true;
    // Run on another device's clock (to move the model from one device to the other).
    VirtualClock* sharedClock = nullptr;
    // A Modbus-speaking I/O coprocessor behind the routing matrix (family 3) that also serves
    // the settings record, in place of the stored record.
    std::optional<sim::CoprocConfig> coprocessor;
};

// A simulated device served in process on a virtual clock, and the device model attached to
// it with recording fakes of the user interface, a profile pointing at the device, and a record
// of every byte the model writes.
class SimulatedDevice {
public:
    explicit SimulatedDevice(const sim::DeviceConfig& config,
                             const SimulatedDeviceOptions& options = {});
    explicit SimulatedDevice(int family) : SimulatedDevice(sim::DefaultDeviceConfig(family)) {}
    ~SimulatedDevice();

    CISMDevice& Model() { return *model_; }
    sim::Device& Device() { return *device_; }
    sim::Coprocessor* Coprocessor() { return coprocessor_.get(); }
    VirtualClock& Clock() { return virtual_->Clock(); }
    sim::VirtualDevice& Virtual() { return *virtual_; }
    const std::string& PortName() const { return virtual_->PortName(); }
    WireLog& Wire() { return *wire_; }
    // Bytes written so far: the start of "what came after".
    size_t Mark() const { return wire_->ByteCount(); }
    std::string Transcript() const { return transcript_.str(); }
    // The radio EEPROM as the simulated radio holds it.
    RadioBytes RadioEeprom() const;

    MemoryProfile profile;
    FakeStatusLine status;
    ScriptedMessageBoxes messages;

private:
    sim::Device* device_ = nullptr;
    std::shared_ptr<sim::Coprocessor> coprocessor_;
    std::ostringstream transcript_;
    std::unique_ptr<sim::Transcript> transcriptWriter_;
    std::unique_ptr<sim::VirtualDevice> virtual_;
    std::shared_ptr<WireLog> wire_ = std::make_shared<WireLog>();
    std::unique_ptr<CISMDevice> model_;
};

}  // namespace kestrune::test
