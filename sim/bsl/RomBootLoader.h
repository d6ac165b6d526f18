#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/transport/SerialTransport.h"
#include "sim/bsl/Msp430Memory.h"

namespace kestrune::sim {

// The MSP430's ROM bootstrap loader as the simulated chip runs it, at 9600 baud, even parity.
//
// A 0x80 while idle is the sync character and is answered 0x90; the next 0x80 starts a frame:
// 0x80, command, L1, L2 (equal), L1 payload bytes (address, length, data), checksum low and
// high (inverted XOR of the frame's 16-bit little-endian words). A frame that pauses longer
// than kFrameGapUs is dropped and the loader waits for a sync again. Answers: 0x90 done, 0xA0
// refused (bad frame, locked, wrong password, unknown command), or a data frame 0x80 0x00 L L
// data checksum for a read.
//
// Commands: 0x10 password (the 32 bytes must equal the interrupt vectors; unlocks), 0x18 mass
// erase (no password needed), 0x12 write block and 0x14 read block (at most 250 bytes), 0x1A
// load program counter: 0x0C22 restarts the loader (locked again), 0x0220 runs the patch in RAM
// for the next command (with no patch there the chip runs into nothing and stays silent until
// a reset), any other address leaves the loader for the firmware. A loader of version 0x0110 or
// older refuses flash writes unless the patch runs for them.
class RomBootLoader {
public:
    static constexpr uint64_t kFrameGapUs = 100000;
    static constexpr uint64_t kAnswerUs = 200;
    static constexpr uint64_t kMassEraseUs = 20000;
    static constexpr uint64_t kProgramByteUs = 35;
    static constexpr size_t kMaxData = 250;

    struct Answer {
        std::vector<uint8_t> bytes;
        uint64_t atUs = 0;
        bool startFirmware = false;  // the loader handed over to the firmware
    };

    explicit RomBootLoader(Msp430Memory& memory) : memory_(memory) {}

    static LineSettings Settings() { return LineSettings{9600, 8, Parity::Even, StopBits::One}; }

    // The chip left reset into the loader: locked, waiting for a sync.
    void Restart();
    Answer OnCharacter(uint8_t c, uint64_t atUs);

    bool Locked() const { return locked_; }
    bool Crashed() const { return crashed_; }
    // Frames refused so far, and frames with a bad checksum or length among them.
    size_t Refusals() const { return refusals_; }
    size_t BadFrames() const { return badFrames_; }

private:
    Answer Execute(uint64_t atUs);
    Answer Refuse(uint64_t atUs);

    Msp430Memory& memory_;
    bool locked_ = true;
    bool synced_ = false;
    bool crashed_ = false;
    bool patchRuns_ = false;
    std::vector<uint8_t> frame_;
    uint64_t lastUs_ = 0;
    size_t refusals_ = 0;
    size_t badFrames_ = 0;
};

// Inverted XOR of the little-endian 16-bit words of bytes (a missing high byte counts as 0).
uint16_t BootLoaderChecksum(const uint8_t* bytes, size_t count);

}  // namespace kestrune::sim
