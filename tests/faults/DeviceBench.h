#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/CISMDevice.h"
#include "link/Profile.h"
#include "sim/SimTransport.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/device/Device.h"
#include "tests/device/support/FakeUserInterface.h"
#include "tests/faults/FaultTable.h"

namespace kestrune::faults {

// A simulated device in process on a virtual clock (with, optionally, an I/O coprocessor behind
// its routing matrix), and the device model on a port that counts exchanges for a FaultPlan.
class DeviceBench {
public:
    explicit DeviceBench(const sim::DeviceConfig& config,
                         const std::optional<sim::CoprocConfig>& coprocessor = {});
    ~DeviceBench();

    CISMDevice& Model() { return *model_; }
    sim::Device& Device() { return *device_; }
    sim::Coprocessor* Coprocessor() { return coprocessor_.get(); }
    VirtualClock& Clock() { return virtual_->Clock(); }
    FaultPlan& Plan() { return *plan_; }
    // Lets the device's own timers run (a pass-through left behind ends by its time-out).
    void Settle(uint32_t ms);

    MemoryProfile profile;
    test::FakeStatusLine status;
    test::ScriptedMessageBoxes messages;

private:
    sim::Device* device_ = nullptr;
    std::shared_ptr<sim::Coprocessor> coprocessor_;
    std::unique_ptr<sim::VirtualDevice> virtual_;
    std::unique_ptr<FaultPlan> plan_;
    std::unique_ptr<CISMDevice> model_;
};

// The device model's cache as text: family, maintenance rate, the family's slot, radio image.
std::string DescribeCache(const CISMDevice& model);

// Runs one case of a device sequence: a fresh bench, prepare (clean), the plan armed, then the
// sequence, then settleMs on the clock for the device's own timers.
struct DeviceSequence {
    sim::DeviceConfig config;
    std::optional<sim::CoprocConfig> coprocessor;
    std::function<void(DeviceBench&)> prepare;
    std::function<int(DeviceBench&)> run;
    // Extra state of the program outside the device model (files, a form), as text.
    std::function<std::string(DeviceBench&)> files;
    uint32_t settleMs = 30000;
};
Outcome RunDeviceCase(const DeviceSequence& sequence, const std::function<void(FaultPlan&)>& arm);

}  // namespace kestrune::faults
