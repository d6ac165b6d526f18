#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "link/transport/SerialTransport.h"
#include "link/transport/TransportFactory.h"
#include "link/transport/WakePipe.h"

namespace kestrune {

// An OS serial port (or pseudo-terminal) driven through termios.
//
// The port is held exclusively: flock() keeps out every other cooperating opener, root
// included, and TIOCEXCL keeps out unprivileged openers that take no lock. The line runs raw,
// with no flow control and the modem lines ignored. Received bytes that a wait has already
// taken from the driver sit in a small queue of our own, so that a wait can block until the
// next byte arrives instead of spinning on a driver that is readable but short of the count.
//
// All calls are safe from several threads; Close() wakes any thread blocked in a wait or a
// write and returns once none is inside the port.
class PosixSerialTransport final : public SerialTransport {
public:
    // Opens path exclusively as portName and sets it to raw 9600 8N1.
    static OpenOutcome Open(const std::string& portName, const std::string& path);

    ~PosixSerialTransport() override;

    const std::string& Name() const override { return name_; }
    bool IsOpen() const override { return open_.load(); }
    void Close() override;

    bool Configure(const LineSettings& settings) override;
    LineSettings Settings() const override;

    bool Write(const uint8_t* data, size_t count) override;
    bool Read(uint8_t* buffer, size_t capacity, size_t& count) override;
    size_t QueuedInput() override;
    size_t WaitForInput(size_t count, uint32_t timeoutMs) override;
    void Purge(bool transmit, bool receive) override;

    bool SetBreak(bool on) override;
    bool SetDtr(bool on) override;
    bool SetRts(bool on) override;

private:
    PosixSerialTransport(std::string name, int fd, bool pseudoTerminal);

    bool Usable() const { return open_.load() && !failed_.load(); }
    // Moves what the driver holds into rx_; rxMutex_ must be held.
    void DrainLocked();
    // Records that the line went away; every later call reports failure or nothing.
    void Fail(int err);
    // Runs a break or modem-line ioctl. A line that has no such control (a pseudo-terminal)
    // counts as done; a line that went away is failed.
    bool ControlLine(unsigned long request, void* arg);
    // Time a write may make no progress before it is given up: a few seconds plus the time the
    // driver needs to send a full output buffer at the current rate.
    int WriteStallLimitMs() const;

    const std::string name_;
    int fd_;
    // A pseudo-terminal ignores data bits and parity; Configure does not count that as a
    // refusal.
    const bool pseudoTerminal_;
    std::atomic<bool> open_{true};
    std::atomic<bool> failed_{false};
    WakePipe wake_;

    // Held shared by every call that touches fd_, exclusively by Close().
    mutable std::shared_mutex life_;

    mutable std::mutex settingsMutex_;
    LineSettings settings_;

    std::mutex rxMutex_;
    std::vector<uint8_t> rx_;
    size_t rxHead_ = 0;

    std::mutex writeMutex_;
};

}  // namespace kestrune
