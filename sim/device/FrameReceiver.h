#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrune::sim {

// The microcontroller's receiver on the maintenance UART: bare pings (0x80) and request frames
// (0x5A, code, length LSB first, payload, checksum), and the boot loader probe (0x7A), which the
// firmware rejects. Bytes outside a frame other than 0x80, 0x7A and 0x5A are ignored. A frame whose
// next byte does not come within the frame time-out is dropped (and the late byte starts afresh),
// as is a frame with a wrong checksum.
class FrameReceiver {
public:
    enum class Event {
        None,         // nothing complete yet
        Ping,         // a bare 0x80
        Probe,        // a bare 0x7A: a host asking whether a boot loader listens
        Header,       // start, code and length are in; Code() and Length() hold them
        Frame,        // a whole frame with a right checksum
        BadChecksum,  // a whole frame whose checksum is wrong; it is dropped
    };

    explicit FrameReceiver(uint64_t frameTimeoutUs) : timeoutUs_(frameTimeoutUs) {}

    Event Feed(uint8_t c, uint64_t atUs);
    // Drops a frame whose bytes stopped before nowUs minus the time-out; true when it did.
    bool Expire(uint64_t nowUs);
    // After a Header: the rest of the frame (payload and checksum) is to be skipped unread.
    void SkipRest();
    // Forgets a frame in progress (a break on the line).
    void Reset() { state_ = State::Idle; }

    uint8_t Code() const { return code_; }
    uint16_t Length() const { return length_; }
    const std::vector<uint8_t>& Payload() const { return payload_; }
    // Frames dropped so far, for a timed-out or a wrong checksum.
    size_t DroppedFrames() const { return dropped_; }

private:
    enum class State { Idle, Header, Payload, Checksum, Skip };

    State state_ = State::Idle;
    uint64_t timeoutUs_;
    uint64_t lastUs_ = 0;
    uint8_t header_[4] = {};
    size_t headerCount_ = 0;
    uint8_t code_ = 0;
    uint16_t length_ = 0;
    std::vector<uint8_t> payload_;
    size_t skipLeft_ = 0;
    size_t dropped_ = 0;
};

// The checksum byte that makes all bytes of a frame add up to 0 modulo 256.
uint8_t FrameChecksum(const uint8_t* data, size_t count);

// A data reply frame: 0x5A, code, length LSB first, payload, checksum.
std::vector<uint8_t> DataFrame(uint8_t code, const std::vector<uint8_t>& payload);

}  // namespace kestrune::sim
