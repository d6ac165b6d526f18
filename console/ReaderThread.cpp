/*
 * Runs the PC Port tab's reader in one of two hosts: ReaderThread on its own std::thread, or
 * OwnerReader as the LineOwner's background activity. Both use ReadUntilStopped and a shared byte
 * counter. Each Start stops the previous reader and gives the worker shared_ptr copies of its
 * state and counter, so a worker that outlives Stop touches only those. The port is captured by
 * reference and must outlive the worker.
 */
#include "console/ReaderThread.h"

#include <chrono>

#include "device/LineOwner.h"

namespace kestrune {

// Typed bytes are written one at a time before each read. A failed read and an empty read both
// sleep kIdleSleepMs; the counter is bumped before the observer runs.
void ReaderHost::ReadUntilStopped(MSP_Protocol& port, const std::atomic<bool>& stop,
                                  const std::function<std::vector<uint8_t>()>& typed,
                                  const ReadObserver& observer, std::atomic<uint64_t>& counter) {
    std::vector<uint8_t> buffer(kChunk);
    while (!stop.load()) {
        if (typed)
            for (uint8_t byte : typed())
                port.Write(&byte, 1);
        size_t count = 0;
        if (!port.Read(buffer.data(), buffer.size(), count) || count == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
            continue;
        }
        counter.fetch_add(count);
        if (observer)
            observer(count);
    }
}

bool ReaderThread::Start(MSP_Protocol& port, bool purgeFirst) {
    Stop();
    if (purgeFirst)
        port.Purge();
    uint8_t probe = 0;
    size_t got = 0;
    // The probe runs on the caller's thread. When it fails, no state is kept, so IsRunning stays
    // false.
    if (!port.Read(&probe, 1, got))
        return false;
    auto state = std::make_shared<State>();
    state_ = state;
    auto counter = bytesRead_;
    ReadObserver observer = observer_;
    thread_ = std::thread([state, counter, observer, &port] {
        ReadUntilStopped(port, state->stop, {}, observer, *counter);
        // done is set under the lock, so Stop's predicate wait cannot miss the notify.
        std::lock_guard<std::mutex> guard(state->lock);
        state->done = true;
        state->doneSignal.notify_all();
    });
    return true;
}

bool ReaderThread::Stop() {
    if (!state_)
        return true;
    state_->stop.store(true);
    bool ended;
    {
        std::unique_lock<std::mutex> guard(state_->lock);
        // Waits at most kStopWaitMs. A thread that has not ended is detached rather than joined,
        // so Stop never blocks longer than that.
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

bool OwnerReader::Start(MSP_Protocol& port, bool purgeFirst) {
    Stop();
    auto state = std::make_shared<State>();
    // A Purge requested while no reader ran is carried into this Start. Start always returns true;
    // a failed probe shows only later as IsRunning false.
    state->purge = purgeFirst || purgePending_;
    purgePending_ = false;
    state_ = state;
    auto counter = bytesRead_;
    ReadObserver observer = observer_;
    owner_.SetBackground("Console reader",
                         [state, counter, observer, &port](const std::atomic<bool>& stop) {
                             // exchange clears the request, so each purge runs once, before the
                             // next read.
                             if (state->purge.exchange(false))
                                 port.Purge();
                             // probed lives in the shared state, so when the owner restarts the
                             // activity after a job, the port is not probed again.
                             if (!state->probed) {
                                 uint8_t probe = 0;
                                 size_t got = 0;
                                 if (!port.Read(&probe, 1, got)) {
                                     // Returning without being asked to ends the background
                                     // activity for good.
                                     state->failed = true;
                                     return;
                                 }
                                 state->probed = true;
                             }
                             // Swapping under the lock drains the queue at once, so Type can keep
                             // appending while the taken bytes are written.
                             auto typed = [&state] {
                                 std::vector<uint8_t> bytes;
                                 std::lock_guard guard(state->lock);
                                 bytes.swap(state->typed);
                                 return bytes;
                             };
                             ReadUntilStopped(port, stop, typed, observer, *counter);
                         });
    return true;
}

bool OwnerReader::Stop() {
    if (state_) {
        owner_.ClearBackground();
        state_.reset();
    }
    return true;
}

void OwnerReader::Type(MSP_Protocol&, uint8_t byte) {
    // Bytes typed while no reader runs, or beyond kTypedMax, are dropped.
    if (!state_)
        return;
    std::lock_guard guard(state_->lock);
    if (state_->typed.size() < kTypedMax)
        state_->typed.push_back(byte);
}

// Without a reader, the request waits in purgePending_ for the next Start.
void OwnerReader::Purge(MSP_Protocol&) {
    if (state_)
        state_->purge = true;
    else
        purgePending_ = true;
}

}  // namespace kestrune
