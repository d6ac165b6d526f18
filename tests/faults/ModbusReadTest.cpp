// Every fault at every exchange of a Modbus read of the I/O client's items, in ASCII: a read
// succeeds with the device's values or fails, and never changes the device.
#include <gtest/gtest.h>

#include "link/ResultCodes.h"
#include "modbus/ModbusLink.h"
#include "sim/SimTransport.h"
#include "sim/coproc/Coprocessor.h"
#include "tests/faults/FaultTable.h"

namespace kestrune::faults {
namespace {

TEST(ModbusFaults, ModbusRead) {
    sim::RegisterSimScheme();
    SequenceRules rules;
    rules.name = "Modbus read";
    rules.failureCodes = {kResultExchangeFailed};
    rules.boundMs = 10000;
    // A Modbus slave answers a request it cannot take with an exception, not a refusal of the
    // line: there is no refusal to inject here.
    rules.faults = {Fault::Silence, Fault::LostByte, Fault::CorruptByte, Fault::LineGone};
    rules.deviceFrames = false;
    RunFaultTable(rules, [](const std::function<void(FaultPlan&)>& arm) {
        sim::CoprocConfig config;
        config.mode = 0;  // ASCII: the reply's LRC is what catches a corrupted digit
        config.address = 7;
        config.optionWord = 0xA501;
        sim::Coprocessor coproc(config);
        sim::VirtualDevice device(coproc);
        FaultPlan plan(device.Line(), nullptr);
        CModbusLink link(device.Clock(), plan.Opener());
        SCommSettings settings;
        settings.portName = device.PortName();
        settings.baudIndex = 3;
        settings.mode = 0;
        settings.slaveAddress = 7;
        settings.autoBaud = 0;
        settings.autoPort = 0;
        link.SetSettings(settings);
        const auto describe = [&] {
            return "option word " + std::to_string(coproc.Registers().OptionWord()) + ", writes " +
                   std::to_string(coproc.Registers().EepromWrites());
        };
        Outcome o;
        o.deviceBefore = describe();
        arm(plan);
        const uint64_t start = device.Clock().NowUs();
        char revision[12] = {};
        uint16_t option = 0;
        bool ok = link.Open() && link.ReadItems(1, 1, revision, sizeof revision) &&
                  link.ReadItems(144, 1, &option, 2);
        link.Close();
        o.result = ok ? kResultOk : kResultExchangeFailed;
        o.elapsedMs = (device.Clock().NowUs() - start) / 1000;
        o.exchanges = plan.Exchanges();
        o.deviceAfter = describe();
        // What the program holds: the values read, compared with the clean run's on success.
        o.cacheAfter =
            ok ? std::to_string(option) + " " + std::string(revision, sizeof revision) : "";
        o.cacheBefore = o.cacheAfter;
        return o;
    });
}

}  // namespace
}  // namespace kestrune::faults
