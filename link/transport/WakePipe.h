#pragma once

#include <chrono>
#include <cstdint>

#include "link/transport/SocketHandle.h"

namespace kestrune {

// A self-pipe that lets Close() wake a thread blocked in poll() on the same line: the blocked
// call polls this pipe's read end beside the line and returns when Signal() was called.
// A pipe on POSIX; on Windows, where only sockets can be polled, a connected pair of loopback
// sockets (WinWakePipe.cpp). Every call is safe from any thread, Signal() from a signal
// handler too.
class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // False when the pipe could not be created (the process ran out of descriptors).
    bool Valid() const { return readFd_ != kNoSocket; }
    // The descriptor (Windows: the socket) to poll for POLLIN.
    SocketHandle PollFd() const { return readFd_; }
    // Makes every present and future poll on PollFd() return at once, until Drain().
    void Signal();
    // Empties the pipe, so that polls block again.
    void Drain();

private:
    SocketHandle readFd_ = kNoSocket;
    SocketHandle writeFd_ = kNoSocket;
};

// The end of a bounded wait on the steady clock.
class Deadline {
public:
    explicit Deadline(uint32_t timeoutMs)
        : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    // Milliseconds left, rounded up so that a poll never wakes just before the end; 0 once
    // the end has passed.
    int RemainingMs() const {
        using namespace std::chrono;
        auto left = end_ - steady_clock::now();
        if (left <= steady_clock::duration::zero())
            return 0;
        auto ms = duration_cast<milliseconds>(left + milliseconds(1) - nanoseconds(1)).count();
        return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
    }
    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }
    std::chrono::steady_clock::time_point End() const { return end_; }

private:
    std::chrono::steady_clock::time_point end_;
};

}  // namespace kestrune
