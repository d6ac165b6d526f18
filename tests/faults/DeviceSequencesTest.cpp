// Every fault the simulator injects, at every exchange of the device model's sequences: the
// result, the time on the virtual clock, and the device and cache afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "sysconfig/SystemConfigJobs.h"
#include "tests/faults/DeviceBench.h"

namespace kestrune::faults {
namespace {

// Codes a device sequence may fail with.
const std::set<int> kDeviceFailures = {kResultUnsound,    kResultExchangeFailed, kResultNoReply,
                                       kResultRefusedA0,  kResultRefused70,      kResultNoPing,
                                       kResultNoBaudRate, kResultNotSameDevice};

// A wireless I/O client whose coprocessor runs older firmware (revision 5): its revision and
// options are reached over Modbus through the device's pass-through.
sim::DeviceConfig OldIoClientDevice() {
    sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
    config.routing = 2;
    config.snoop = true;
    return config;
}

sim::CoprocConfig OldCoprocessor() {
    sim::CoprocConfig coproc;
    coproc.firmware = sim::CoprocFirmware::Older;
    coproc.mode = 1;
    coproc.address = 7;
    coproc.revisionText = "7730617-005";
    coproc.optionWord = 0xA500;
    return coproc;
}

void RunTable(const SequenceRules& rules, const DeviceSequence& sequence) {
    RunFaultTable(rules, [&](const std::function<void(FaultPlan&)>& arm) {
        return RunDeviceCase(sequence, arm);
    });
}

TEST(DeviceSequenceFaults, ReadDevice) {
    DeviceSequence s;
    s.config = sim::DefaultDeviceConfig(3);
    s.run = [](DeviceBench& b) { return b.Model().ReadDeviceInfo(); };
    // A read changes nothing on the device; what it read before failing stays in the cache.
    RunTable({"read device", kDeviceFailures, 120000, kEveryFault, true, false}, s);
}

// The System Config tab's Write on a wireless I/O client, after its Read and edit.
void RunTabWrite(const std::string& name, const std::function<void(SystemConfigModel&)>& edit) {
    struct Tab {
        explicit Tab(CISMDevice& device) : context{device, status, messages, nullptr, {}} {}
        test::FakeStatusLine status;
        test::ScriptedMessageBoxes messages;
        SystemConfigTab tab;
        SystemConfigContext context;
    };
    auto tab = std::make_shared<std::unique_ptr<Tab>>();
    DeviceSequence s;
    s.config = sim::DefaultDeviceConfig(3);
    s.prepare = [tab, edit](DeviceBench& b) {
        *tab = std::make_unique<Tab>(b.Model());
        ASSERT_EQ(sysconfig::ReadTab((*tab)->context, (*tab)->tab), 0);
        edit((*tab)->tab.Shown());
    };
    s.run = [tab](DeviceBench&) { return sysconfig::WriteTab((*tab)->context, (*tab)->tab); };
    RunTable({name, kDeviceFailures, 240000}, s);
}

TEST(DeviceSequenceFaults, WriteSettings) {
    RunTabWrite("write settings", [](SystemConfigModel& page) {
        page.StepSleep(-5);
        page.StepWake(+11);
        page.address.SetText("17");
    });
}

// A new Modbus setting on the I/O client takes the maintenance rate and the radio's baud rate
// and Parity Mode with it: a failure anywhere, also in the radio's part, leaves the device and
// the radio as they were.
TEST(DeviceSequenceFaults, ModbusRateWithTheRadio) {
    RunTabWrite("Modbus rate with the radio",
                [](SystemConfigModel& page) { page.modbusBaud = 4; });  // 19200
}

// A 10-bit character (8 data bits, even parity) turns the radio's Parity Mode on as well.
TEST(DeviceSequenceFaults, ModbusRateAndParityWithTheRadio) {
    RunTabWrite("Modbus rate and parity with the radio", [](SystemConfigModel& page) {
        page.modbusBaud = 4;
        page.parity = 1;
    });
}

TEST(DeviceSequenceFaults, RadioCommandModeEntryAndExit) {
    DeviceSequence s;
    s.config = sim::DefaultDeviceConfig(2);
    s.config.maintBaud = 38400;
    s.config.routing = 2;
    // The record already holds what the entry reads again.
    s.prepare = [](DeviceBench& b) {
        ASSERT_EQ(b.Model().ReadDeviceInfo(), 0);
        ASSERT_EQ(b.Model().ReadRadioImage(), 0);
    };
    s.run = [](DeviceBench& b) {
        const int entered = b.Model().EnterRadioCommandMode(0x42);
        if (entered != kResultOk)
            return entered;
        uint8_t status = 0;
        const int asked = b.Model().RadioStatusRequest(status);
        const int left = b.Model().ExitRadioCommandMode();
        return asked != kResultOk ? asked : left;
    };
    SequenceRules rules{"radio command mode", kDeviceFailures, 240000};
    rules.restoresAfterLineGone = true;
    RunTable(rules, s);
}

TEST(DeviceSequenceFaults, PassThroughAndModbusRead) {
    DeviceSequence s;
    s.config = OldIoClientDevice();
    s.coprocessor = OldCoprocessor();
    s.prepare = [](DeviceBench& b) {
        ASSERT_EQ(b.Model().ReadStatus(), 0);
        ASSERT_EQ(b.Model().ReadRoutingSwitch(), 0);
        ASSERT_EQ(b.Model().ReadRevision(), 0);
    };
    s.run = [](DeviceBench& b) { return b.Model().ReadIoClientSettings(); };
    RunTable({"pass-through and Modbus read", kDeviceFailures, 120000, kEveryFault, true, false},
             s);
}

TEST(DeviceSequenceFaults, PassThroughAndModbusWrite) {
    DeviceSequence s;
    s.config = OldIoClientDevice();
    s.coprocessor = OldCoprocessor();
    s.prepare = [](DeviceBench& b) {
        ASSERT_EQ(b.Model().ReadDeviceInfo(), 0);
        ASSERT_EQ(b.Model().GetFactoryUnits(), 0);
        b.Model().SetFactoryUnits(1);
    };
    s.run = [](DeviceBench& b) { return b.Model().WriteIoClientSettings(); };
    RunTable({"pass-through and Modbus write", kDeviceFailures, 120000, kEveryFault, true, false},
             s);
}

}  // namespace
}  // namespace kestrune::faults
