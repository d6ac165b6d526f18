#pragma once

#include <cstdint>
#include <vector>

#include "sim/SerialPeer.h"

namespace kestrune::sim::testing {

struct HeardByte {
    uint8_t value;
    uint64_t atUs;
};

// Records what it hears and answers nothing, or echoes every byte when echo is set.
class RecordingPeer : public SerialPeer {
public:
    explicit RecordingPeer(LineSettings settings = {}, bool echo = false)
        : settings(settings), echo(echo) {}

    LineSettings UartSettings() const override { return settings; }
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) override {
        heard.push_back({c, atUs});
        if (echo)
            out.Send(&c, 1, atUs);
    }
    void OnBreak(bool on, uint64_t atUs, ByteSink&) override { breaks.push_back({on, atUs}); }
    void OnModemLines(bool dtr, bool rts, uint64_t atUs, ByteSink&) override {
        lines.push_back({dtr, rts, atUs});
    }

    struct BreakEvent {
        bool on;
        uint64_t atUs;
    };
    struct LineEvent {
        bool dtr, rts;
        uint64_t atUs;
    };

    LineSettings settings;
    bool echo;
    std::vector<HeardByte> heard;
    std::vector<BreakEvent> breaks;
    std::vector<LineEvent> lines;
};

// A small maintenance-port responder: 0x80 answers 0x90; a frame 5A cc LL LL payload checksum
// with a sound checksum answers 0x90, except read status (0x0B), which answers a data frame with
// three status bytes. Anything else is ignored.
class FramePeer : public SerialPeer {
public:
    explicit FramePeer(LineSettings settings = {}) : settings(settings) {}

    LineSettings UartSettings() const override { return settings; }
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) override {
        if (frame_.empty()) {
            if (c == 0x80) {
                const uint8_t ack = 0x90;
                out.Send(&ack, 1, atUs);
            } else if (c == 0x5A) {
                frame_.push_back(c);
            }
            return;
        }
        frame_.push_back(c);
        if (frame_.size() < 4 || frame_.size() < 5u + (frame_[2] | frame_[3] << 8))
            return;
        uint8_t sum = 0;
        for (uint8_t b : frame_)
            sum = static_cast<uint8_t>(sum + b);
        const uint8_t code = frame_[1];
        frame_.clear();
        if (sum != 0)
            return;
        if (code == 0x0B) {
            std::vector<uint8_t> reply = {0x5A, 0x0B, 0x03, 0x00, status0, 0x00, family};
            uint8_t total = 0;
            for (uint8_t b : reply)
                total = static_cast<uint8_t>(total + b);
            reply.push_back(static_cast<uint8_t>(0x100 - total));
            out.Send(reply.data(), reply.size(), atUs);
        } else {
            const uint8_t ack = 0x90;
            out.Send(&ack, 1, atUs);
        }
    }

    LineSettings settings;
    uint8_t status0 = 0x35;
    uint8_t family = 2;

private:
    std::vector<uint8_t> frame_;
};

// Answers one byte 0x55 at a time of its own choosing, to check that the line wakes a part.
class TimerPeer : public SerialPeer {
public:
    LineSettings UartSettings() const override { return {}; }
    void OnCharacter(uint8_t, uint64_t, ByteSink&) override {}
    void AdvanceTo(uint64_t nowUs, ByteSink& out) override {
        if (!fired && nowUs >= wakeUs) {
            fired = true;
            const uint8_t b = 0x55;
            out.Send(&b, 1, wakeUs);
        }
    }
    uint64_t NextWakeUs() const override { return fired ? kNever : wakeUs; }

    uint64_t wakeUs = 5000;
    bool fired = false;
};

}  // namespace kestrune::sim::testing
