#include "console/ReaderThread.h"

#include <chrono>
#include <vector>

namespace kestrune {

bool ReaderThread::Start(MSP_Protocol& port) {
    Stop();
    uint8_t probe = 0;
    size_t got = 0;
    if (!port.Read(&probe, 1, got))
        return false;
    auto state = std::make_shared<State>();
    state_ = state;
    auto counter = bytesRead_;
    ReadObserver observer = observer_;
    thread_ = std::thread([state, counter, observer, &port] {
        std::vector<uint8_t> buffer(kChunk);
        while (state->running.load()) {
            size_t count = 0;
            if (!port.Read(buffer.data(), buffer.size(), count) || count == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
                continue;
            }
            counter->fetch_add(count);
            if (observer)
                observer(count);
        }
        std::lock_guard<std::mutex> guard(state->lock);
        state->done = true;
        state->doneSignal.notify_all();
    });
    return true;
}

bool ReaderThread::Stop() {
    if (!state_)
        return true;
    state_->running.store(false);
    bool ended;
    {
        std::unique_lock<std::mutex> guard(state_->lock);
        ended = state_->doneSignal.wait_for(guard, std::chrono::milliseconds(kStopWaitMs),
                                            [this] { return state_->done; });
    }
    if (ended)
        thread_.join();
    else
        thread_.detach();
    state_.reset();
    return ended;
}

}  // namespace kestrune
