#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/transport/SerialTransport.h"
#include "link/transport/SocketHandle.h"
#include "link/transport/TelnetCodec.h"
#include "link/transport/TransportFactory.h"
#include "link/transport/WakePipe.h"

namespace kestrune {

// A network serial port: a Telnet connection to a serial device server that speaks the
// com-port control option (RFC 2217). Names are "rfc2217://host:port" with an IPv4 address,
// an IPv6 address in brackets or a host name.
//
// Line settings, break, DTR, RTS and purges travel as com-port commands; the server's answers
// are read and otherwise ignored, and nothing ever waits for one, so a server that never
// answers cannot stall the line. A background thread sends what the socket would not take at
// once, answers option negotiation and fills the receive queue (data bytes only, Telnet
// commands stripped) while nobody waits for input. A caller waiting for input receives from
// the socket on its own thread, so that an answer reaches it without a hand-over from the
// background thread; the queue is filled in the order the bytes came, whoever receives them.
// A dropped connection makes reads report failure once the queue is empty, waits return at
// once and writes fail.
class Rfc2217Transport final : public SerialTransport {
public:
    struct Timing {
        uint32_t connectMs = 3000;      // for the TCP connection, all addresses together
        uint32_t negotiationMs = 300;   // for the server to accept the com-port option
        uint32_t writeStallMs = 10000;  // a write that cannot send for this long fails
    };

    static OpenOutcome Open(const std::string& portName);
    static OpenOutcome Open(const std::string& portName, const Timing& timing);

    // Whether the port can be had now, without changing anything on it: connects, waits for
    // the option negotiation and disconnects, sending no line settings, so that a probe never
    // moves the rate of a line another program uses. False with the reason in why.
    static bool Probe(const std::string& portName, const Timing& timing, std::string& why);

    // Splits "rfc2217://host:port" (a trailing colon already dropped); false when malformed.
    static bool ParseName(const std::string& portName, std::string& host, std::string& port);

    ~Rfc2217Transport() override;

    const std::string& Name() const override { return name_; }
    bool IsOpen() const override { return open_.load(); }
    void Close() override;

    bool Configure(const LineSettings& settings) override;
    LineSettings Settings() const override;

    bool Write(const uint8_t* data, size_t count) override;
    bool Read(uint8_t* buffer, size_t capacity, size_t& count) override;
    size_t QueuedInput() override;
    size_t WaitForInput(size_t count, uint32_t timeoutMs) override;
    void Purge(bool transmit, bool receive) override;

    bool SetBreak(bool on) override;
    bool SetDtr(bool on) override;
    bool SetRts(bool on) override;

private:
    class Negotiator;

    Rfc2217Transport(std::string name, SocketHandle sock, const Timing& timing);
    // Open, with the default line settings sent or (a probe) not.
    static OpenOutcome OpenLine(const std::string& portName, const Timing& timing,
                                bool applySettings);

    // Background thread: receives, decodes, sends queued output.
    void IoLoop();
    // Queues bytes for sending and sends what the socket takes now. Returns the position in
    // the output stream just past these bytes.
    uint64_t QueueOutput(const std::vector<uint8_t>& bytes);
    // Sends from the output queue without blocking; outMutex_ held. False when the
    // connection failed.
    bool SendSomeLocked();
    // Queues a com-port command (IAC SB 44 code payload IAC SE).
    bool SendComPortCommand(uint8_t code, const std::vector<uint8_t>& payload);
    // Records that the connection is gone and wakes every waiter.
    void Fail();
    // Takes what the socket holds now into the receive queue, without blocking; rxMutex_ held.
    // Negotiation answers are added to replies, for the caller to queue once it has let go of
    // rxMutex_. A caller blocked on the socket is woken when bytes were taken. False when the
    // connection is gone.
    bool ReceiveLocked(std::vector<uint8_t>& replies);
    // ReceiveLocked, then what it asks for: the answers sent, a failure recorded, waiters
    // woken. Takes rxMutex_ itself.
    void ReceiveNow();
    bool Usable() const { return open_.load() && !failed_.load(); }

    const std::string name_;
    const SocketHandle sock_;
    const Timing timing_;
    std::atomic<bool> open_{true};
    std::atomic<bool> failed_{false};
    std::atomic<bool> stop_{false};
    WakePipe wake_;  // signalled by Close() and when the connection fails; never drained
    WakePipe kick_;  // tells the I/O thread to look at its queues again
    // Tells a caller blocked on the socket that another thread took input into the queue.
    WakePipe rxArrived_;
    bool socketClosed_ = false;
    std::shared_mutex life_;  // shared by calls on the socket, exclusive by Close()

    mutable std::mutex settingsMutex_;
    LineSettings settings_;

    // Receive side, filled by the I/O thread.
    std::mutex rxMutex_;
    std::condition_variable rxChanged_;
    std::vector<uint8_t> rx_;
    size_t rxHead_ = 0;
    telnet::Decoder decoder_;
    std::vector<uint8_t> decoded_;
    // A caller is blocked in poll() on the socket, waiting for input.
    bool callerReceives_ = false;
    // When a caller last began to wait on the socket: the background thread leaves receiving
    // to callers that wait again and again, as a load's exchanges do, instead of waking with
    // them for every answer.
    std::chrono::steady_clock::time_point callerWaitedAt_{};
    // Option state, read and written under rxMutex_.
    telnet::OptionState options_;
    bool comPortAnswered_ = false;
    bool comPortRefused_ = false;

    // Send side: whoever holds outMutex_ sends; the I/O thread finishes what is left.
    std::mutex outMutex_;
    std::condition_variable outChanged_;
    std::vector<uint8_t> out_;
    size_t outHead_ = 0;
    uint64_t queuedTotal_ = 0;
    uint64_t sentTotal_ = 0;

    std::thread io_;
};

}  // namespace kestrune
