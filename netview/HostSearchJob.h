#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "netview/HostSearch.h"

namespace kestrune {

class CISMDevice;

// Progress of a search, reported from the search's own thread in this order: any number of
// OnTestingChannel and OnHostInRange, then OnSearchEnded once, after the device is free again.
// OnSearchEnded must not wait for the thread that starts searches (a view posts it).
class HostSearchProgress : public ChannelSearchObserver {
public:
    virtual void OnSearchEnded(const HostSearchOutcome& outcome) = 0;
};

// What the network view asks of one search: its edits' values.
struct HostSearchRequest {
    int networkId = 0;
    int firstChannel = 0;
    int lastChannel = 55;
    int delayTenths = 10;  // x 100 ms; above 25 is 25
};

// The network view's host search on a thread of its own, so that the window stays responsive
// and can abort. The whole sequence runs there: the radio enters its command mode with the
// network id, the channels are searched while the run flag stays set (it is read once per
// channel), and the radio leaves command mode with its settings and the device's family index
// put back, also after an abort. The device is the search's alone until OnSearchEnded: the view
// disables every control that would use the port meanwhile.
class HostSearchJob {
public:
    static constexpr uint32_t kAbortWaitMs = 3000;

    HostSearchJob() = default;
    ~HostSearchJob();
    HostSearchJob(const HostSearchJob&) = delete;
    HostSearchJob& operator=(const HostSearchJob&) = delete;

    // Starts a search; false, and nothing starts, while one runs. device and progress must
    // outlive it.
    bool Start(CISMDevice& device, const HostSearchRequest& request, HostSearchProgress& progress);
    bool Running() const;
    // Clears the run flag: the search ends after the channel in hand. Safe from any thread,
    // also from the progress calls.
    void RequestAbort() { run_.store(false); }
    // Clears the run flag and waits up to waitMs for the search to end; true when it has.
    bool Abort(uint32_t waitMs = kAbortWaitMs);
    // Waits until the search has ended and its OnSearchEnded has returned (or waitMs has
    // passed); true when it has.
    bool Wait(uint32_t waitMs);

    // The outcome of the last search that has ended.
    HostSearchOutcome LastOutcome() const;

    // The delay a request gets: above 25 tenths is 25 (the value to write back to its edit).
    static int ClampDelayTenths(int tenths);

private:
    void Join();

    std::thread thread_;
    std::atomic<bool> run_{false};
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;  // the device is the search's
    bool finished_ = true;  // the search's thread has made its last call
    HostSearchOutcome outcome_;
};

}  // namespace kestrune
