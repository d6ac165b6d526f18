#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "link/maintport/MSP_Protocol.h"

namespace kestrune::test {

// How many silent lines were opened and closed; shared with the lines, which the worker uses.
struct LineCounts {
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    int Open() const { return opened - closed; }
};

// A port with nothing attached: it opens, takes every setting and byte, and never answers.
// A wait for input lasts waitMs at most (the whole time-out when it is shorter), so that a
// search over several ports takes seconds rather than minutes yet every ping still blocks its
// caller far longer than the window may go without events.
class SilentLine final : public SerialTransport {
public:
    SilentLine(std::string name, LineCounts& counts, uint32_t waitMs)
        : name_(std::move(name)), counts_(counts), waitMs_(waitMs) {
        ++counts_.opened;
    }
    ~SilentLine() override { Close(); }

    const std::string& Name() const override { return name_; }
    bool IsOpen() const override { return open_; }
    void Close() override {
        if (open_) {
            open_ = false;
            ++counts_.closed;
        }
    }
    bool Configure(const LineSettings& settings) override {
        settings_ = settings;
        return open_;
    }
    LineSettings Settings() const override { return settings_; }
    bool Write(const uint8_t*, size_t) override { return open_; }
    bool Read(uint8_t*, size_t, size_t& count) override {
        count = 0;
        return open_;
    }
    size_t QueuedInput() override { return 0; }
    size_t WaitForInput(size_t, uint32_t timeoutMs) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, waitMs_)));
        return 0;
    }
    void Purge(bool, bool) override {}
    bool SetBreak(bool) override { return open_; }
    bool SetDtr(bool) override { return open_; }
    bool SetRts(bool) override { return open_; }

private:
    std::string name_;
    LineCounts& counts_;
    uint32_t waitMs_;
    bool open_ = true;
    LineSettings settings_;
};

// Opens a silent line for every name.
inline TransportOpener SilentOpener(LineCounts& counts, uint32_t waitMs) {
    return [&counts, waitMs](const std::string& name) {
        OpenOutcome outcome;
        outcome.transport = std::make_unique<SilentLine>(name, counts, waitMs);
        return outcome;
    };
}

}  // namespace kestrune::test
