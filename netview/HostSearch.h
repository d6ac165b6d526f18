#pragma once

#include <atomic>

#include "netview/ChannelSearch.h"

namespace kestrune {

class CISMDevice;

struct HostSearchOutcome {
    // EnterRadioCommandMode's result; when it is not 0 nothing else ran.
    int enterResult = 0;
    // RunChannelSearch's end code.
    int endCode = kSearchFinished;
    // ExitRadioCommandMode's result.
    int exitResult = 0;
};

// A whole search for in-range hosts of a network, in the calling thread: the radio enters its
// command mode with networkId, the channels are searched, and the radio leaves command mode
// with its settings put back. The device's family index is the same afterwards. Messages the
// device model shows itself go through its message boxes; the end code's message is the
// caller's (ChannelSearchEndMessage).
HostSearchOutcome SearchInRangeHosts(CISMDevice& device, int networkId,
                                     const ChannelSearchRange& range, const std::atomic<bool>& run,
                                     ChannelSearchObserver& observer);

}  // namespace kestrune
