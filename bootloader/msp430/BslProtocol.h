#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/transport/Clock.h"
#include "link/transport/SerialTransport.h"

namespace kestrune {

// The wire protocol of the MSP430 ROM bootstrap loader over a serial line: the DTR/RTS entry
// and reset sequences, the sync character, frames with the 16-bit XOR checksum, the address
// and length rules of the block commands, and the target's answers. The caller opens the line
// at 9600 baud, even parity, one stop bit and keeps it open while the protocol uses it. Every
// exchange is bounded in time.
class BslProtocol {
public:
    // Result codes.
    static constexpr int kOk = 0;
    static constexpr int kBadReply = 1;
    static constexpr int kNoReply = 6;
    static constexpr int kNak = 7;
    static constexpr int kRefused7x = 9;
    static constexpr int kNoSync = 99;

    // Commands.
    static constexpr uint8_t kCmdPassword = 0x10;
    static constexpr uint8_t kCmdWriteBlock = 0x12;
    static constexpr uint8_t kCmdReadBlock = 0x14;
    static constexpr uint8_t kCmdMassErase = 0x18;
    static constexpr uint8_t kCmdLoadPc = 0x1A;
    static constexpr uint8_t kCmdSync = 0x1C;
    static constexpr uint8_t kCmdProbe = 0x1D;

    // The target takes at most this many data bytes in one write or read frame.
    static constexpr size_t kMaxFrameData = 250;

    explicit BslProtocol(Clock& clock = SystemClock::Instance());

    // The open line to use (not owned; null for none).
    void SetPortHandle(SerialTransport* port) { port_ = port; }
    void SetTimeouts(uint32_t byteTimeoutMs, uint32_t replyFactor) {
        byteTimeoutMs_ = byteTimeoutMs;
        replyFactor_ = replyFactor;
    }
    // While on, every frame whose checksum could make a version 1.10 boot loader change memory
    // is reported to the warning receiver.
    void SetMemoryWarning(bool on) { memoryWarning_ = on; }
    void SetWarningReceiver(std::function<void(const std::string&)> receiver) {
        warning_ = std::move(receiver);
    }

    // The reset sequence on DTR and RTS; invoke adds the pattern that starts the boot loader.
    void ResetDevice(bool invoke);
    int Sync();
    // True when the device's own firmware rejected the probe byte (the ROM boot loader stays
    // silent).
    bool ProbeApplication();
    // One frame with the payload as given (an odd length gets a 0xFF added); the target's
    // answer decides the result.
    int SendFrame(uint8_t command, std::vector<uint8_t> payload);
    // Command with address, length and (for 0x10 and 0x12) data; the odd address and length
    // rules apply. A read's data, aligned as it went out, is in Reply().
    int TxRx(uint8_t command, uint16_t address, uint16_t length,
             const std::vector<uint8_t>& data = {});
    // The data of the last data frame the target sent.
    const std::vector<uint8_t>& Reply() const { return reply_; }

    // Inverted XOR of the little-endian 16-bit words of bytes (an even count).
    static uint16_t Checksum(const uint8_t* bytes, size_t count);

private:
    void SetLine(bool dtr, bool on);
    bool WriteByte(uint8_t byte);
    bool ReadByte(uint8_t& byte);

    Clock& clock_;
    SerialTransport* port_ = nullptr;
    uint32_t byteTimeoutMs_ = 1000;
    uint32_t replyFactor_ = 10;
    bool memoryWarning_ = false;
    std::function<void(const std::string&)> warning_;
    std::vector<uint8_t> reply_;
};

}  // namespace kestrune
