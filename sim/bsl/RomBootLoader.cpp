/*
 * Runs the boot loader one byte at a time. OnCharacter handles sync and collects a whole frame,
 * then Execute checks it and carries out one command against the chip's memory. Each result comes
 * back as an Answer: the bytes, when they go out, and whether to hand over to the firmware. The
 * lock, sync, crash and patch state persist between frames until Restart.
 */
#include "sim/bsl/RomBootLoader.h"

#include <algorithm>

namespace kestrune::sim {

namespace {

constexpr uint8_t kHeader = 0x80;
constexpr uint8_t kAck = 0x90;
constexpr uint8_t kNak = 0xA0;
constexpr uint16_t kPatchPrepare = 0x0C22;
constexpr uint16_t kPatchRun = 0x0220;
constexpr uint16_t kNewestUnpatched = 0x0110;

}  // namespace

uint16_t BootLoaderChecksum(const uint8_t* bytes, size_t count) {
    uint16_t sum = 0;
    // Example: bytes 80 10 24 24 form words 0x1080 and 0x2424; their XOR is 0x34A4 and the
    // inverted sum is 0xCB5B.
    for (size_t i = 0; i < count; i += 2) {
        const uint16_t high = i + 1 < count ? bytes[i + 1] : 0;
        sum ^= static_cast<uint16_t>(bytes[i] | (high << 8));
    }
    return static_cast<uint16_t>(~sum);
}

void RomBootLoader::Restart() {
    // Locked again even if a password was accepted before the reset; memory and the counters are
    // kept.
    locked_ = true;
    synced_ = false;
    crashed_ = false;
    patchRuns_ = false;
    frame_.clear();
}

RomBootLoader::Answer RomBootLoader::Refuse(uint64_t atUs) {
    ++refusals_;
    // Any refusal also cancels a pending patch run.
    patchRuns_ = false;
    return Answer{{kNak}, atUs + kAnswerUs, false};
}

RomBootLoader::Answer RomBootLoader::OnCharacter(uint8_t c, uint64_t atUs) {
    // After a jump into empty RAM nothing answers until Restart.
    if (crashed_)
        return {};
    // A pause over 100 ms inside a frame drops it, and a new sync is then needed.
    if (!frame_.empty() && atUs - lastUs_ > kFrameGapUs) {
        frame_.clear();
        synced_ = false;
    }
    lastUs_ = atUs;
    if (frame_.empty()) {
        // Outside a frame, any byte other than 0x80 loses the sync.
        if (c != kHeader) {
            synced_ = false;
            return {};
        }
        // The first 0x80 is the sync and is acknowledged; the next starts the frame. Because
        // synced_ is cleared after every frame, each frame needs its own sync.
        if (!synced_) {
            synced_ = true;
            return Answer{{kAck}, atUs + kAnswerUs, false};
        }
        frame_.push_back(c);
        return {};
    }
    frame_.push_back(c);
    if (frame_.size() < 4)
        return {};
    // Total length is header, command, L1, L2, L1 payload bytes and two checksum bytes: L1 of 4
    // gives 10 bytes.
    const size_t total = 4u + frame_[2] + 2u;
    if (frame_.size() < total)
        return {};
    Answer answer = Execute(atUs);
    frame_.clear();
    synced_ = false;
    return answer;
}

RomBootLoader::Answer RomBootLoader::Execute(uint64_t atUs) {
    const uint8_t command = frame_[1];
    const size_t length = frame_[2];
    // The checksum covers header through payload and arrives low byte first.
    const uint16_t sum = BootLoaderChecksum(frame_.data(), 4 + length);
    const uint16_t got = static_cast<uint16_t>(frame_[4 + length] | (frame_[5 + length] << 8));
    // A payload under 4 bytes cannot hold an address and a length, so it counts as a bad frame.
    if (frame_[2] != frame_[3] || sum != got || length < 4) {
        ++badFrames_;
        return Refuse(atUs);
    }
    const uint8_t* payload = frame_.data() + 4;
    const auto address = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
    // Only reads use the length field; for writes, the data is whatever follows the first four
    // payload bytes.
    const auto count = static_cast<uint16_t>(payload[2] | (payload[3] << 8));
    const std::vector<uint8_t> data(payload + 4, payload + length);
    // A patch run applies to this one command only.
    const bool patchRan = patchRuns_;
    patchRuns_ = false;

    switch (command) {
        case 0x10: {
            // The password is the 32 vector bytes; after a mass erase they are all 0xFF, so 32
            // bytes of 0xFF unlock.
            const auto vectors = memory_.Vectors();
            if (data.size() != vectors.size() ||
                !std::equal(data.begin(), data.end(), vectors.begin()))
                return Refuse(atUs);
            locked_ = false;
            return Answer{{kAck}, atUs + kAnswerUs, false};
        }
        case 0x18:
            memory_.MassErase();
            return Answer{{kAck}, atUs + kMassEraseUs, false};
        case 0x12: {
            if (locked_ || data.size() > kMaxData || data.empty())
                return Refuse(atUs);
            const bool flash = Msp430Memory::IsFlash(address);
            // Writes to RAM pass even on old loaders, which is how the patch gets into place.
            if (flash && memory_.BootLoaderVersion() <= kNewestUnpatched && !patchRan)
                return Refuse(atUs);
            if (!memory_.Write(address, data))
                return Refuse(atUs);
            // Flash adds 35 us per byte: 250 bytes delay the acknowledgement by 8750 us on top of
            // the 200 us answer time.
            const uint64_t programUs = flash ? kProgramByteUs * data.size() : 0;
            return Answer{{kAck}, atUs + kAnswerUs + programUs, false};
        }
        case 0x14: {
            if (locked_ || count == 0 || count > kMaxData)
                return Refuse(atUs);
            // The read reply carries the count twice, as L1 and L2; a count of at most 250 fits in
            // one byte.
            std::vector<uint8_t> reply{kHeader, 0x00, static_cast<uint8_t>(count),
                                       static_cast<uint8_t>(count)};
            const std::vector<uint8_t> bytes = memory_.Read(address, count);
            reply.insert(reply.end(), bytes.begin(), bytes.end());
            const uint16_t check = BootLoaderChecksum(reply.data(), reply.size());
            reply.push_back(static_cast<uint8_t>(check & 0xFF));
            reply.push_back(static_cast<uint8_t>(check >> 8));
            return Answer{reply, atUs + kAnswerUs, false};
        }
        case 0x1A: {
            if (locked_)
                return Refuse(atUs);
            Answer answer{{kAck}, atUs + kAnswerUs, false};
            if (address == kPatchPrepare) {
                // Restarting the loader locks it again without a reset.
                locked_ = true;
            } else if (address == kPatchRun) {
                // Jumping to RAM that holds only zeros crashes the chip, and it stays silent until
                // Restart.
                if (memory_.RamHoldsCode(kPatchRun))
                    patchRuns_ = true;
                else
                    crashed_ = true;
            } else {
                // Any other address hands over to the firmware; Msp430Chip starts it after sending
                // this acknowledgement.
                answer.startFirmware = true;
            }
            return answer;
        }
        default:
            return Refuse(atUs);
    }
}

}  // namespace kestrune::sim
