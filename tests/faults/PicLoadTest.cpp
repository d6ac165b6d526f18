// Every fault at every exchange of a coprocessor load (revision, command, pass-through, the
// records, the checksum, the revision after): the coprocessor ends with the new firmware, or
// still runs its old one, or the failure lists where it was left and a second load, as the
// command-line tool's next run makes it, brings the new firmware.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "loaders/pic/PicLoaderJobs.h"
#include "sim/coproc/PicFirmwareImage.h"
#include "tests/faults/DeviceBench.h"

namespace kestrune::faults {
namespace {

using Jobs = PicLoaderJobs;

// The status list, kept.
struct Lines final : StatusLine {
    void SetStatus(const std::string& text) override { lines.push_back(text); }
    bool Has(const std::string& text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    std::vector<std::string> lines;
};

IntelHexImage Firmware() {
    IntelHexImage image;
    size_t badLine = 0;
    std::string error;
    EXPECT_EQ(ParseIntelHex(sim::PicFirmwareHex("7730617-007", 0x0800, 64), image, badLine, error),
              kHexOk)
        << error;
    return image;
}

// What the coprocessor runs and holds.
std::string DescribeCoprocessor(sim::Coprocessor& coproc) {
    std::ostringstream text;
    const std::vector<uint8_t>& memory = coproc.BootLoader().Memory();
    unsigned sum = 0;
    for (size_t a = sim::PicBootLoader::kProgramFirst; a < memory.size(); ++a)
        sum = (sum * 31 + memory[a]) & 0xFFFFFF;
    text << "coprocessor "
         << (coproc.Firmware() == sim::CoprocFirmware::BootLoader
                 ? "in its boot loader"
                 : "runs " + coproc.Config().revisionText)
         << ", program memory " << sum;
    return text.str();
}

// The load as "kestrune pic load" runs it: a break for a pass-through left behind, then the load.
int Load(DeviceBench& bench, Lines& lines) {
    Jobs jobs(bench.Model(), lines, bench.messages);
    jobs.EndLeftoverPassThrough();
    return jobs.StartDownload(Firmware());
}

TEST(PicLoadFaults, PicLoad) {
    SequenceRules rules;
    rules.name = "coprocessor load";
    rules.failureCodes = {Jobs::kNoClient,       Jobs::kCommTimeout,    Jobs::kNotIoClient,
                          Jobs::kCommandFailed,  Jobs::kOverrideFailed, Jobs::kPortOpenFailed,
                          Jobs::kDownloadFailed, Jobs::kVerifyFailed,   Jobs::kStillInBootLoader,
                          Jobs::kPortNotOpen};
    rules.boundMs = 60000;
    // The model re-reads the device: what it holds after a failure is what it last read.
    rules.cacheKeptOnFailure = false;
    RunFaultTable(rules, [&](const std::function<void(FaultPlan&)>& arm) {
        sim::CoprocConfig coproc;
        coproc.revisionText = "7730617-006";
        DeviceBench bench(sim::DefaultDeviceConfig(3), coproc);
        Outcome o;
        o.deviceBefore =
            DescribeDevice(bench.Device()) + "\n" + DescribeCoprocessor(*bench.Coprocessor());
        o.cacheBefore = DescribeCache(bench.Model());
        bench.Plan().Restart();
        arm(bench.Plan());
        Lines lines;
        const uint64_t start = bench.Clock().NowUs();
        o.result = Load(bench, lines);
        o.elapsedMs = (bench.Clock().NowUs() - start) / 1000;
        o.exchanges = bench.Plan().Exchanges();
        bench.Plan().Clean();
        bench.Settle(30000);
        std::string after =
            DescribeDevice(bench.Device()) + "\n" + DescribeCoprocessor(*bench.Coprocessor());
        if (o.result != Jobs::kOk && after != o.deviceBefore) {
            // The failure lists where the coprocessor was left: its boot loader, the new
            // firmware verified (the line failed afterwards), or the new firmware running
            // (its checksum answer was spoilt). The next run loads it.
            const bool told = lines.Has(Jobs::kStillInBootLoaderStatus) ||
                              lines.Has(Jobs::kVerifiedOk) ||
                              lines.Has("PIC revision:  7730617-007 (I/O Client)");
            EXPECT_TRUE(told) << ::testing::PrintToString(lines.lines);
            o.recoveredAsReported = told;
            Lines again;
            EXPECT_EQ(Load(bench, again), Jobs::kOk) << ::testing::PrintToString(again.lines);
            bench.Settle(1000);
            after =
                DescribeDevice(bench.Device()) + "\n" + DescribeCoprocessor(*bench.Coprocessor());
        }
        o.deviceAfter = after;
        o.cacheAfter = DescribeCache(bench.Model());
        return o;
    });
}

}  // namespace
}  // namespace kestrune::faults
