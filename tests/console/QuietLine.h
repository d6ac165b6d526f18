#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/maintport/MSP_Protocol.h"
#include "link/transport/SerialTransport.h"

namespace kestrune::test {

// What a quiet line saw: purges, and the bytes written to it.
struct QuietLineRecord {
    std::atomic<int> purges{0};
    std::atomic<int> opens{0};
    std::mutex lock;
    std::vector<uint8_t> written;
};

// A line that opens under any name, takes every write and never has anything to read.
class QuietLine final : public SerialTransport {
public:
    QuietLine(std::string name, std::shared_ptr<QuietLineRecord> record)
        : name_(std::move(name)), record_(std::move(record)) {}
    const std::string& Name() const override { return name_; }
    bool IsOpen() const override { return open_; }
    void Close() override { open_ = false; }
    bool Configure(const LineSettings& s) override {
        settings_ = s;
        return true;
    }
    LineSettings Settings() const override { return settings_; }
    bool Write(const uint8_t* data, size_t count) override {
        std::lock_guard<std::mutex> guard(record_->lock);
        record_->written.insert(record_->written.end(), data, data + count);
        return open_;
    }
    bool Read(uint8_t*, size_t, size_t& count) override {
        count = 0;
        return open_;
    }
    size_t QueuedInput() override { return 0; }
    size_t WaitForInput(size_t, uint32_t) override { return 0; }
    void Purge(bool, bool) override { ++record_->purges; }
    bool SetBreak(bool) override { return true; }
    bool SetDtr(bool) override { return true; }
    bool SetRts(bool) override { return true; }

private:
    std::string name_;
    std::shared_ptr<QuietLineRecord> record_;
    LineSettings settings_;
    bool open_ = true;
};

// Makes port open quiet lines under any name, recorded in record.
inline void UseQuietLines(MSP_Protocol& port, std::shared_ptr<QuietLineRecord> record) {
    port.SetTransportOpener([record](const std::string& name) {
        ++record->opens;
        OpenOutcome outcome;
        outcome.transport = std::make_unique<QuietLine>(name, record);
        return outcome;
    });
}

}  // namespace kestrune::test
