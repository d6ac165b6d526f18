#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/maintport/MSP_Protocol.h"

namespace kestrune {

class LineOwner;

// Called where the reader runs after every read that brought bytes.
using ReadObserver = std::function<void(size_t count)>;

// The PC Port tab's reader: while the tab is in Monitor or Terminal mode it pulls what the
// device sends by itself off the port. Each Read hands the bytes to the port's traffic log,
// which tells the log window. Reads up to kChunk bytes at a time; sleeps kIdleSleepMs only when
// nothing came, so a burst is read without delay. Characters typed into the log window go to
// the port through the reader's host too, so that they never meet another user of the line.
class ReaderHost {
public:
    static constexpr size_t kChunk = 4096;
    static constexpr int kIdleSleepMs = 1;

    virtual ~ReaderHost() = default;
    // Stops a reader that runs and starts one on port: it purges the port first when
    // purgeFirst, probes it with one read of at most one byte (logged like any other) and, when
    // that read works, reads until stopped. False when the probe is known to have failed.
    virtual bool Start(MSP_Protocol& port, bool purgeFirst) = 0;
    // False when the reader did not end in time; harmless when none runs.
    virtual bool Stop() = 0;
    virtual bool IsRunning() const = 0;
    // Writes a typed byte to the port (while a reader runs).
    virtual void Type(MSP_Protocol& port, uint8_t byte) = 0;
    // Empties the port's queues now or, where the reader's host owns the line, before the reader
    // next reads.
    virtual void Purge(MSP_Protocol& port) = 0;

    void SetReadObserver(ReadObserver observer) { observer_ = std::move(observer); }
    // Bytes read since the host was made.
    uint64_t BytesRead() const { return bytesRead_->load(); }

protected:
    // The reading loop: until stop is raised, write what typed holds (when given), read what
    // the port holds, sleep when nothing came.
    static void ReadUntilStopped(MSP_Protocol& port, const std::atomic<bool>& stop,
                                 const std::function<std::vector<uint8_t>()>& typed,
                                 const ReadObserver& observer, std::atomic<uint64_t>& counter);

    ReadObserver observer_;
    std::shared_ptr<std::atomic<uint64_t>> bytesRead_ = std::make_shared<std::atomic<uint64_t>>(0);
};

// The reader on a thread of its own, for a program where nothing else uses the port meanwhile
// (the console's tests and benchmark). Typed bytes are written at once from the caller's thread.
//
// Stopping clears the run flag and waits at most kStopWaitMs for the thread to say it has ended;
// a thread that has not ended by then is left to end by itself at its next loop (it holds its
// own share of the state it uses, never the ReaderThread).
class ReaderThread final : public ReaderHost {
public:
    static constexpr int kStopWaitMs = 2000;

    ReaderThread() = default;
    ~ReaderThread() override { Stop(); }
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    bool Start(MSP_Protocol& port, bool purgeFirst = false) override;
    bool Stop() override;
    bool IsRunning() const override { return state_ != nullptr; }
    void Type(MSP_Protocol& port, uint8_t byte) override { port.Write(&byte, 1); }
    void Purge(MSP_Protocol& port) override { port.Purge(); }

private:
    struct State {
        std::atomic<bool> stop{false};
        std::mutex lock;
        std::condition_variable doneSignal;
        bool done = false;
    };

    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The reader as the background activity of the line's owner: it reads whenever no device job
// runs, steps aside for each job and comes back after it. Typed bytes wait (at most kTypedMax)
// for the reader to write them; a purge is done by the reader before it next reads.
class OwnerReader final : public ReaderHost {
public:
    static constexpr size_t kTypedMax = 4096;

    explicit OwnerReader(LineOwner& owner) : owner_(owner) {}
    ~OwnerReader() override { Stop(); }
    OwnerReader(const OwnerReader&) = delete;
    OwnerReader& operator=(const OwnerReader&) = delete;

    bool Start(MSP_Protocol& port, bool purgeFirst) override;
    bool Stop() override;
    bool IsRunning() const override { return state_ && !state_->failed.load(); }
    void Type(MSP_Protocol& port, uint8_t byte) override;
    void Purge(MSP_Protocol& port) override;

private:
    struct State {
        std::atomic<bool> purge{false};
        std::atomic<bool> failed{false};
        bool probed = false;  // the worker's
        std::mutex lock;
        std::vector<uint8_t> typed;  // guarded by lock
    };

    LineOwner& owner_;
    std::shared_ptr<State> state_;
    bool purgePending_ = false;
};

}  // namespace kestrune
