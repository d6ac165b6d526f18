/*
 * Runs the channel search inside the device's radio command mode and leaves the device's family
 * index as it found it.
 */
#include "netview/HostSearch.h"

#include "device/CISMDevice.h"

namespace kestrune {

HostSearchOutcome SearchInRangeHosts(CISMDevice& device, int networkId,
                                     const ChannelSearchRange& range, const std::atomic<bool>& run,
                                     ChannelSearchObserver& observer) {
    HostSearchOutcome outcome;
    const int family = device.GetFamilyIndex();
    outcome.enterResult = device.EnterRadioCommandMode(networkId);
    // The search and the exit run only after a successful enter. The exit runs whatever end code
    // the search returned.
    if (outcome.enterResult == 0) {
        outcome.endCode = RunChannelSearch(device, device.GetClock(), range, run, observer);
        outcome.exitResult = device.ExitRadioCommandMode();
    }
    device.SetFamilyIndex(family);
    return outcome;
}

}  // namespace kestrune
