#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/transport/Clock.h"
#include "link/transport/SerialTransport.h"

namespace kestrune::test {

// A serial line for tests that need exact bytes and exact timing without real time.
//
// The line lives on a VirtualClock. Everything written to it is recorded with the virtual time
// of the Write call; every Configure, Purge, break, DTR, RTS, Close and re-open is recorded as a
// LineEvent. What the "device" sends back comes from a script:
//
//   line.WhenWritten({0x80}, {0x90});                 // answer every ping at once
//   line.WhenWritten({0x80}, {}).Times(1);            // ...but ignore the first one
//   line.WhenWritten({0x5A, 0x0B, 0x00, 0x00, 0x9B}, {0x90}, 1500);   // reply after 1.5 ms
//   line.AfterWrittenCount(3, {0x70});                // cut in after the 3rd byte ever written
//   line.QueueAt(5000, {0x41, 0x42});                 // unsolicited bytes at t = 5 ms
//
// Rules are tried in the order they were added after every written byte; the first live rule
// that matches fires and uses up one of its times (unlimited unless Times() says otherwise).
// A rule with an empty reply matches and answers nothing. With no matching rule the line is
// silent.
//
// Delivery timing: a reply's first byte is queued `delayUs` after the Write that triggered it
// (QueueAt: at the given time), each following byte one character time later. The character
// time follows the line settings current when the reply is scheduled: BitsPerCharacter (10 for
// 8N1, 11 with parity or two stop bits) at the configured rate. Replies never overlap: a reply
// scheduled while another is still arriving starts after it.
//
// Reads never block. WaitForInput advances the virtual clock to the moment `count` bytes are
// queued, or by the whole time-out when they will not be; nothing else moves the clock. Purge of
// the receive side discards what has already arrived; bytes still "on the wire" keep coming.
//
// A ScriptedTransport is open from construction. Close() closes it; Reopen() opens it again (as
// a new open of the same port would). Handle() gives an owning SerialTransport that forwards to
// this line, so code under test can own "its" transport while the test keeps the line and its
// records. Single-threaded, like the VirtualClock.
class ScriptedTransport : public SerialTransport {
public:
    using Bytes = std::vector<uint8_t>;

    struct WrittenByte {
        uint64_t atUs;
        uint8_t value;
    };

    enum class EventKind { Configure, Purge, Break, Dtr, Rts, Close, Open };
    struct LineEvent {
        uint64_t atUs = 0;
        EventKind kind = EventKind::Configure;
        bool on = false;        // Break, Dtr, Rts: the new state
        bool transmit = false;  // Purge: the directions purged
        bool receive = false;
        LineSettings settings{};  // Configure: the settings requested
    };

    class Rule {
    public:
        // Limits how often the rule fires; after that it is skipped.
        Rule& Times(int n) {
            remaining_ = n;
            return *this;
        }

    private:
        friend class ScriptedTransport;
        Bytes suffix_;
        size_t afterCount_ = 0;  // 0: match by suffix
        Bytes reply_;
        uint64_t delayUs_ = 0;
        int remaining_ = -1;  // -1: unlimited
    };

    // Called after every written byte (after the rules), for answers a fixed rule cannot give.
    using WriteHook = std::function<void(ScriptedTransport& line, uint8_t value, uint64_t atUs)>;

    explicit ScriptedTransport(VirtualClock& clock, LineSettings settings = {},
                               std::string name = "script:line");

    // --- script ---
    // When everything written so far ends with `suffix`, queue `reply` delayUs later.
    Rule& WhenWritten(Bytes suffix, Bytes reply, uint64_t delayUs = 0);
    // When the n-th byte (counting from 1, since construction) has been written.
    Rule& AfterWrittenCount(size_t n, Bytes reply, uint64_t delayUs = 0);
    // Queues bytes whose first arrives at atUs (or when the line is free, if later).
    void QueueAt(uint64_t atUs, const Bytes& bytes);
    // Queues bytes whose first arrives delayUs from now.
    void QueueIn(uint64_t delayUs, const Bytes& bytes) { QueueAt(clock_.NowUs() + delayUs, bytes); }
    void OnWrite(WriteHook hook) { hook_ = std::move(hook); }
    // Makes Write or Configure report failure, as a line that went away or refuses settings.
    void FailWrites(bool fail) { failWrites_ = fail; }
    void FailConfigure(bool fail) { failConfigure_ = fail; }

    // --- records ---
    const std::vector<WrittenByte>& Written() const { return written_; }
    Bytes WrittenBytes() const;
    const std::vector<LineEvent>& Events() const { return events_; }
    std::vector<LineEvent> EventsOf(EventKind kind) const;
    // Forgets what was recorded so far (the script stays).
    void ClearRecords();
    bool Break() const { return break_; }
    bool Dtr() const { return dtr_; }
    bool Rts() const { return rts_; }
    int OpenCount() const { return opens_; }
    // Microseconds one character takes at the current settings.
    double CharacterTimeUs() const;
    VirtualClock& GetClock() { return clock_; }

    // --- lifetime ---
    void Reopen();
    // An owning transport that forwards to this line; destroying it closes the line.
    static std::unique_ptr<SerialTransport> Handle(std::shared_ptr<ScriptedTransport> line);

    // --- SerialTransport ---
    const std::string& Name() const override { return name_; }
    bool IsOpen() const override { return open_; }
    void Close() override;
    bool Configure(const LineSettings& settings) override;
    LineSettings Settings() const override { return settings_; }
    bool Write(const uint8_t* data, size_t count) override;
    bool Read(uint8_t* buffer, size_t capacity, size_t& count) override;
    size_t QueuedInput() override;
    size_t WaitForInput(size_t count, uint32_t timeoutMs) override;
    void Purge(bool transmit, bool receive) override;
    bool SetBreak(bool on) override;
    bool SetDtr(bool on) override;
    bool SetRts(bool on) override;

private:
    friend class ScriptedPorts;
    struct Arrival {
        uint64_t atUs;
        uint8_t value;
    };

    void Record(EventKind kind, bool on = false);
    void Deliver(uint64_t nowUs);  // moves arrivals due by nowUs into the input queue
    void ApplyRules(uint64_t atUs);

    VirtualClock& clock_;
    LineSettings settings_;
    std::string name_;
    bool open_ = true;
    int opens_ = 1;
    bool break_ = false, dtr_ = false, rts_ = false;
    bool failWrites_ = false, failConfigure_ = false;

    std::deque<Rule> rules_;  // deque: references handed out stay valid
    WriteHook hook_;
    std::deque<Arrival> pending_;  // sorted by time
    uint64_t lastArrivalUs_ = 0;   // the last byte scheduled so far: the line is busy until
    bool anyScheduled_ = false;    // one character time after it
    std::deque<uint8_t> input_;
    Bytes history_;  // every byte written, for suffix matching

    std::vector<WrittenByte> written_;
    std::vector<LineEvent> events_;
};

// Serves ScriptedTransport lines under a transport scheme ("script:name"), so that code which
// opens ports by name through OpenSerialTransport reaches them. Opening a name that is not
// registered fails with NotFound; opening a line that is already open fails with Busy, as an
// exclusively held port does. Unregisters the scheme on destruction.
class ScriptedPorts {
public:
    explicit ScriptedPorts(VirtualClock& clock, std::string scheme = "script");
    ~ScriptedPorts();
    ScriptedPorts(const ScriptedPorts&) = delete;
    ScriptedPorts& operator=(const ScriptedPorts&) = delete;

    // Adds a closed line under "scheme:name" and returns it for scripting.
    ScriptedTransport& Add(const std::string& name, LineSettings settings = {});
    // The full port name of a line added as `name`.
    std::string PortName(const std::string& name) const { return scheme_ + ":" + name; }
    // Every name the opener was asked for, in order.
    const std::vector<std::string>& OpenRequests() const { return requests_; }

private:
    VirtualClock& clock_;
    std::string scheme_;
    std::map<std::string, std::shared_ptr<ScriptedTransport>> lines_;
    std::vector<std::string> requests_;
};

}  // namespace kestrune::test
