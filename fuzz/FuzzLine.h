#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/transport/Clock.h"
#include "link/transport/SerialTransport.h"

namespace kestrune::fuzz {

// A serial line whose peer answers with the bytes of one fuzz input. The answer is released
// after the first write (a reply to the request); the line lives on a virtual clock that a wait
// for bytes that will never come moves by its whole time-out, so every time-out path runs
// without real time.
class FuzzLine final : public SerialTransport {
public:
    FuzzLine(VirtualClock& clock, const uint8_t* data, size_t size)
        : clock_(clock), reply_(data, data + size) {}

    const std::string& Name() const override { return name_; }
    bool IsOpen() const override { return open_; }
    void Close() override { open_ = false; }
    bool Configure(const LineSettings& settings) override {
        settings_ = settings;
        return open_;
    }
    LineSettings Settings() const override { return settings_; }
    bool Write(const uint8_t*, size_t) override {
        released_ = true;
        return open_;
    }
    bool Read(uint8_t* buffer, size_t capacity, size_t& count) override {
        count = std::min(capacity, QueuedInput());
        std::copy_n(reply_.begin() + static_cast<std::ptrdiff_t>(readPos_), count, buffer);
        readPos_ += count;
        return open_;
    }
    size_t QueuedInput() override { return released_ && open_ ? reply_.size() - readPos_ : 0; }
    size_t WaitForInput(size_t count, uint32_t timeoutMs) override {
        const size_t queued = QueuedInput();
        if (queued < count)
            clock_.SleepMs(timeoutMs);
        return queued;
    }
    void Purge(bool, bool) override {}
    bool SetBreak(bool) override { return open_; }
    bool SetDtr(bool) override { return open_; }
    bool SetRts(bool) override { return open_; }

private:
    VirtualClock& clock_;
    std::string name_ = "fuzz";
    std::vector<uint8_t> reply_;
    size_t readPos_ = 0;
    bool released_ = false;
    bool open_ = true;
    LineSettings settings_;
};

}  // namespace kestrune::fuzz
