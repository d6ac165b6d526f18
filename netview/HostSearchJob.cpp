/*
 * Turns the network view's request into a channel range and runs the host search once the device's
 * port is open.
 */
#include "netview/HostSearchJob.h"

#include <algorithm>

#include "device/CISMDevice.h"

namespace kestrune {

int ClampSearchDelayTenths(int tenths) {
    return std::clamp(tenths, 0, 25);
}

HostSearchOutcome RunHostSearch(CISMDevice& device, const HostSearchRequest& request,
                                const std::atomic<bool>& run, HostSearchProgress& progress,
                                bool& openPortFailed) {
    openPortFailed = false;
    MSP_Comm& port = device.GetPort();
    if (!port.IsOpen())
        port.Open(false);
    if (!port.IsOpen()) {
        openPortFailed = true;
        // This default outcome looks like a finished search with nothing found, so callers must
        // check openPortFailed before reading it.
        return {};
    }
    // Example: 10 tenths become 1000 ms, and negative tenths clamp to 0.
    const ChannelSearchRange range{
        request.firstChannel, request.lastChannel,
        static_cast<uint32_t>(ClampSearchDelayTenths(request.delayTenths)) * 100};
    return SearchInRangeHosts(device, request.networkId, range, run, progress);
}

}  // namespace kestrune
