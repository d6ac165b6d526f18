/*
 * Speaks the MSP430 ROM boot loader's wire protocol through a SerialTransport pointer that may be
 * null; with no port, every line, sync and frame call fails or reports no sync. TxRx is the usual
 * entry: it widens block commands to even addresses and lengths, builds the address and length
 * payload, syncs, and hands the frame to SendFrame. SendFrame adds the checksum, writes byte by
 * byte, and classifies the first answer byte. A data frame is read whole, its checksum checked,
 * and its data kept in reply_, which each SendFrame clears first. Waits come from byteTimeoutMs_
 * and replyFactor_, and pauses come from clock_.
 */
#include "bootloader/msp430/BslProtocol.h"

#include <cstdio>

namespace kestrune {

namespace {

// The frame header and the sync character are the same byte. A data frame from the target also
// starts with an 0x8x byte.
constexpr uint8_t kHeader = 0x80;
constexpr uint8_t kSyncChar = 0x80;
constexpr uint8_t kAck = 0x90;
constexpr uint8_t kProbeChar = 0x7A;
constexpr uint8_t kApplicationNak = 0xA0;
// Sync waits this long for each answer, up to three times, so a silent target costs it about 600
// ms. The probe waits once.
constexpr uint32_t kSyncWaitMs = 200;
constexpr int kSyncAttempts = 3;
// Each line change is followed by this pause. With the two reset pauses, an invoke sequence takes
// 8 × 10 + 2 × 250 = 580 ms, and a plain reset takes 3 × 10 + 500 = 530 ms.
constexpr uint32_t kLineChangePauseMs = 10;
constexpr uint32_t kResetPauseMs = 250;
// Frames whose checksum points below this address may hit memory on a version 1.10 target.
constexpr uint16_t kHazardLimit = 0x0A00;

}  // namespace

BslProtocol::BslProtocol(Clock& clock) : clock_(clock) {}

// --- line ---

void BslProtocol::SetLine(bool dtr, bool on) {
    // Without a port the pause is still taken, so a sequence's timing does not depend on the line.
    if (port_) {
        if (dtr)
            port_->SetDtr(on);
        else
            port_->SetRts(on);
    }
    clock_.SleepMs(kLineChangePauseMs);
}

bool BslProtocol::WriteByte(uint8_t byte) {
    return port_ && port_->Write(&byte, 1);
}

bool BslProtocol::ReadByte(uint8_t& byte) {
    size_t got = 0;
    // True only when exactly one byte came; a read that returns nothing counts as a failure.
    return port_ && port_->Read(&byte, 1, got) && got == 1;
}

void BslProtocol::ResetDevice(bool invoke) {
    // RTS holds the microcontroller in reset, DTR drives its TEST input: two TEST pulses and a
    // reset released while TEST is high start the ROM boot loader; a plain release starts the
    // device's own firmware.
    SetLine(true, false);
    clock_.SleepMs(kResetPauseMs);
    SetLine(false, true);
    if (invoke) {
        SetLine(true, false);
        SetLine(true, true);
        SetLine(true, false);
        SetLine(true, true);
        SetLine(false, false);
        SetLine(true, false);
    } else {
        SetLine(false, false);
    }
    clock_.SleepMs(kResetPauseMs);
    // Drops whatever the reset left in both directions, so the next sync reads only its own
    // answer.
    if (port_)
        port_->Purge(true, true);
}

int BslProtocol::Sync() {
    // Each attempt first drops stale input so an old byte is not taken for the acknowledgment. A
    // failed write stops at once; a wrong or missing answer tries again.
    for (int attempt = 0; attempt < kSyncAttempts && port_; ++attempt) {
        port_->Purge(false, true);
        if (!WriteByte(kSyncChar))
            break;
        uint8_t answer = 0;
        if (port_->WaitForInput(1, kSyncWaitMs) >= 1 && ReadByte(answer) && answer == kAck)
            return kOk;
    }
    return kNoSync;
}

// Only the application's refusal byte counts. Silence, or any other byte within the wait, gives
// false.
bool BslProtocol::ProbeApplication() {
    if (!port_)
        return false;
    port_->Purge(false, true);
    if (!WriteByte(kProbeChar))
        return false;
    uint8_t answer = 0;
    return port_->WaitForInput(1, kSyncWaitMs) >= 1 && ReadByte(answer) &&
           answer == kApplicationNak;
}

// --- frames ---

uint16_t BslProtocol::Checksum(const uint8_t* bytes, size_t count) {
    // Pairs bytes into little-endian words, with a lone last byte given a zero high byte. Example:
    // 80 10 04 04 gives 0x1080 XOR 0x0404 = 0x1484, inverted 0xEB7B, sent as 7B EB.
    uint16_t sum = 0;
    for (size_t i = 0; i < count; i += 2) {
        const uint16_t high = i + 1 < count ? bytes[i + 1] : 0;
        sum ^= static_cast<uint16_t>(bytes[i] | (high << 8));
    }
    return static_cast<uint16_t>(~sum);
}

int BslProtocol::SendFrame(uint8_t command, std::vector<uint8_t> payload) {
    // Cleared first, so a failed exchange never leaves an older reply in Reply().
    reply_.clear();
    if (!port_)
        return kNoReply;
    if (payload.size() % 2 != 0)
        payload.push_back(0xFF);
    // Checked after padding, because the length goes in one byte: a 255-byte payload becomes 256
    // and is rejected.
    if (payload.size() > 255)
        return kBadReply;
    const auto length = static_cast<uint8_t>(payload.size());
    std::vector<uint8_t> frame{kHeader, command, length, length};
    frame.insert(frame.end(), payload.begin(), payload.end());
    const uint16_t sum = Checksum(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(sum & 0xFF));
    frame.push_back(static_cast<uint8_t>(sum >> 8));

    if (memoryWarning_) {
        // The address comes from the checksum with its low bit cleared. It is reported only when
        // it is under kHazardLimit and a receiver is set.
        const auto address = static_cast<uint16_t>((0x0211 - sum) & 0xFFFE);
        if (address < kHazardLimit && warning_) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "WARNING: This command might change data at address %x or %x!\n", address,
                          address + 1);
            warning_(text);
        }
    }

    // Byte by byte, so that an early answer (a refusal) stops the frame at once.
    port_->Purge(false, true);
    for (uint8_t byte : frame) {
        if (!WriteByte(byte))
            return kNoReply;
        // Input queued now can only be the target's answer, since receive was purged before the
        // first byte.
        if (port_->QueuedInput() > 0)
            break;
    }

    // The first answer may take replyFactor_ times the byte time-out, 10 s with the defaults,
    // because a write is acknowledged only once the flash holds it. Later bytes get one byte
    // time-out.
    if (port_->WaitForInput(1, replyFactor_ * byteTimeoutMs_) < 1)
        return kNoReply;
    uint8_t first = 0;
    if (!ReadByte(first))
        return kNoReply;
    // The upper nibble of the first byte decides the result: 0x9x acknowledged, 0xAx and 0x7x
    // refused, 0x8x the start of a data frame, anything else a bad reply.
    switch (first >> 4) {
        case 0x9:
            return kOk;
        case 0xA:
            return kNak;
        case 0x7:
            return kRefused7x;
        case 0x8:
            break;
        default:
            return kBadReply;
    }
    uint8_t header[4] = {first, 0, 0, 0};
    if (port_->WaitForInput(3, byteTimeoutMs_) < 3)
        return kBadReply;
    for (int i = 1; i < 4; ++i) {
        if (!ReadByte(header[i]))
            return kBadReply;
    }
    // A data frame's second byte must be zero, and its two length bytes must agree.
    if (header[1] != 0x00 || header[2] != header[3])
        return kBadReply;
    const size_t count = header[2];
    // Waits for the count data bytes plus the two checksum bytes.
    if (port_->WaitForInput(count + 2, byteTimeoutMs_) < count + 2)
        return kBadReply;
    std::vector<uint8_t> received(header, header + 4);
    for (size_t i = 0; i < count + 2; ++i) {
        uint8_t byte = 0;
        if (!ReadByte(byte))
            return kBadReply;
        received.push_back(byte);
    }
    // The checksum covers the four header bytes and the data. It must match the two bytes after
    // them, low byte first.
    const uint16_t expected = Checksum(received.data(), count + 4);
    const uint16_t got = static_cast<uint16_t>(received[count + 4] | (received[count + 5] << 8));
    if (expected != got)
        return kBadReply;
    reply_.assign(received.begin() + 4, received.begin() + 4 + static_cast<long>(count));
    return kOk;
}

int BslProtocol::TxRx(uint8_t command, uint16_t address, uint16_t length,
                      const std::vector<uint8_t>& data) {
    // Sync and probe are single characters, not frames.
    if (command == kCmdSync)
        return Sync() == kOk ? kOk : kNoSync;
    if (command == kCmdProbe)
        return ProbeApplication() ? kOk : kNoSync;

    std::vector<uint8_t> body = data;
    uint32_t at = address;
    uint32_t count = length;
    // Writes are widened to an even address and length with 0xFF. Three bytes at 0x1001 go out as
    // 0xFF plus those bytes, four at 0x1000. Three bytes at 0x1000 get a 0xFF after them.
    if (command == kCmdWriteBlock) {
        if (at % 2 != 0) {
            body.insert(body.begin(), 0xFF);
            --at;
            ++count;
        }
        if (count % 2 != 0) {
            body.push_back(0xFF);
            ++count;
        }
    } else if (command == kCmdReadBlock) {
        // Reads are widened the same way without data: 3 bytes at 0x1001 are read as 4 at 0x1000,
        // so the wanted bytes start at Reply()[1].
        if (at % 2 != 0) {
            --at;
            ++count;
        }
        count += count % 2;
    }
    // The first four payload bytes are address and count, low byte first. Other commands pass
    // their address and length unchanged.
    std::vector<uint8_t> payload{static_cast<uint8_t>(at & 0xFF), static_cast<uint8_t>(at >> 8),
                                 static_cast<uint8_t>(count & 0xFF),
                                 static_cast<uint8_t>(count >> 8)};
    // Only password and write frames carry data; data given with any other command is not sent.
    if (command == kCmdPassword || command == kCmdWriteBlock)
        payload.insert(payload.end(), body.begin(), body.end());
    // Every frame is preceded by its own sync.
    if (Sync() != kOk)
        return kNoSync;
    return SendFrame(command, std::move(payload));
}

}  // namespace kestrune
