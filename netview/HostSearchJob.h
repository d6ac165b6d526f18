#pragma once

#include <atomic>
#include <cstdint>

#include "netview/HostSearch.h"

namespace kestrune {

class CISMDevice;

// Progress of a search, reported from the thread that runs it, in this order: any number of
// OnTestingChannel and OnHostInRange. A view queues them to its window: the search never waits
// for the window.
using HostSearchProgress = ChannelSearchObserver;

// What the network view asks of one search: its edits' values.
struct HostSearchRequest {
    int networkId = 0;
    int firstChannel = 0;
    int lastChannel = 55;
    int delayTenths = 10;  // x 100 ms; above 25 is 25
};

// The delay a request gets: above 25 tenths is 25 (the value to write back to its edit).
int ClampSearchDelayTenths(int tenths);

// The network view's host search as one device job, in the calling thread (the job runner's
// worker): the radio enters its command mode with the network id, the channels are searched
// while run stays set (it is read once per channel), and the radio leaves command mode with its
// settings and the device's family index put back, also after run was cleared (a cancelled
// job's restore steps). openPortFailed is set, and nothing else happens, when the port is closed
// and cannot be opened.
HostSearchOutcome RunHostSearch(CISMDevice& device, const HostSearchRequest& request,
                                const std::atomic<bool>& run, HostSearchProgress& progress,
                                bool& openPortFailed);

}  // namespace kestrune
