#include "netview/HostSearchJob.h"

#include <algorithm>
#include <chrono>

namespace kestrune {

HostSearchJob::~HostSearchJob() {
    Abort();
    Join();
}

int HostSearchJob::ClampDelayTenths(int tenths) {
    return std::clamp(tenths, 0, 25);
}

bool HostSearchJob::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

HostSearchOutcome HostSearchJob::LastOutcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

void HostSearchJob::Join() {
    if (thread_.joinable())
        thread_.join();
}

bool HostSearchJob::Start(CISMDevice& device, const HostSearchRequest& request,
                          HostSearchProgress& progress) {
    {
        std::lock_guard lock(mutex_);
        if (running_)
            return false;
        running_ = true;
        finished_ = false;
    }
    Join();  // the thread of the previous search has ended its last call
    run_.store(true);
    const ChannelSearchRange range{
        request.firstChannel, request.lastChannel,
        static_cast<uint32_t>(ClampDelayTenths(request.delayTenths)) * 100};
    const int networkId = request.networkId;
    thread_ = std::thread([this, &device, &progress, networkId, range] {
        const HostSearchOutcome outcome =
            SearchInRangeHosts(device, networkId, range, run_, progress);
        {
            std::lock_guard lock(mutex_);
            outcome_ = outcome;
            running_ = false;
        }
        progress.OnSearchEnded(outcome);
        std::lock_guard lock(mutex_);
        finished_ = true;
        ended_.notify_all();
    });
    return true;
}

bool HostSearchJob::Wait(uint32_t waitMs) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return finished_; });
}

bool HostSearchJob::Abort(uint32_t waitMs) {
    RequestAbort();
    return Wait(waitMs);
}

}  // namespace kestrune
