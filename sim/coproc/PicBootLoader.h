#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/SerialPeer.h"

namespace kestrune::sim {

// The I/O coprocessor's own boot loader and its program memory. It runs its UART at 38400 baud
// 8N1 and speaks a character protocol:
//   host: "WBLDR0" (six characters)   start: the program is erased, ":" asks for a record
//   six characters from a "W" that are not the start, or an unfinished start followed by
//   silence, get the digit "0"; characters before a "W" are ignored
//   host: ":NNAAAATT...CC"            one Intel HEX record without line end; a sound record is
//                                     answered with ":" (data records are programmed first)
//   host: the end record (type 01)    ")" at once, then "V" and the program sum (LSB first)
// Extended address records (02, 04) move the data records after them; data outside its memory
// is not written. A record with a bad digit or checksum, or a break, sends the boot loader back
// to waiting for the start, silently: the host's time-out ends its load, and the next start
// begins again. (SetKeepsRecordOverBreak makes a boot loader that does not see the break: the
// characters after it go on into the record it was receiving.)
//
// The program sum is that of its memory: the 16-bit sum of the bytes at the addresses in
// 0x0800..0x7FFF programmed during the load, as memory holds them now, less those at the last
// two addresses programmed. A program whose revision text (11 characters at kRevisionAddress,
// "773061?-NNN") is sound starts once the sum has been sent; otherwise the boot loader stays.
class PicBootLoader {
public:
    static constexpr char kStart[] = "WBLDR0";
    static constexpr uint16_t kProgramFirst = 0x0800;
    static constexpr uint16_t kProgramLast = 0x7FFF;
    static constexpr uint16_t kRevisionAddress = 0x0800;
    static constexpr size_t kRevisionLength = 11;
    static constexpr size_t kMemorySize = 0x8000;
    // Silence that ends an unfinished start sequence.
    static constexpr uint64_t kStartGapUs = 50'000;
    // The time the boot loader takes to sum its program before it answers.
    static constexpr uint64_t kSumDelayUs = 20'000;

    // startApplication(revisionText) runs when a loaded program starts.
    using StartApplication = std::function<void(const std::string&)>;

    PicBootLoader(bool programPresent, StartApplication startApplication);

    static LineSettings Uart() { return {38400, 8, Parity::None, StopBits::One}; }

    // The application asked for programming (option 0x82): wait for the start.
    void Enter();
    // Option 0x01: the program is erased; only the boot loader remains.
    void EraseProgram();
    void CountRestart(bool cold) { ++(cold ? coldRestarts_ : warmRestarts_); }

    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out);
    void OnBreak();
    void SetKeepsRecordOverBreak(bool keeps) { keepsRecordOverBreak_ = keeps; }
    void AdvanceTo(uint64_t nowUs, ByteSink& out);
    uint64_t NextWakeUs() const;

    bool ProgramPresent() const { return programPresent_; }
    // The revision text in program memory, empty when there is no sound one.
    std::string ProgramRevision() const;
    const std::vector<uint8_t>& Memory() const { return memory_; }
    unsigned StartsHeard() const { return startsHeard_; }
    unsigned RecordsProgrammed() const { return records_; }
    unsigned LoadsFinished() const { return loadsFinished_; }
    unsigned WarmRestarts() const { return warmRestarts_; }
    unsigned ColdRestarts() const { return coldRestarts_; }

private:
    enum class State { AwaitStart, AwaitRecord, InRecord };

    void Send(ByteSink& out, const std::string& text, uint64_t atUs);
    void Program(uint32_t address, uint8_t value);
    uint16_t MemorySum() const;
    void StartCharacter(uint8_t c, uint64_t atUs, ByteSink& out);
    void BeginLoad(uint64_t atUs, ByteSink& out);
    void EndRecord(uint64_t atUs, ByteSink& out);
    void Reset();

    bool programPresent_;
    StartApplication startApplication_;
    std::vector<uint8_t> memory_;

    State state_ = State::AwaitStart;
    std::string window_;  // start characters heard so far
    uint64_t windowUs_ = 0;
    std::string record_;
    uint32_t base_ = 0;                 // of the last extended address record
    std::vector<bool> programmed_;      // addresses of the program range written in this load
    uint32_t lastAddress_[2] = {0, 0};  // the last two addresses programmed, the latest first
    size_t programmedCount_ = 0;
    uint64_t startAtUs_ = 0;  // when a finished program starts; 0 for none
    bool keepsRecordOverBreak_ = false;

    unsigned startsHeard_ = 0;
    unsigned records_ = 0;
    unsigned loadsFinished_ = 0;
    unsigned warmRestarts_ = 0;
    unsigned coldRestarts_ = 0;
};

}  // namespace kestrune::sim
