/*
 * Records each character and break change it hears, together with its time, and queues the bytes
 * given to Say. It sends everything queued whenever it is called: on a character, on a break
 * change or on a time advance.
 */
#include "sim/device/RecordingPeer.h"

namespace kestrune::sim {

void RecordingPeer::OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) {
    heard_.push_back({c, atUs});
    Flush(atUs, out);
}

void RecordingPeer::OnBreak(bool on, uint64_t atUs, ByteSink& out) {
    breaks_.push_back({on, atUs});
    Flush(atUs, out);
}

void RecordingPeer::AdvanceTo(uint64_t nowUs, ByteSink& out) {
    Flush(nowUs, out);
}

void RecordingPeer::Say(std::vector<uint8_t> bytes) {
    toSay_.insert(toSay_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> RecordingPeer::HeardData() const {
    std::vector<uint8_t> data;
    for (const Heard& h : heard_)
        data.push_back(h.c);
    return data;
}

void RecordingPeer::Flush(uint64_t atUs, ByteSink& out) {
    if (toSay_.empty())
        return;
    std::vector<uint8_t> bytes;
    // Swapping empties the queue before Send, so each queued byte leaves once, at the time of the
    // current call.
    bytes.swap(toSay_);
    out.Send(bytes.data(), bytes.size(), atUs);
}

}  // namespace kestrune::sim
