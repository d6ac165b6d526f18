#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/transport/Clock.h"
#include "link/transport/SerialTransport.h"

namespace kestrune {

// The few commands the calibration program gives the device's microcontroller on the open
// port, in the command frames of the maintenance link (start byte, command, 16-bit length,
// data, checksum; ping 0x80 answered by 0x90). Every wait is 200 ms. The caller holds the
// port's lock.
class MicroCommands {
public:
    static constexpr uint32_t kWaitMs = 200;
    static constexpr uint32_t kBreakMs = 100;
    static constexpr uint8_t kSetMaintBaud = 0x0A;
    static constexpr uint8_t kPassThrough = 0x09;
    static constexpr uint8_t kReadStatus = 0x0B;
    static constexpr uint8_t kReadIoSettings = 0x0C;

    MicroCommands(SerialTransport& port, Clock& clock) : port_(port), clock_(clock) {}

    // Discards both queues and sends 0x80; true when a 0x90 arrives within 200 ms (other
    // bytes are skipped).
    bool Ping();
    // Holds a break for 100 ms.
    bool SendBreak();
    // Command 0x0B: the first three data bytes of the reply (byte 2 is the product family).
    bool ReadStatus(std::array<uint8_t, 3>& status);
    // Command 0x0C: the first seven data bytes (baud code, data bits, parity, mode, stop bits,
    // slave address, option byte).
    bool ReadIoClientSettings(std::array<uint8_t, 7>& settings);
    // Command 0x0A with the baud code; true on the acknowledgement.
    bool SetMaintBaud(uint8_t baudCode);
    // A ping (its result ignored), then command 0x09 with the baud code of the port's current
    // rate, time-out 50, route 1, 0 (towards the device side, where the I/O client sits).
    // Fails without sending when the port's rate is none of the eight rates.
    bool StartPassThrough();

private:
    void SendFrame(uint8_t code, const uint8_t* data, size_t length);
    // Reads the reply: a bare acknowledgement (received = 0) or a data frame whose first data
    // bytes (up to capacity) are copied to data. False on silence, another first byte, a short
    // frame or a wrong checksum.
    bool ReadReply(uint8_t* data, size_t capacity, size_t& received, bool& acknowledged);
    bool Command(uint8_t code, const uint8_t* payload, size_t length);
    bool Query(uint8_t code, uint8_t* data, size_t needed);
    bool ReadExactly(uint8_t* buffer, size_t count);

    SerialTransport& port_;
    Clock& clock_;
};

}  // namespace kestrune
