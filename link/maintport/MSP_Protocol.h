#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/ResultCodes.h"
#include "link/TrafficLog.h"
#include "link/transport/Clock.h"
#include "link/transport/LineCodes.h"
#include "link/transport/SerialTransport.h"
#include "link/transport/TransportFactory.h"

namespace kestrune {

// The link with a device's maintenance port: the serial port (stored settings, open, close,
// purge, break, raw write and read, the bounded wait for input), the framed command protocol
// spoken with the device's microcontroller, and the traffic log every byte passes through.
//
// Driven synchronously from the calling thread; one exchange at a time. Only the traffic log is
// locked: the port itself has one user at a time, which a program with several threads ensures
// by handing every use of the line to one owner (device/LineOwner.h); the line guard lets that
// owner check it. Time comes from the Clock given at construction.
class MSP_Protocol {
public:
    static constexpr size_t kMaxPayload = 264;
    static constexpr uint32_t kDefaultResponseTimeoutMs = 2000;
    static constexpr uint32_t kPingWaitMs = 300;
    static constexpr uint64_t kPacingUs = 334;  // 1/3000 s, rounded up
    static constexpr uint32_t kCloseSettleMs = 250;
    // A request cut short by a late byte of an earlier answer goes again once the line has
    // been quiet this long (longer than the device's frame time-out), waiting at most this
    // many rounds.
    static constexpr uint32_t kStaleQuietMs = 100;
    static constexpr int kStaleRounds = 20;
    // A ping passes over at most this many other bytes while it waits for its answer.
    static constexpr size_t kMaxStaleBytes = 16;
    static constexpr uint8_t kPing = 0x80;
    static constexpr uint8_t kPingReply = 0x90;
    static constexpr uint8_t kFrameStart = 0x5A;
    static constexpr uint8_t kRefused70 = 0x70;
    static constexpr uint8_t kRefusedA0 = 0xA0;
    static constexpr uint8_t kPingOnlyCode = 0x1C;
    static constexpr uint8_t kPassThroughCode = 0x09;
    static constexpr uint8_t kMaintBaudCode = 0x0A;

    explicit MSP_Protocol(Clock& clock = SystemClock::Instance());
    virtual ~MSP_Protocol();
    MSP_Protocol(const MSP_Protocol&) = delete;
    MSP_Protocol& operator=(const MSP_Protocol&) = delete;

    // --- stored settings; they take effect at the next Open ---
    void SetPortName(const std::string& name) { portName_ = name; }
    std::string GetPortName() const { return portName_; }
    // The line format as a whole.
    void SetLineSettings(const LineSettings& settings);
    LineSettings GetLineSettings() const { return line_; }
    // The same, one number at a time as the profile stores them. A number no line can take is
    // kept as given, read back as given, and makes the next Open fail with the reason.
    void SetBaudRate(int rate);
    int GetBaudRate() const;
    void SetDataBits(int bits);
    int GetDataBits() const;
    // 0 none, 1 odd, 2 even (3 mark, 4 space).
    void SetParity(int parity);
    int GetParity() const;
    // 0 one stop bit, 2 two stop bits.
    void SetStopBits(int stopBits);
    int GetStopBits() const;
    // Replaces how port names are opened (tests, the simulator).
    void SetTransportOpener(TransportOpener opener) { opener_ = std::move(opener); }
    // A flag another thread raises to end the running sequence: while it is set, every ping and
    // framed exchange fails at once with 99 without touching the line, except inside a
    // RestoreScope. Null: never cancelled.
    void SetCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }
    // The same without the exception: once it is set, restore steps fail at once too (a program
    // that must end now). Null: never.
    void SetHardCancelFlag(const std::atomic<bool>* flag) { hardCancel_ = flag; }
    bool IsCancelled() const {
        return (hardCancel_ && hardCancel_->load()) ||
               (cancel_ && cancel_->load() && restoring_.load() == 0);
    }

    // While one lives, the cancel flag does not stop the exchanges of the sequence: the steps
    // that put a device back as it was (radio image, routing, rate) still reach it after the
    // sequence that changed it has been cancelled. Only the hard flag stops them.
    class RestoreScope {
    public:
        explicit RestoreScope(MSP_Protocol& port) : port_(port) { ++port_.restoring_; }
        ~RestoreScope() { --port_.restoring_; }
        RestoreScope(const RestoreScope&) = delete;
        RestoreScope& operator=(const RestoreScope&) = delete;

    private:
        MSP_Protocol& port_;
    };

    // True while a RestoreScope lives.
    bool Restoring() const { return restoring_.load() > 0; }

    // Called with the operation's name before every use of the line (open, close, purge, break,
    // write, read, wait): the owner of a shared port checks there that the caller may use it.
    // Empty: no check.
    using LineGuard = std::function<void(const char* operation)>;
    void SetLineGuard(LineGuard guard) { guard_ = std::move(guard); }

    // --- port ---
    // 0 success, 1 failure. Opens the port, or re-applies the settings to the port already held.
    // DTR and RTS are low afterwards whatever lineControl is.
    int Open(bool lineControl);
    // Releases the port after purging it and letting the line settle 250 ms; harmless when
    // nothing is open.
    void Close();
    bool IsOpen() const { return held_; }
    // True once a write or read failed on the open line (a network connection dropped, a
    // USB adapter pulled), until the next successful Open: the failure that followed was the
    // line's, not the device's silence.
    bool LineLost() const { return lineLost_; }
    // The open line itself, for a driver that speaks its own protocol on it (the boot loader):
    // what passes this way is neither paced nor logged. Null while no port is open. Valid until
    // the next Open or Close.
    SerialTransport* RawLine() { return held_ ? transport_.get() : nullptr; }
    void Purge();
    // Holds a break for ms. False when the line would not take it (no port, or a line that
    // has gone away, which LineLost then reports).
    bool SendBreak(int ms);
    // 1 when all bytes were handed to the line (then each is logged), 0 when the write failed.
    virtual int Write(const uint8_t* bytes, size_t count);
    // Moves what is queued (up to capacity) into buffer without waiting and logs it; false when
    // the read failed or no port is open.
    virtual bool Read(uint8_t* buffer, size_t capacity, size_t& count);
    // Waits until at least count bytes are queued or timeoutMs has passed; the number queued.
    unsigned WaitForBytes(unsigned count, unsigned timeoutMs);

    // --- framed protocol ---
    // 0 when the device answered a ping with 0x90 within tries attempts, else 99.
    int Ping(uint8_t tries);
    // Sends one framed request and reads the reply: 0 success, 1 unsound reply, 2 length out of
    // range, 6 no reply, 7 refused (0xA0), 9 refused (0x70), 99 no answer to the ping or port
    // closed. payload null sends the request buffer; reply receives the payload of a data
    // frame (at most kMaxPayload bytes). A request without a reply is sent once more (after a
    // ping unless skipPing) when RepeatsWithoutAnswer allows it.
    int SendCommand(uint8_t code, int length, const uint8_t* payload, uint8_t* reply,
                    bool skipPing);
    uint8_t* GetRequestBuffer() { return request_; }
    uint8_t* GetReplyBuffer() { return reply_; }
    int GetLastResult() const { return lastResult_; }
    // Payload length of the last data frame received (0 after a plain acknowledgement).
    size_t GetReceivedLength() const { return receivedLength_; }
    // The last data frame as received: 4 header bytes, payload, checksum.
    const uint8_t* GetReceivedFrame() const { return frame_; }
    uint32_t GetResponseTimeout() const { return responseTimeoutMs_; }
    void SetResponseTimeout(uint32_t ms) { responseTimeoutMs_ = ms; }

    // Whether a request that got no reply may go once more: all but the two that change the
    // line (pass-through and the maintenance rate), which the device may have taken.
    static bool RepeatsWithoutAnswer(uint8_t code);

    // Checksum that makes all bytes of a frame add up to 0 modulo 256.
    static uint8_t FrameChecksum(const uint8_t* bytes, size_t count);

    // --- traffic log ---
    TrafficLog& Log() { return log_; }
    std::string GetLogText() { return log_.GetLogText(); }
    bool IsLogChanged() const { return log_.IsLogChanged(); }
    void ClearLog() { log_.ClearLog(); }
    void SuspendLog() { log_.SuspendLog(); }
    void SetLogCommandMode() { log_.SetLogCommandMode(); }
    void SetLogTerminalMode() { log_.SetLogTerminalMode(); }
    void SetLogShowChars(bool on) { log_.SetLogShowChars(on); }
    void SetLogBreakOnEol(bool on) { log_.SetLogBreakOnEol(on); }
    void SetLogTx(bool on) { log_.SetLogTx(on); }
    void SetLogListener(std::shared_ptr<LogListener> listener) {
        log_.SetLogListener(std::move(listener));
    }

    // "Cannot open port = " with the port's name and, on the next line, why the last Open
    // failed as the system said it (in use by another program, access denied with what to do
    // about it, no such port), as the command-line tool reports it.
    std::string CannotOpenText() const;
    static constexpr const char* kCannotOpenPrefix = "Cannot open port = ";

protected:
    // Result of the most recent Open attempt, kept for MSP_Comm.
    struct OpenRecord {
        bool valid = false;
        OpenError error = OpenError::None;
        std::string detail;
    };
    const OpenRecord& LastOpen() const { return lastOpen_; }
    Clock& GetClock() { return clock_; }

private:
    // Why the stored format cannot be applied (a number a setter could not take); empty when
    // it can.
    std::string RejectedSetting() const;
    void FailOpen(OpenError error, std::string detail);
    int Exchange(uint8_t code, size_t length);
    void Guard(const char* operation) const {
        if (guard_)
            guard_(operation);
    }
    void PaceNextByte();
    bool ReadExactly(uint8_t* buffer, size_t count);

    Clock& clock_;
    TransportOpener opener_;
    std::unique_ptr<SerialTransport> transport_;
    TrafficLog log_;

    std::string portName_ = "COM1:";
    LineSettings line_{38400, 8, Parity::None, StopBits::One};
    // Numbers given to the setters that line_ cannot hold.
    struct Rejected {
        std::optional<int> baudRate, dataBits, parity, stopBits;
    } rejected_;
    bool held_ = false;
    bool lineLost_ = false;
    OpenRecord lastOpen_;

    uint8_t request_[kMaxPayload] = {};
    uint8_t reply_[kMaxPayload] = {};
    uint8_t outFrame_[kMaxPayload + 5] = {};
    uint8_t frame_[kMaxPayload + 5] = {};
    size_t receivedLength_ = 0;
    int lastResult_ = 0;
    uint32_t responseTimeoutMs_ = kDefaultResponseTimeoutMs;
    uint64_t lastByteUs_ = 0;
    const std::atomic<bool>* cancel_ = nullptr;
    const std::atomic<bool>* hardCancel_ = nullptr;
    std::atomic<int> restoring_{0};
    LineGuard guard_;
};

// What the last Open of an MSP_Comm produced: valid after a success; after a failure (or before
// any Open) invalid, with the reason.
struct PortHandle {
    bool valid = false;
    OpenError error = OpenError::None;
    std::string detail;

    bool IsValid() const { return valid; }
    bool operator==(const PortHandle&) const = default;
};

// A short text for an open error: "port in use by another program".
const char* OpenErrorText(OpenError error);

// The concrete maintenance-port object.
class MSP_Comm : public MSP_Protocol {
public:
    explicit MSP_Comm(Clock& clock = SystemClock::Instance()) : MSP_Protocol(clock) {}

    // The outcome of the most recent Open; Close does not change it.
    PortHandle GetHandle() const;
    // Why the last Open failed, for messages ("port in use by another program: ..."); empty
    // after a success or before any Open.
    std::string GetOpenErrorText() const;
};

}  // namespace kestrune
