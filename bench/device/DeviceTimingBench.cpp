// Line time of the device model's operations against the simulated device, on the virtual
// clock: what a technician waits for each operation on a real cable at the same rates.
#include <cstdio>
#include <functional>
#include <string>

#include "device/CISMDevice.h"
#include "netview/HostSearch.h"
#include "tests/device/support/SimulatedDevice.h"

namespace {

using kestrune::test::SimulatedDevice;

// Runs operation and prints the virtual time it took and its result.
void Report(const std::string& what, SimulatedDevice& sim, const std::function<int()>& operation) {
    // Times come from the simulated device's virtual clock in microseconds; dividing the
    // difference by 1e6 prints 1 500 000 µs as 1.500 s.
    const uint64_t start = sim.Clock().NowUs();
    const int result = operation();
    const double seconds = static_cast<double>(sim.Clock().NowUs() - start) / 1e6;
    std::printf("%-54s %8.3f s  (result %d)\n", what.c_str(), seconds, result);
}

// Observer for the host search that ignores every channel and in-range report, so only the
// search's total time and end code are printed.
class Quiet : public kestrune::ChannelSearchObserver {
public:
    void OnTestingChannel(int) override {}
    void OnHostInRange(int, int) override {}
};

}  // namespace

int main() {
    namespace sim = kestrune::sim;
    // Each of families 1 to 4 gets a simulated device of its own.
    for (int family = 1; family <= 4; ++family) {
        SimulatedDevice d(family);
        Report("ReadDeviceInfo, family " + std::to_string(family), d,
               [&] { return d.Model().ReadDeviceInfo(); });
    }
    {
        // These four operations share one device, so each starts from the state the one before
        // left; the difference in clock readings keeps their times apart.
        SimulatedDevice d(2);
        Report("ReadStatus on an answering device", d, [&] { return d.Model().ReadStatus(); });
        Report("ReadRadioImage", d, [&] { return d.Model().ReadRadioImage(); });
        Report("WriteRadioImage", d, [&] { return d.Model().WriteRadioImage(); });
        // run stays true throughout, so the host search is never cancelled.
        std::atomic<bool> run{true};
        Quiet quiet;
        Report("host search, channels 0-55 at 1.0 s, enter and exit", d, [&] {
            return kestrune::SearchInRangeHosts(d.Model(), 1, {0, 55, 1000}, run, quiet).endCode;
        });
    }
    {
        // The device listens at 1200 while the model's port is reopened at 9600, so the time
        // includes finding the right rate.
        sim::DeviceConfig config = sim::DefaultDeviceConfig(2);
        config.maintBaud = 1200;
        SimulatedDevice d(config);
        d.Model().GetPort().Close();
        d.Model().GetPort().SetBaudRate(9600);
        d.Model().GetPort().Open(false);
        Report("ReadStatus, device found at 1200 by the rate search", d,
               [&] { return d.Model().ReadStatus(); });
    }
    {
        SimulatedDevice d(2);
        sim::LineFaults faults;
        // A silent line never answers, so this shows how long ReadStatus waits before it gives up.
        faults.silent = true;
        d.Virtual().Line().SetFaults(faults);
        Report("ReadStatus on a silent device", d, [&] { return d.Model().ReadStatus(); });
    }
    {
        kestrune::test::SimulatedDeviceOptions options;
        sim::CoprocConfig coproc;
        coproc.firmware = sim::CoprocFirmware::Older;
        coproc.revisionText = "7730617-005";
        coproc.mode = 1;
        options.coprocessor = coproc;
        // The coprocessor options go with a family 3 device.
        SimulatedDevice d(sim::DefaultDeviceConfig(3), options);
        Report("ReadDeviceInfo, I/O client on older firmware (Modbus)", d,
               [&] { return d.Model().ReadDeviceInfo(); });
    }
    // The exit status is 0 whatever the results; the bench only reports.
    return 0;
}
