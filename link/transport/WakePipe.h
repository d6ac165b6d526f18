#pragma once

#include <chrono>
#include <cstdint>

namespace kestrune {

// A self-pipe that lets Close() wake a thread blocked in poll() on the same line: the blocked
// call polls this pipe's read end beside the line and returns when Signal() was called.
// POSIX only; every call is safe from any thread.
class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // False when the pipe could not be created (the process ran out of descriptors).
    bool Valid() const { return readFd_ >= 0; }
    // The descriptor to poll for POLLIN.
    int PollFd() const { return readFd_; }
    // Makes every present and future poll on PollFd() return at once, until Drain().
    void Signal();
    // Empties the pipe, so that polls block again.
    void Drain();

private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

// The end of a bounded wait on the steady clock.
class Deadline {
public:
    explicit Deadline(uint32_t timeoutMs)
        : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    // Milliseconds left, rounded up so that a poll never wakes just before the end; 0 once
    // the end has passed.
    int RemainingMs() const;
    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }

private:
    std::chrono::steady_clock::time_point end_;
};

}  // namespace kestrune
