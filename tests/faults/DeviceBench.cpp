/*
 * Builds a simulated device on a virtual clock, optionally with a coprocessor attached on both its
 * device and I/O client sides, plus a device model whose port is opened through a FaultPlan's
 * opener. RunDeviceCase drives one case: prepare, describe device, cache and files, restart and
 * arm the plan, run the sequence, withdraw the fault, let the device's timers run, then describe
 * everything again.
 */
#include "tests/faults/DeviceBench.h"

#include <sstream>

namespace kestrune::faults {

DeviceBench::DeviceBench(const sim::DeviceConfig& config,
                         const std::optional<sim::CoprocConfig>& coprocessor) {
    sim::RegisterSimScheme();
    auto device = std::make_unique<sim::Device>(config);
    // The bench keeps only a raw pointer, because ownership moves into the VirtualDevice below;
    // device_ is valid only while virtual_ lives.
    device_ = device.get();
    if (coprocessor) {
        coprocessor_ = std::make_shared<sim::Coprocessor>(*coprocessor);
        device_->AttachDeviceSide(coprocessor_);
        device_->AttachIoClient(coprocessor_);
    }
    virtual_ = std::make_unique<sim::VirtualDevice>(std::move(device));
    plan_ = std::make_unique<FaultPlan>(virtual_->Line(), device_);
    // The profile is written before the model is built, so its settings already hold the simulated
    // port name and config.maintBaud when the model is constructed.
    profile.WriteProfileString("Settings", "Port", virtual_->PortName());
    profile.WriteProfileString("Settings", "CommSettings",
                               "1 " + std::to_string(config.maintBaud) + " 8 0 0");
    model_ = std::make_unique<CISMDevice>(
        DeviceServices{virtual_->Clock(), profile, status, messages, plan_->Opener()});
    model_->GetPort().Open(false);
}

DeviceBench::~DeviceBench() {
    // The model is destroyed first, while the plan, the virtual device and the services handed to
    // it still exist.
    model_.reset();
}

void DeviceBench::Settle(uint32_t ms) {
    Clock().SleepMs(ms);
    // After the sleep, the line is brought up to the clock's new time.
    virtual_->Line().AdvanceTo(Clock().NowUs());
}

std::string DescribeCache(const CISMDevice& model) {
    const SFamilySlot& s = model.Slot();
    std::ostringstream text;
    text << "family " << model.GetFamilyIndex() << ", maint baud code " << model.GetMaintBaudCode()
         << ", routing " << s.routingSwitch << "/" << int(s.snoop) << ", " << s.product << " / "
         << s.partNumber << " / " << s.revision << ", port type " << s.devicePortType
         << ", battery " << s.batterySleep << "/" << s.batteryWake << "\nmodbus "
         << s.modbusBaudCode << " " << s.modbusDataBits << " " << s.modbusParity << " "
         << s.modbusMode << " " << s.modbusStopBits << " address " << s.modbusAddress << " timeout "
         << s.hostTimeout << " options " << int(s.ioOptionA) << "/" << int(s.ioOptionB) << "/"
         << int(s.ioOptionC) << " units " << s.factoryUnits << " extended " << int(s.extendedIo)
         << " " << s.ioLabel << " " << s.ioRevision << " (" << s.ioRevisionNumber << ") writes "
         << s.eepromWriteCount << "\nradio " << (model.IsRadioImageRead() ? "read " : "")
         << HexBytes(std::vector<uint8_t>(model.RadioImageBytes().begin(),
                                          model.RadioImageBytes().end()),
                     256);
    return text.str();
}

namespace {

std::string DescribeBench(DeviceBench& bench) {
    std::string text = DescribeDevice(bench.Device());
    // Only a bench with a coprocessor adds its option word to the description.
    if (sim::Coprocessor* coprocessor = bench.Coprocessor())
        text += "\noption word " + std::to_string(coprocessor->Registers().OptionWord());
    return text;
}

}  // namespace

Outcome RunDeviceCase(const DeviceSequence& sequence, const std::function<void(FaultPlan&)>& arm) {
    DeviceBench bench(sequence.config, sequence.coprocessor);
    if (sequence.prepare)
        sequence.prepare(bench);
    Outcome o;
    o.deviceBefore = DescribeBench(bench);
    o.cacheBefore = DescribeCache(bench.Model());
    if (sequence.files)
        o.filesBefore = sequence.files(bench);
    // Counting restarts after prepare and the before-descriptions, so only the sequence's own
    // exchanges are numbered; the fault is armed only then.
    bench.Plan().Restart();
    arm(bench.Plan());
    const uint64_t start = bench.Clock().NowUs();
    o.result = sequence.run(bench);
    // The clock counts microseconds: a start of 5000000 and an end of 7250400 give 2250 ms.
    o.elapsedMs = (bench.Clock().NowUs() - start) / 1000;
    for (const std::string& text : bench.messages.Texts())
        if (text.rfind("Error restoring", 0) == 0)
            o.toldNotRestored = true;
    // The fault is withdrawn before settling, so the device's timers run without one.
    bench.Plan().Clean();
    bench.Settle(sequence.settleMs);
    o.deviceAfter = DescribeBench(bench);
    o.cacheAfter = DescribeCache(bench.Model());
    if (sequence.files)
        o.filesAfter = sequence.files(bench);
    o.exchanges = bench.Plan().Exchanges();
    return o;
}

}  // namespace kestrune::faults
