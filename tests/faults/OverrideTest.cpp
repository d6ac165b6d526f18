// Every fault at every exchange of the maintenance-port override: the device is asked for
// pass-through, the program runs, the break ends it and the device is read again.
#include <gtest/gtest.h>

#include <memory>

#include "console/OverrideJob.h"
#include "tests/console/LinePage.h"
#include "tests/faults/DeviceBench.h"

namespace kestrune::faults {
namespace {

// A program that starts and ends at once.
class AtOnceLauncher final : public ProgramLauncher {
public:
    bool Start(const std::string&, const std::vector<std::string>&, const std::string&) override {
        return true;
    }
    bool WaitForExit(const std::atomic<bool>&) override { return true; }
};

struct Override {
    explicit Override(CISMDevice& device)
        : page(device.GetPort(), 3),
          model(device.GetProfile()),
          job(device, page, model, launcher, device.Messages(), status) {
        model.Fill();
        model.Browse("/opt/tools/terminal");
    }
    test::LinePage page;
    OverrideModel model;
    AtOnceLauncher launcher;
    test::FakeStatusLine status;
    OverrideJob job;
};

TEST(OverrideFaults, ProgramRunAndExit) {
    auto tab = std::make_shared<std::unique_ptr<Override>>();
    DeviceSequence s;
    s.config = sim::DefaultDeviceConfig(2);
    s.prepare = [tab](DeviceBench& b) {
        ASSERT_EQ(b.Model().ReadDeviceInfo(), 0);
        *tab = std::make_unique<Override>(b.Model());
    };
    s.run = [tab](DeviceBench&) { return static_cast<int>((*tab)->job.Initiate()); };
    // Shorter than the device's own override time-out (28 s): a pass-through left behind by a
    // failed override shows as a changed device.
    s.settleMs = 1000;
    const std::set<int> failures = {static_cast<int>(OverrideResult::NotResponding),
                                    static_cast<int>(OverrideResult::FamilyMismatch),
                                    static_cast<int>(OverrideResult::PassThroughRefused),
                                    static_cast<int>(OverrideResult::ReadAfterFailed)};
    RunFaultTable(
        {"override", failures, 120000, kEveryFault, true, false},
        [&](const std::function<void(FaultPlan&)>& arm) { return RunDeviceCase(s, arm); });
}

}  // namespace
}  // namespace kestrune::faults
