/*
 * Sends commands to the device's microcontroller and reads its answers on the serial port.
 * SendFrame builds a frame (start byte, command, length low byte then high byte, data, checksum)
 * and writes it one byte at a time. ReadReply then takes either a bare ping reply as an
 * acknowledgement or a whole frame, which it checks against its checksum. Command expects the
 * acknowledgement and Query expects a data frame. The public commands wrap those two, and each
 * reads its reply straight after sending, so exchanges on the port must not interleave.
 */
#include "calibration/MicroCommands.h"

#include <vector>

#include "link/maintport/MSP_Protocol.h"
#include "link/transport/LineCodes.h"
#include "modbus/CommSettings.h"

namespace kestrune {

bool MicroCommands::Ping() {
    // Emptying the queues first keeps a stale byte from an earlier exchange from being taken as
    // the answer to this ping.
    port_.Purge(true, true);
    const uint8_t ping = MSP_Protocol::kPing;
    if (!port_.Write(&ping, 1))
        return false;
    const uint32_t start = clock_.TickMs();
    // The deadline is counted from the first send, so bytes that are skipped do not extend the 200
    // ms.
    for (;;) {
        uint8_t byte = 0;
        size_t got = 0;
        if (!port_.Read(&byte, 1, got))
            return false;
        if (got == 1) {
            if (byte == MSP_Protocol::kPingReply)
                return true;
            continue;  // anything else is skipped
        }
        // Unsigned subtraction gives the right elapsed time even when the millisecond tick wraps
        // between the two reads.
        const uint32_t elapsed = clock_.TickMs() - start;
        if (elapsed >= kWaitMs)
            return false;
        // Waits at most the time that is left: after 150 ms, at most 50 ms more. The loop then
        // reads again and checks the deadline, whatever this returns.
        port_.WaitForInput(1, kWaitMs - elapsed);
    }
}

bool MicroCommands::SendBreak() {
    if (!port_.IsOpen() || !port_.SetBreak(true))
        return false;
    clock_.SleepMs(kBreakMs);
    // The result of releasing the break is the result of the call.
    return port_.SetBreak(false);
}

void MicroCommands::SendFrame(uint8_t code, const uint8_t* data, size_t length) {
    // A length of 259 goes out as the bytes 0x03 and 0x01.
    std::vector<uint8_t> frame = {MSP_Protocol::kFrameStart, code,
                                  static_cast<uint8_t>(length & 0xFF),
                                  static_cast<uint8_t>(length >> 8)};
    frame.insert(frame.end(), data, data + length);
    // The checksum covers the header and the data and goes last.
    frame.push_back(MSP_Protocol::FrameChecksum(frame.data(), frame.size()));
    port_.Purge(false, true);
    // Paced as the microcontroller expects, one byte each 1/3000 s.
    for (size_t i = 0; i < frame.size(); ++i) {
        // There is no pause before the first byte, only between bytes.
        if (i > 0)
            clock_.SleepUs(MSP_Protocol::kPacingUs);
        port_.Write(&frame[i], 1);
    }
}

bool MicroCommands::ReadExactly(uint8_t* buffer, size_t count) {
    if (count == 0)
        return true;
    // Nothing is read unless all count bytes are already queued within the wait, so a short answer
    // fails without consuming part of it.
    if (port_.WaitForInput(count, kWaitMs) < count)
        return false;
    size_t got = 0;
    return port_.Read(buffer, count, got) && got == count;
}

bool MicroCommands::ReadReply(uint8_t* data, size_t capacity, size_t& received,
                              bool& acknowledged) {
    received = 0;
    acknowledged = false;
    uint8_t first = 0;
    if (!ReadExactly(&first, 1))
        return false;
    // A ping reply in place of a frame is a bare acknowledgement that carries no data.
    if (first == MSP_Protocol::kPingReply) {
        acknowledged = true;
        return true;
    }
    if (first != MSP_Protocol::kFrameStart)
        return false;
    std::vector<uint8_t> frame(4);
    frame[0] = first;
    if (!ReadExactly(&frame[1], 3))
        return false;
    const size_t length = frame[2] | static_cast<size_t>(frame[3]) << 8;
    // Room for the 4 header bytes, length data bytes and 1 checksum byte.
    frame.resize(4 + length + 1);
    if (!ReadExactly(&frame[4], length + 1))
        return false;
    if (MSP_Protocol::FrameChecksum(frame.data(), 4 + length) != frame.back())
        return false;
    // received reports the frame's full length even when capacity is smaller. Only capacity bytes
    // are copied, so Command's null buffer with capacity 0 is never written.
    received = length;
    for (size_t i = 0; i < length && i < capacity; ++i)
        data[i] = frame[4 + i];
    return true;
}

bool MicroCommands::Command(uint8_t code, const uint8_t* payload, size_t length) {
    SendFrame(code, payload, length);
    size_t received = 0;
    bool acknowledged = false;
    // A data frame in reply leaves acknowledged false, so it counts as a failure here.
    return ReadReply(nullptr, 0, received, acknowledged) && acknowledged;
}

bool MicroCommands::Query(uint8_t code, uint8_t* data, size_t needed) {
    SendFrame(code, nullptr, 0);
    size_t received = 0;
    bool acknowledged = false;
    // An acknowledgement instead of data fails, and so does a frame shorter than needed. A longer
    // frame passes, and its extra bytes are dropped.
    return ReadReply(data, needed, received, acknowledged) && !acknowledged && received >= needed;
}

bool MicroCommands::ReadStatus(std::array<uint8_t, 3>& status) {
    std::array<uint8_t, 3> data{};
    if (!Query(kReadStatus, data.data(), data.size()))
        return false;
    // The caller's array changes only on success and keeps its old content on failure.
    status = data;
    return true;
}

bool MicroCommands::ReadIoClientSettings(std::array<uint8_t, 7>& settings) {
    std::array<uint8_t, 7> data{};
    if (!Query(kReadIoSettings, data.data(), data.size()))
        return false;
    settings = data;
    return true;
}

bool MicroCommands::SetMaintBaud(uint8_t baudCode) {
    return Command(kSetMaintBaud, &baudCode, 1);
}

bool MicroCommands::StartPassThrough() {
    Ping();
    const uint32_t rate = port_.Settings().baudRate;
    bool known = false;
    for (uint32_t r : kBaudCodeRates)
        known = known || r == rate;
    // Refusing here means BaudRateToCode is only ever given a rate from the table.
    if (!known)
        return false;
    const uint8_t request[4] = {static_cast<uint8_t>(BaudRateToCode(rate)), 50, 1, 0};
    return Command(kPassThrough, request, sizeof request);
}

}  // namespace kestrune
