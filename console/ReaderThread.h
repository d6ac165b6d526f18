#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "link/maintport/MSP_Protocol.h"

namespace kestrune {

// The PC Port tab's reader: while the tab is in Monitor or Terminal mode it pulls what the
// device sends by itself off the port. Each Read hands the bytes to the port's traffic log,
// which tells the log window. Reads up to 4096 bytes at a time; sleeps 1 ms only when nothing
// came, so a burst is read without delay.
//
// Stopping clears the run flag and waits at most 2000 ms for the thread to say it has ended;
// a thread that has not ended by then is left to end by itself at its next loop (it holds its
// own share of the state it uses, never the ReaderThread).
class ReaderThread {
public:
    static constexpr size_t kChunk = 4096;
    static constexpr int kIdleSleepMs = 1;
    static constexpr int kStopWaitMs = 2000;

    // Called on the reader thread after every read that brought bytes.
    using ReadObserver = std::function<void(size_t count)>;

    ReaderThread() = default;
    ~ReaderThread() { Stop(); }
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // Stops a reader that runs, probes the port with one read of at most one byte (logged like
    // any other) and, when that read works, starts reading. False when the probe failed.
    bool Start(MSP_Protocol& port);
    // False when the reader did not end within kStopWaitMs; harmless when none runs.
    bool Stop();
    bool IsRunning() const { return state_ != nullptr; }

    void SetReadObserver(ReadObserver observer) { observer_ = std::move(observer); }
    // Bytes read since the object was made.
    uint64_t BytesRead() const { return bytesRead_->load(); }

private:
    struct State {
        std::atomic<bool> running{true};
        std::mutex lock;
        std::condition_variable doneSignal;
        bool done = false;
    };

    std::shared_ptr<State> state_;
    std::thread thread_;
    ReadObserver observer_;
    std::shared_ptr<std::atomic<uint64_t>> bytesRead_ = std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace kestrune
