#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "link/transport/SerialTransport.h"
#include "sim/LineFaults.h"
#include "sim/LineModel.h"
#include "sim/SerialPeer.h"
#include "sim/Transcript.h"

namespace kestrune::sim {

// One simulated UART cable between a host (the PC's port) and a SerialPeer (the device).
//
// The host side has the line settings the host configured, DTR, RTS and a break state. The peer
// has its own settings (SerialPeer::UartSettings). Characters cross the line as a real UART
// sends them (LineModel.h says what a receiver with other settings makes of them):
// - Host to peer: written bytes queue in the host's transmitter and leave back to back, each
//   taking its character time at the host's settings (10 bits at 8N1, 11 at 8E1 or 8N2); the
//   peer has each character at the end of the sender's character time.
// - Peer to host: bytes the peer sends leave after the answer latency (1 ms unless set), back to
//   back at the peer's settings, and wait in the host's receive queue until read.
// - A break starts at the moment the host asks for it: characters still in the host's
//   transmitter are lost (the line is held at space), and so is everything written while the
//   break lasts. The peer hears the break's start and end with their times.
// - DTR and RTS reach the peer at once.
// Nothing runs on its own: every call names the present time, and the line first plays what
// happened up to it (deliveries, answers, the peer's own timers) in time order. The same calls
// at the same times give the same bytes, whichever clock supplies the times. Not thread-safe.
class SimLine {
public:
    // peer must outlive the line. startUs is time zero of the transcript.
    explicit SimLine(SerialPeer& peer, uint64_t startUs = 0);
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    SerialPeer& Peer() { return peer_; }

    // The host's transmitter and receiver hold at most this many characters each, as a real
    // UART's driver buffers do. A byte written to a full transmitter, or arriving at a full
    // receive queue, is dropped, and the transcript says so ("overrun").
    static constexpr size_t kQueueLimit = 4096;

    void SetLatencyUs(uint64_t us) { latencyNs_ = us * 1000; }
    uint64_t LatencyUs() const { return latencyNs_ / 1000; }
    // Arms the faults; byte numbers count from this call on.
    void SetFaults(const LineFaults& faults);
    const LineFaults& Faults() const { return faults_; }
    // Every byte and line event goes to transcript too (null: none). It must outlive the line.
    void SetTranscript(Transcript* transcript) { transcript_ = transcript; }

    // Plays everything that happens up to nowUs. Times never go back: an earlier time is taken
    // as the latest one seen.
    void AdvanceTo(uint64_t nowUs);
    // The next moment at which something happens on the line by itself (a character reaches
    // either side, the peer's timer), SerialPeer::kNever when nothing is pending.
    uint64_t NextEventUs() const;
    // When the only character on its way to the host reaches it; SerialPeer::kNever when none
    // or several are. This is mostly the last byte of an answer, the one a host waits for.
    uint64_t LoneArrivalAtHostUs() const;

    // Host side. Each call first advances to nowUs.
    void SetHostSettings(const LineSettings& settings, uint64_t nowUs);
    const LineSettings& HostSettings() const { return hostSettings_; }
    void HostWrite(const uint8_t* data, size_t count, uint64_t nowUs);
    size_t HostRead(uint8_t* buffer, size_t capacity, uint64_t nowUs);
    size_t HostQueued(uint64_t nowUs);
    // Bytes the host has written that have not yet left its transmitter.
    size_t HostPendingOutput(uint64_t nowUs);
    // How many more bytes the host's transmitter takes now without an overrun.
    size_t HostTransmitRoom(uint64_t nowUs);
    // Transmit: drops what has not yet started to leave. Receive: drops what has arrived.
    void HostPurge(bool transmit, bool receive, uint64_t nowUs);
    void SetHostBreak(bool on, uint64_t nowUs);
    void SetHostDtr(bool on, uint64_t nowUs);
    void SetHostRts(bool on, uint64_t nowUs);
    bool HostBreak() const { return break_; }
    bool HostDtr() const { return dtr_; }
    bool HostRts() const { return rts_; }

    // True once a drop fault has fired, until Reconnect (the cable was plugged in again).
    bool Dropped() const { return dropped_; }
    void Reconnect() { dropped_ = false; }

private:
    struct Character {
        uint8_t byte;
        LineSettings settings;  // the sender's
        uint64_t startNs;
        uint64_t endNs;     // the sender's transmitter is free again
        uint64_t arriveNs;  // the receiver has its verdict
    };

    class Sink final : public ByteSink {
    public:
        explicit Sink(SimLine& line) : line_(line) {}
        void Send(const uint8_t* data, size_t count, uint64_t notBeforeUs) override;

    private:
        SimLine& line_;
    };

    void Step(uint64_t untilNs);
    void DeliverToPeer(const Character& c);
    void ArriveAtHost(const Character& c);
    // Applies the byte faults of one direction to the next byte; false when it is lost.
    bool ApplyByteFaults(Direction d, uint8_t& byte, std::string& note);
    void CountForDrop(uint64_t atNs);
    void LogEvent(uint64_t atNs, const std::string& text);
    uint64_t ElapsedUs(uint64_t atNs) const;

    SerialPeer& peer_;
    Sink sink_{*this};
    uint64_t startNs_;
    uint64_t nowNs_;
    uint64_t peerSeenNs_ = 0;  // last time handed to the peer's AdvanceTo
    uint64_t latencyNs_ = 1'000'000;

    LineSettings hostSettings_;
    bool break_ = false;
    bool dtr_ = false;
    bool rts_ = false;

    std::deque<Character> toPeer_;
    uint64_t hostTxFreeNs_ = 0;
    std::deque<Character> toHost_;
    uint64_t peerTxFreeNs_ = 0;
    std::deque<uint8_t> hostRx_;

    LineFaults faults_;
    uint64_t countToDevice_ = 0;
    uint64_t countToHost_ = 0;
    uint64_t countAll_ = 0;
    bool dropFired_ = false;
    bool dropped_ = false;

    Transcript* transcript_ = nullptr;
};

}  // namespace kestrune::sim
