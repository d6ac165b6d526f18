// Every fault at every exchange of a flash load (boot loader entry, erase, load, start): the
// device ends with the new firmware, or still runs its old one, or the failure says it stays
// erased in its boot loader and a second load recovers it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "bootloader/msp430/MSP_BootLoader.h"
#include "formats/TiTxt.h"
#include "sim/SimTransport.h"
#include "sim/bsl/Msp430Chip.h"
#include "tests/faults/FaultTable.h"

namespace kestrune::faults {
namespace {

// A small firmware that reports revision; vectors point at its start.
std::vector<MemorySegment> Firmware(const std::string& revision) {
    constexpr uint16_t kStart = 0xFFC0;
    MemorySegment code{kStart, {}};
    const std::string tag = std::string(sim::Msp430Memory::kRevisionTag) + revision;
    code.bytes.assign(tag.begin(), tag.end());
    code.bytes.push_back(0);
    while (code.bytes.size() < 0xFFE0 - kStart)
        code.bytes.push_back(static_cast<uint8_t>(code.bytes.size() * 7 + 3));
    MemorySegment vectors{0xFFE0, {}};
    for (int i = 0; i < 16; ++i) {
        vectors.bytes.push_back(static_cast<uint8_t>(kStart & 0xFF));
        vectors.bytes.push_back(static_cast<uint8_t>(kStart >> 8));
    }
    return {code, vectors};
}

struct Quiet final : FlashLoaderListener {
    void OnStatus(const std::string&) override {}
    void OnProgress(int) override {}
    void OnStepDone(FlashStep) override {}
};

std::string DescribeChip(sim::Msp430Chip& chip) {
    if (chip.GetMode() == sim::Msp430Chip::Mode::Firmware && chip.Firmware())
        return "runs firmware " + chip.Firmware()->Config().revision;
    return "in its boot loader";
}

// The load as "kestrune flash" runs it: read the file once, enter the boot loader, erase, load,
// read back and compare, start the firmware; a failure before the erase starts the old firmware
// again, one after it leaves the device in its boot loader.
int Load(sim::VirtualDevice& device, FaultPlan& plan, const std::string& file) {
    OpenOutcome opened = plan.Opener()(device.PortName());
    if (!opened.transport)
        return MSP_BootLoader::kNoReply;
    SerialTransport& line = *opened.transport;
    line.Configure(LineSettings{9600, 8, Parity::Even, StopBits::One});
    Quiet quiet;
    MSP_BootLoader loader(device.Clock());
    loader.SetPortHandle(&line);
    loader.SetNotifyWindow(&quiet);
    loader.SetFileName(file);
    loader.SetPatchDirectory(std::filesystem::path(file).parent_path().string());
    int result = loader.ReadFiles();
    if (result == MSP_BootLoader::kOk)
        result = loader.EnterBootLoader();
    if (result == MSP_BootLoader::kOk) {
        result = loader.EraseFlash();
        if (result == MSP_BootLoader::kCannotOpenFile)
            loader.StartApplication();
        else if (result == MSP_BootLoader::kOk)
            result = loader.LoadFlash();
    }
    if (result == MSP_BootLoader::kOk) {
        loader.SetVerifyMode(1);
        result = loader.VerifyFlash();
    }
    if (result == MSP_BootLoader::kOk)
        loader.StartApplication();
    return result;
}

TEST(FlashLoadFaults, FlashLoad) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kestrune_faults_flash_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "fw.txt").string();
    std::ofstream(file, std::ios::binary) << FormatTiTxt(Firmware("2.00"));

    SequenceRules rules;
    rules.name = "flash load";
    rules.failureCodes = {
        MSP_BootLoader::kBadReply,       MSP_BootLoader::kNoReply, MSP_BootLoader::kNak,
        MSP_BootLoader::kRefused7x,      MSP_BootLoader::kNoSync,  MSP_BootLoader::kEraseRefused,
        MSP_BootLoader::kCannotOpenFile, MSP_BootLoader::kMismatch};
    rules.boundMs = 180000;
    rules.deviceFrames = false;
    RunFaultTable(rules, [&](const std::function<void(FaultPlan&)>& arm) {
        sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
        config.revision = "1.00";
        sim::Msp430Chip chip(config);
        sim::VirtualDevice device(chip);
        FaultPlan plan(device.Line(), nullptr);
        Outcome o;
        o.deviceBefore = DescribeChip(chip);
        arm(plan);
        const uint64_t start = device.Clock().NowUs();
        o.result = Load(device, plan, file);
        o.elapsedMs = (device.Clock().NowUs() - start) / 1000;
        o.exchanges = plan.Exchanges();
        plan.Clean();
        device.Clock().SleepMs(1000);
        device.Line().AdvanceTo(device.Clock().NowUs());
        if (o.result != MSP_BootLoader::kOk && chip.GetMode() != sim::Msp430Chip::Mode::Firmware) {
            // The device stays in its boot loader, as the failure says: load it again.
            o.recoveredAsReported = true;
            EXPECT_EQ(Load(device, plan, file), MSP_BootLoader::kOk);
        }
        o.deviceAfter = DescribeChip(chip);
        return o;
    });
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrune::faults
