// Every fault at every exchange of the radio tab's read and write.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "radio/RadioConfigJobs.h"
#include "tests/faults/DeviceBench.h"

namespace kestrune::faults {
namespace {

const std::set<int> kRadioFailures = {
    kResultUnsound,    kResultExchangeFailed,  kResultNotSameDevice, kResultRadioDiffers,
    kResultNoReply,    kResultRefusedA0,       kResultRefused70,     kResultNoPing,
    kResultNoBaudRate, radio::kJobBackupFailed};

// The radio tab's form and jobs over a bench's device record, backups in a folder of its own.
struct Tab {
    explicit Tab(CISMDevice& device)
        : dir(std::filesystem::temp_directory_path() /
              ("kestrune_faults_radio_" + std::to_string(std::random_device{}()))),
          system(device),
          form(device),
          jobs(device, form, system, radio::RadioBackups(dir)) {}
    ~Tab() { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    radio::OwnSystemPage system;
    radio::RadioConfigForm form;
    radio::RadioConfigJobs jobs;
    test::FakeStatusLine status;
    test::ScriptedMessageBoxes messages;
};

TEST(RadioJobFaults, RadioRead) {
    auto tab = std::make_shared<std::unique_ptr<Tab>>();
    DeviceSequence s;
    s.config = sim::DefaultDeviceConfig(2);
    s.prepare = [tab](DeviceBench& b) { *tab = std::make_unique<Tab>(b.Model()); };
    s.run = [tab](DeviceBench&) {
        return (*tab)->jobs.ReadFromDevice((*tab)->status, (*tab)->messages);
    };
    RunFaultTable(
        {"radio read", kRadioFailures, 120000, kEveryFault, true, false},
        [&](const std::function<void(FaultPlan&)>& arm) { return RunDeviceCase(s, arm); });
}

// The radio tab's Write after its Read and one edit of the form.
void RunRadioWrite(const std::string& name, int family, int field, int value) {
    auto tab = std::make_shared<std::unique_ptr<Tab>>();
    DeviceSequence s;
    s.config = sim::DefaultDeviceConfig(family);
    s.prepare = [tab, field, value](DeviceBench& b) {
        *tab = std::make_unique<Tab>(b.Model());
        ASSERT_EQ((*tab)->jobs.ReadFromDevice((*tab)->status, (*tab)->messages), 0);
        (*tab)->form.Values().Set(field, value);
    };
    s.run = [tab](DeviceBench&) {
        return (*tab)->jobs.WriteToRadio((*tab)->status, (*tab)->messages);
    };
    RunFaultTable({name, kRadioFailures, 240000}, [&](const std::function<void(FaultPlan&)>& arm) {
        return RunDeviceCase(s, arm);
    });
}

TEST(RadioJobFaults, RadioWrite) {
    RunRadioWrite("radio write", 2, radio::id::kNetworkId, 0x42);
}

// On the I/O client a new radio baud rate takes the Modbus and maintenance rates with it: a
// failure anywhere, also in that last write, leaves the radio and the device as they were.
TEST(RadioJobFaults, RadioBaudOnTheIoClient) {
    RunRadioWrite("radio baud on the I/O client", 3, radio::id::kBaud, 5);  // "19200"
}

}  // namespace
}  // namespace kestrune::faults
