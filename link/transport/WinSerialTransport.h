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

namespace kestrune {

// A Windows serial port (\\.\COMn) driven through the Windows serial API.
//
// The port is opened for overlapped I/O with no sharing, which is how Windows holds a COM port
// exclusively. The line runs binary, with no flow control, DTR and RTS raised (and then as
// SetDtr/SetRts leave them). Reads never wait: the port's time-outs make ReadFile return what
// the driver holds at once. A wait for input blocks on the port's receive event
// (WaitCommEvent on EV_RXCHAR) and on the close event, with its time-out; a write blocks on its
// own completion, the close event and a stall limit. Bytes a wait has taken from the driver sit
// in a small queue of our own, as in the POSIX port.
//
// All calls are safe from several threads; Close() wakes any thread blocked in a wait or a
// write and returns once none is inside the port.
class WinSerialTransport final : public SerialTransport {
public:
    // Opens path (\\.\COMn) exclusively as portName and sets it to 9600 8N1.
    static OpenOutcome Open(const std::string& portName, const std::string& path);

    ~WinSerialTransport() override;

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
    // HANDLE values, kept as void* so that this header needs no <windows.h>.
    WinSerialTransport(std::string name, void* port, void* closeEvent);

    bool Usable() const { return open_.load() && !failed_.load(); }
    // Reads what the driver holds into buffer without waiting; false when the line failed.
    bool ReadNow(uint8_t* buffer, size_t capacity, size_t& count);
    // Moves what the driver holds into rx_; rxMutex_ must be held.
    void DrainLocked();
    // Records that the line went away when error says so; every later call then reports
    // failure or nothing.
    void NoteError(unsigned long error);
    // Runs a break or modem-line function (EscapeCommFunction code). A line without such a
    // control counts as done.
    bool ControlLine(unsigned long function);
    // Time a write may make no progress before it is given up.
    unsigned long WriteStallLimitMs() const;

    const std::string name_;
    void* port_;
    void* closeEvent_;  // manual-reset, set by Close()
    std::atomic<bool> open_{true};
    std::atomic<bool> failed_{false};

    // Held shared by every call that touches port_, exclusively by Close().
    mutable std::shared_mutex life_;

    mutable std::mutex settingsMutex_;
    LineSettings settings_;
    bool dtr_ = true;
    bool rts_ = true;

    std::mutex rxMutex_;
    std::vector<uint8_t> rx_;
    size_t rxHead_ = 0;

    // One receive-event wait at a time: the driver keeps one per port.
    std::timed_mutex waitMutex_;
    std::mutex writeMutex_;
};

}  // namespace kestrune
