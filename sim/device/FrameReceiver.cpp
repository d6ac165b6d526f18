/*
 * Parses the maintenance-line byte stream one byte at a time with a state machine (Idle, Header,
 * Payload, Checksum, Skip), and builds reply frames in the same layout. Feed first expires a
 * stalled frame, then handles the byte according to the state. After an Event::Header the caller
 * may inspect Code() and Length() and call SkipRest to discard the rest. A valid frame's bytes,
 * checksum included, sum to zero modulo 256.
 */
#include "sim/device/FrameReceiver.h"

namespace kestrune::sim {
namespace {

constexpr uint8_t kPing = 0x80;
constexpr uint8_t kProbe = 0x7A;
constexpr uint8_t kStart = 0x5A;

}  // namespace

uint8_t FrameChecksum(const uint8_t* data, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    // Example: the bytes 5A 02 00 00 sum to 0x5C, giving 0x100 - 0x5C = 0xA4. A sum of 0 gives
    // 0x100, which truncates to 0.
    return static_cast<uint8_t>(0x100 - sum);
}

std::vector<uint8_t> DataFrame(uint8_t code, const std::vector<uint8_t>& payload) {
    // Room for the whole frame first: growing a vector built from a list makes GCC 12 at -O3
    // see a copy past the list's end that never happens (-Warray-bounds).
    std::vector<uint8_t> frame;
    frame.reserve(payload.size() + 5);
    frame.push_back(kStart);
    frame.push_back(code);
    // The length goes out least significant byte first, matching how Feed rebuilds it.
    frame.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
    frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(FrameChecksum(frame.data(), frame.size()));
    return frame;
}

bool FrameReceiver::Expire(uint64_t nowUs) {
    // An idle receiver never expires, and the gap must exceed the time-out strictly to count.
    if (state_ == State::Idle || nowUs - lastUs_ <= timeoutUs_)
        return false;
    // A frame being skipped was already answered by the caller, so expiring it does not count as a
    // drop.
    if (state_ != State::Skip)
        ++dropped_;
    state_ = State::Idle;
    return true;
}

void FrameReceiver::SkipRest() {
    // Skips the length_ payload bytes plus one checksum byte. For example, a length of 4 skips 5
    // bytes.
    skipLeft_ = size_t{length_} + 1;
    state_ = State::Skip;
}

FrameReceiver::Event FrameReceiver::Feed(uint8_t c, uint64_t atUs) {
    // Expiry runs before the switch, so a late byte is handled in Idle. A late 0x5A therefore
    // opens a new frame.
    Expire(atUs);
    lastUs_ = atUs;
    switch (state_) {
        case State::Idle:
            if (c == kPing)
                return Event::Ping;
            if (c == kProbe)
                return Event::Probe;
            if (c == kStart) {
                header_[0] = c;
                headerCount_ = 1;
                state_ = State::Header;
            }
            return Event::None;
        case State::Header:
            header_[headerCount_++] = c;
            if (headerCount_ < 4)
                return Event::None;
            code_ = header_[1];
            // Example: length bytes 05 01 give 0x0105 = 261.
            length_ = static_cast<uint16_t>(header_[2] | (header_[3] << 8));
            payload_.clear();
            // A zero-length frame goes straight to its checksum byte.
            state_ = length_ > 0 ? State::Payload : State::Checksum;
            return Event::Header;
        case State::Payload:
            payload_.push_back(c);
            if (payload_.size() == length_)
                state_ = State::Checksum;
            return Event::None;
        case State::Checksum: {
            state_ = State::Idle;
            uint8_t sum = 0;
            // Verifies by summing all four header bytes, the payload and the received checksum
            // byte. The frame is good only when that sum wraps to 0.
            for (uint8_t b : header_)
                sum = static_cast<uint8_t>(sum + b);
            for (uint8_t b : payload_)
                sum = static_cast<uint8_t>(sum + b);
            if (static_cast<uint8_t>(sum + c) == 0)
                return Event::Frame;
            ++dropped_;
            return Event::BadChecksum;
        }
        case State::Skip:
            // Skipped bytes are not examined, so a 0x80 inside a skipped frame is not reported as
            // a ping.
            if (--skipLeft_ == 0)
                state_ = State::Idle;
            return Event::None;
    }
    return Event::None;
}

}  // namespace kestrune::sim
