/*
 * Simulates the cable in nanoseconds: host writes and peer answers become Character entries in two
 * arrival-ordered queues, and Step replays those arrivals and the peer's own wake times in time
 * order up to a requested moment. Each public host call first runs Step to its own time and then
 * changes the queues or the control state. The nested Sink lets the peer push answers into toHost_
 * from inside any callback. Every delivered byte passes through ApplyByteFaults, the reception
 * model and the transcript before it reaches the peer or the host's receive queue, and
 * CountForDrop counts it.
 */
#include "sim/SimLine.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kestrune::sim {

namespace {

// Nanosecond sentinel equal to the largest uint64_t, so a std::min over empty queues leaves it
// unchanged and it can be mapped back to SerialPeer::kNever.
constexpr uint64_t kNeverNs = SerialPeer::kNever;

// Rounds up, so a callback never sees a time earlier than the event: 1500 ns gives 2 us, while
// 2000 ns gives exactly 2.
uint64_t CeilUs(uint64_t ns) {
    return ns / 1000 + (ns % 1000 != 0 ? 1 : 0);
}

std::string Hex(uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", b);
    return text;
}

// Empty when the character was heard cleanly at matching settings; a clean reception at other
// settings names the receiver's settings; any other verdict gives its name, plus the resulting
// value for Garbled.
std::string ReceptionNote(const Heard& heard, const LineSettings& sender,
                          const LineSettings& receiver) {
    if (heard.kind == Reception::Clean && sender == receiver)
        return {};
    std::string note;
    if (heard.kind == Reception::Clean)
        return "heard at " + FormatSettings(receiver);
    note = ReceptionName(heard.kind);
    if (heard.kind == Reception::Garbled)
        note += ' ' + Hex(heard.value);
    return note + " at " + FormatSettings(receiver);
}

}  // namespace

// All clocks start at startUs, so the first Step replays nothing before it and transcript times
// count from it.
SimLine::SimLine(SerialPeer& peer, uint64_t startUs)
    : peer_(peer),
      startNs_(startUs * 1000),
      nowNs_(startNs_),
      peerSeenNs_(startNs_),
      hostTxFreeNs_(startNs_),
      peerTxFreeNs_(startNs_) {}

// Byte numbers in the new faults count from 1 after this call, and a drop fault may fire once
// more.
void SimLine::SetFaults(const LineFaults& faults) {
    faults_ = faults;
    countToDevice_ = countToHost_ = countAll_ = 0;
    dropFired_ = false;
}

// Times before the start are reported as 0.
uint64_t SimLine::ElapsedUs(uint64_t atNs) const {
    return atNs > startNs_ ? (atNs - startNs_) / 1000 : 0;
}

void SimLine::LogEvent(uint64_t atNs, const std::string& text) {
    if (transcript_)
        transcript_->Event(ElapsedUs(atNs), text);
}

void SimLine::AdvanceTo(uint64_t nowUs) {
    Step(nowUs * 1000);
}

// A wake time the peer has already been advanced to is ignored, so a wake that the peer leaves
// unchanged does not report the same moment forever.
uint64_t SimLine::NextEventUs() const {
    uint64_t next = kNeverNs;
    if (!toPeer_.empty())
        next = std::min(next, toPeer_.front().arriveNs);
    if (!toHost_.empty())
        next = std::min(next, toHost_.front().arriveNs);
    uint64_t wake = peer_.NextWakeUs();
    if (wake != SerialPeer::kNever && wake * 1000 > peerSeenNs_)
        next = std::min(next, wake * 1000);
    return next == kNeverNs ? SerialPeer::kNever : CeilUs(next);
}

uint64_t SimLine::LoneArrivalAtHostUs() const {
    return toHost_.size() == 1 ? CeilUs(toHost_.front().arriveNs) : SerialPeer::kNever;
}

// Each pass takes the earliest of the next host arrival, the next peer delivery and the peer's
// wake. On a tie the host arrival goes first, then the delivery. All three are read again on every
// pass, because a delivery or an AdvanceTo can queue answers through sink_ or move the peer's wake
// time.
void SimLine::Step(uint64_t untilNs) {
    untilNs = std::max(untilNs, nowNs_);
    // Keeps the times handed to the peer non-decreasing, as SerialPeer::AdvanceTo requires, and
    // records them so handled wake times drop out.
    auto advancePeer = [this](uint64_t atNs) {
        if (atNs < peerSeenNs_)
            atNs = peerSeenNs_;
        peerSeenNs_ = atNs;
        peer_.AdvanceTo(CeilUs(atNs), sink_);
    };
    while (true) {
        uint64_t toPeerAt = toPeer_.empty() ? kNeverNs : toPeer_.front().arriveNs;
        uint64_t toHostAt = toHost_.empty() ? kNeverNs : toHost_.front().arriveNs;
        uint64_t wake = peer_.NextWakeUs();
        uint64_t wakeAt =
            (wake == SerialPeer::kNever || wake * 1000 <= peerSeenNs_) ? kNeverNs : wake * 1000;
        uint64_t next = std::min({toPeerAt, toHostAt, wakeAt});
        if (next > untilNs)
            break;
        nowNs_ = std::max(nowNs_, next);
        if (toHostAt == next) {
            Character c = toHost_.front();
            toHost_.pop_front();
            ArriveAtHost(c);
        } else if (toPeerAt == next) {
            Character c = toPeer_.front();
            toPeer_.pop_front();
            // The peer is advanced to the character's arrival before it hears the character, as
            // the SerialPeer contract promises.
            advancePeer(next);
            DeliverToPeer(c);
        } else {
            advancePeer(next);
        }
    }
    // Even with no event, the peer is advanced to the caller's time so its timers see it.
    nowNs_ = untilNs;
    advancePeer(untilNs);
}

// Counts per direction from 1, and bytes lost by a fault are counted too. Every fault matching the
// direction and number is applied in list order, so two corruptions of one byte XOR both masks
// into it.
bool SimLine::ApplyByteFaults(Direction d, uint8_t& byte, std::string& note) {
    uint64_t n = d == Direction::ToDevice ? ++countToDevice_ : ++countToHost_;
    bool kept = true;
    for (const auto& fault : faults_.bytes) {
        if (fault.direction != d || fault.n != n)
            continue;
        if (fault.kind == LineFaults::Kind::Lose) {
            note = "lost by fault";
            kept = false;
        } else {
            byte ^= fault.mask;
            note = "corrupted to " + Hex(byte) + " by fault";
        }
    }
    return kept;
}

// dropAfter 0 disables the drop, and it fires only once per SetFaults. Example with dropAfter 3:
// the third byte delivered in either direction clears both queues and frees both transmitters at
// its arrival. dropped_ stays set until Reconnect.
void SimLine::CountForDrop(uint64_t atNs) {
    ++countAll_;
    if (faults_.dropAfter == 0 || dropFired_ || countAll_ < faults_.dropAfter)
        return;
    dropFired_ = true;
    dropped_ = true;
    toPeer_.clear();
    toHost_.clear();
    hostTxFreeNs_ = peerTxFreeNs_ = atNs;
    LogEvent(atNs, "connection dropped by fault");
}

// The transcript shows the byte as sent, not as changed by a fault. Only Clean and Garbled
// verdicts reach the peer. CountForDrop runs before OnCharacter, so a byte that trips the drop
// still reaches the peer, but Sink then discards the peer's answer.
void SimLine::DeliverToPeer(const Character& c) {
    uint8_t wire = c.byte;
    std::string faultNote;
    bool kept = ApplyByteFaults(Direction::ToDevice, wire, faultNote);
    const LineSettings receiver = peer_.UartSettings();
    Heard heard;
    if (kept)
        heard = ReceiveCharacter(wire, c.settings, receiver);
    if (transcript_) {
        std::string note = faultNote;
        if (kept) {
            std::string reception = ReceptionNote(heard, c.settings, receiver);
            if (!reception.empty())
                note += (note.empty() ? "" : " ") + reception;
        }
        transcript_->Byte(ElapsedUs(c.arriveNs), Direction::ToDevice, c.byte, c.settings, note);
    }
    CountForDrop(c.arriveNs);
    if (kept && (heard.kind == Reception::Clean || heard.kind == Reception::Garbled))
        peer_.OnCharacter(heard.value, CeilUs(c.arriveNs), sink_);
}

// The verdict uses the host settings current at arrival, so a settings change while a character is
// in flight affects how it is heard. Here the byte is queued before CountForDrop, so a byte that
// trips the drop stays readable.
void SimLine::ArriveAtHost(const Character& c) {
    uint8_t wire = c.byte;
    std::string faultNote;
    bool kept = ApplyByteFaults(Direction::ToHost, wire, faultNote);
    Heard heard;
    if (kept)
        heard = ReceiveCharacter(wire, c.settings, hostSettings_);
    if (transcript_) {
        std::string note = faultNote;
        if (kept) {
            std::string reception = ReceptionNote(heard, c.settings, hostSettings_);
            if (!reception.empty())
                note += (note.empty() ? "" : " ") + reception;
        }
        transcript_->Byte(ElapsedUs(c.arriveNs), Direction::ToHost, c.byte, c.settings, note);
    }
    if (kept && (heard.kind == Reception::Clean || heard.kind == Reception::Garbled)) {
        if (hostRx_.size() < kQueueLimit)
            hostRx_.push_back(heard.value);
        else
            LogEvent(c.arriveNs, "overrun: receive queue full, 1 byte dropped");
    }
    CountForDrop(c.arriveNs);
}

void SimLine::Sink::Send(const uint8_t* data, size_t count, uint64_t notBeforeUs) {
    SimLine& l = line_;
    if (count == 0)
        return;
    // An answer never starts before the time the peer has already been advanced to, even if
    // notBeforeUs is earlier.
    const uint64_t atNs = std::max(notBeforeUs * 1000, l.peerSeenNs_);
    if (l.dropped_) {
        l.LogEvent(atNs, "answer of " + std::to_string(count) + " bytes lost: line dropped");
        return;
    }
    if (l.faults_.silent) {
        l.LogEvent(atNs, "answer of " + std::to_string(count) + " bytes held back (silent)");
        return;
    }
    const LineSettings settings = l.peer_.UartSettings();
    const uint64_t charNs = CharacterTimeNs(settings);
    // Example with the default 1 ms latency: notBeforeUs 5000 with a free transmitter starts at
    // 6,000,000 ns. A second Send is queued behind the first, because peerTxFreeNs_ keeps the
    // transmitter busy until the first answer's last character has ended.
    uint64_t start = std::max(atNs + l.latencyNs_, l.peerTxFreeNs_);
    uint64_t lastArrive = l.toHost_.empty() ? 0 : l.toHost_.back().arriveNs;
    for (size_t i = 0; i < count; ++i) {
        Character c{data[i], settings, start, start + charNs, 0};
        // An arrival is never earlier than the one before it, so toHost_ stays in arrival order;
        // Step only ever takes the front.
        c.arriveNs = std::max(
            start + ReceiveCharacter(data[i], settings, l.hostSettings_).durationNs, lastArrive);
        lastArrive = c.arriveNs;
        l.toHost_.push_back(c);
        start = c.endNs;
    }
    l.peerTxFreeNs_ = start;
}

// Step runs first, so characters arriving before the change are judged with the old settings. An
// unchanged value is not logged.
void SimLine::SetHostSettings(const LineSettings& settings, uint64_t nowUs) {
    Step(nowUs * 1000);
    if (settings == hostSettings_)
        return;
    hostSettings_ = settings;
    LogEvent(nowNs_, "settings " + FormatSettings(settings));
}

// After a drop, writes are silently discarded. During a break each byte is logged as lost. Bytes
// past kQueueLimit are counted and logged once as a total. Each character starts when the
// transmitter is free, so characters leave back to back.
void SimLine::HostWrite(const uint8_t* data, size_t count, uint64_t nowUs) {
    Step(nowUs * 1000);
    if (dropped_)
        return;
    const uint64_t charNs = CharacterTimeNs(hostSettings_);
    const LineSettings receiver = peer_.UartSettings();
    uint64_t lastArrive = toPeer_.empty() ? 0 : toPeer_.back().arriveNs;
    size_t overrun = 0;
    for (size_t i = 0; i < count; ++i) {
        if (break_) {
            if (transcript_)
                transcript_->Byte(ElapsedUs(nowNs_), Direction::ToDevice, data[i], hostSettings_,
                                  "lost in break");
            continue;
        }
        if (toPeer_.size() >= kQueueLimit) {
            ++overrun;
            continue;
        }
        uint64_t start = std::max(nowNs_, hostTxFreeNs_);
        Character c{data[i], hostSettings_, start, start + charNs, 0};
        c.arriveNs = std::max(start + ReceiveCharacter(data[i], hostSettings_, receiver).durationNs,
                              lastArrive);
        lastArrive = c.arriveNs;
        toPeer_.push_back(c);
        hostTxFreeNs_ = c.endNs;
    }
    if (overrun > 0)
        LogEvent(nowNs_,
                 "overrun: transmit queue full, " + std::to_string(overrun) + " bytes dropped");
}

// Room is counted from characters not yet delivered to the peer, not from characters not yet sent.
size_t SimLine::HostTransmitRoom(uint64_t nowUs) {
    Step(nowUs * 1000);
    return toPeer_.size() < kQueueLimit ? kQueueLimit - toPeer_.size() : 0;
}

// Hands out the oldest bytes first and removes them from the queue.
size_t SimLine::HostRead(uint8_t* buffer, size_t capacity, uint64_t nowUs) {
    Step(nowUs * 1000);
    size_t n = std::min(capacity, hostRx_.size());
    std::copy_n(hostRx_.begin(), n, buffer);
    hostRx_.erase(hostRx_.begin(), hostRx_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

size_t SimLine::HostQueued(uint64_t nowUs) {
    Step(nowUs * 1000);
    return hostRx_.size();
}

// Counts queued characters whose sending has not ended by now; a character already sent but still
// awaiting its verdict is not counted.
size_t SimLine::HostPendingOutput(uint64_t nowUs) {
    Step(nowUs * 1000);
    return static_cast<size_t>(std::count_if(toPeer_.begin(), toPeer_.end(),
                                             [this](const auto& c) { return c.endNs > nowNs_; }));
}

// Only characters that have not started leaving are removed, taken from the back, so a character
// already on the wire still arrives. The transmitter is then free at the end of the last kept
// character, or now.
void SimLine::HostPurge(bool transmit, bool receive, uint64_t nowUs) {
    Step(nowUs * 1000);
    if (transmit) {
        size_t dropped = 0;
        while (!toPeer_.empty() && toPeer_.back().startNs >= nowNs_) {
            toPeer_.pop_back();
            ++dropped;
        }
        hostTxFreeNs_ = toPeer_.empty() ? nowNs_ : toPeer_.back().endNs;
        if (dropped > 0)
            LogEvent(nowNs_, "purge transmit: " + std::to_string(dropped) + " bytes dropped");
    }
    if (receive) {
        if (!hostRx_.empty())
            LogEvent(nowNs_, "purge receive: " + std::to_string(hostRx_.size()) + " bytes dropped");
        hostRx_.clear();
    }
}

// Turning the break on loses every queued character, including one already on the wire, and frees
// the transmitter at once. Turning it off only changes the state. The peer hears the break after
// the state change and may answer through sink_.
void SimLine::SetHostBreak(bool on, uint64_t nowUs) {
    Step(nowUs * 1000);
    if (on == break_)
        return;
    if (on) {
        for (const Character& c : toPeer_) {
            if (transcript_)
                transcript_->Byte(ElapsedUs(nowNs_), Direction::ToDevice, c.byte, c.settings,
                                  "lost in break");
        }
        toPeer_.clear();
        hostTxFreeNs_ = nowNs_;
    }
    break_ = on;
    LogEvent(nowNs_, on ? "break on" : "break off");
    peer_.OnBreak(on, CeilUs(nowNs_), sink_);
}

// Unchanged values do nothing, so the peer sees only real edges. Both lines are always reported
// together.
void SimLine::SetHostDtr(bool on, uint64_t nowUs) {
    Step(nowUs * 1000);
    if (on == dtr_)
        return;
    dtr_ = on;
    LogEvent(nowNs_, on ? "dtr on" : "dtr off");
    peer_.OnModemLines(dtr_, rts_, CeilUs(nowNs_), sink_);
}

void SimLine::SetHostRts(bool on, uint64_t nowUs) {
    Step(nowUs * 1000);
    if (on == rts_)
        return;
    rts_ = on;
    LogEvent(nowNs_, on ? "rts on" : "rts off");
    peer_.OnModemLines(dtr_, rts_, CeilUs(nowNs_), sink_);
}

}  // namespace kestrune::sim
