/*
 * Simulates the I/O coprocessor's boot loader: characters from the host pass through a three-state
 * machine (waiting for the start, waiting for a record, inside a record), and each finished record
 * is checked and programmed into a 32 KiB memory image. A correct start clears the program range
 * and the per-load bookkeeping. The end record makes it answer with the program sum and, if the
 * revision text in memory checks out, schedule the application start. Timed actions (the digit
 * after an unfinished start, the application start) happen only in AdvanceTo, and NextWakeUs tells
 * the caller when that must next be called.
 */
#include "sim/coproc/PicBootLoader.h"

#include <cctype>

namespace kestrune::sim {

namespace {

// Only uppercase hex digits count, so a record written with lowercase digits fails as if it held a
// bad digit.
int UpperHex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the two characters at at and at+1 as one byte, high nibble first; it fails when either
// lies past the end of text.
bool ByteAt(const std::string& text, size_t at, uint8_t& value) {
    if (at + 1 >= text.size())
        return false;
    const int hi = UpperHex(text[at]);
    const int lo = UpperHex(text[at + 1]);
    if (hi < 0 || lo < 0)
        return false;
    value = static_cast<uint8_t>(hi << 4 | lo);
    return true;
}

}  // namespace

// Memory starts as all 0xFF, the erased value, and no address is marked as programmed.
PicBootLoader::PicBootLoader(bool programPresent, StartApplication startApplication)
    : programPresent_(programPresent),
      startApplication_(std::move(startApplication)),
      memory_(kMemorySize, 0xFF),
      programmed_(kMemorySize, false) {}

void PicBootLoader::Reset() {
    state_ = State::AwaitStart;
    window_.clear();
    record_.clear();
}

// Unlike Reset, this also cancels a pending application start.
void PicBootLoader::Enter() {
    Reset();
    startAtUs_ = 0;
}

void PicBootLoader::EraseProgram() {
    Enter();
    std::fill(memory_.begin() + kProgramFirst, memory_.end(), 0xFF);
    programPresent_ = false;
}

void PicBootLoader::OnBreak() {
    if (!keepsRecordOverBreak_)
        Reset();
}

void PicBootLoader::Send(ByteSink& out, const std::string& text, uint64_t atUs) {
    out.Send(reinterpret_cast<const uint8_t*>(text.data()), text.size(), atUs);
}

// AdvanceTo runs first, so a start gap that ran out before this character sends its "0" before the
// character is handled.
void PicBootLoader::OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) {
    AdvanceTo(atUs, out);
    switch (state_) {
        case State::AwaitStart:
            StartCharacter(c, atUs, out);
            return;
        case State::AwaitRecord:
            if (c == ':') {
                record_ = ":";
                state_ = State::InRecord;
            } else if (c == 'W') {
                state_ = State::AwaitStart;
                StartCharacter(c, atUs, out);
            }
            return;
        case State::InRecord:
            record_.push_back(static_cast<char>(c));
            uint8_t count = 0;
            // Once count's two digits are in, a bad digit there drops the record at once rather
            // than waiting for a length that can't be known.
            if (record_.size() >= 3 && !ByteAt(record_, 1, count)) {
                Reset();
                return;
            }
            // A record is ":" plus count, address, type and checksum (10 digits) plus two digits
            // per data byte: count 0x10 ends at 11 + 32 = 43 characters.
            if (record_.size() >= 3 && record_.size() == 11 + 2 * size_t{count})
                EndRecord(atUs, out);
            return;
    }
}

void PicBootLoader::StartCharacter(uint8_t c, uint64_t atUs, ByteSink& out) {
    // Only a "W" opens the window; six characters from it are then compared with kStart as a
    // whole.
    if (window_.empty() && c != kStart[0])
        return;  // not a start: whatever else reaches the boot loader is ignored
    window_.push_back(static_cast<char>(c));
    windowUs_ = atUs;
    if (window_.size() < 6)
        return;
    if (window_ == kStart) {
        window_.clear();
        BeginLoad(atUs, out);
        return;
    }
    window_.clear();
    Send(out, "0", atUs);
}

void PicBootLoader::BeginLoad(uint64_t atUs, ByteSink& out) {
    ++startsHeard_;
    startAtUs_ = 0;
    std::fill(memory_.begin() + kProgramFirst, memory_.end(), 0xFF);
    programPresent_ = false;
    base_ = 0;
    programmed_.assign(kMemorySize, false);
    programmedCount_ = 0;
    state_ = State::AwaitRecord;
    Send(out, ":", atUs);
}

void PicBootLoader::EndRecord(uint64_t atUs, ByteSink& out) {
    // Moving out and clearing leaves record_ empty for the next record, whatever the moved-from
    // string holds.
    const std::string text = std::move(record_);
    record_.clear();
    uint8_t count = 0, high = 0, low = 0, type = 0, check = 0;
    bool ok = ByteAt(text, 1, count) && ByteAt(text, 3, high) && ByteAt(text, 5, low) &&
              ByteAt(text, 7, type);
    std::vector<uint8_t> data(count);
    unsigned sum = count + high + low + type;
    for (size_t i = 0; ok && i < count; ++i) {
        ok = ByteAt(text, 9 + 2 * i, data[i]);
        sum += data[i];
    }
    // Every byte plus the checksum must total 0 mod 256: ":00000001FF" sums 0x01 + 0xFF = 0x100,
    // which passes.
    ok = ok && ByteAt(text, 9 + 2 * size_t{count}, check) && ((sum + check) & 0xFF) == 0;
    if (!ok) {
        Reset();  // silence: the host gives up and starts again
        return;
    }
    if (type == 0x01) {
        ++loadsFinished_;
        state_ = State::AwaitStart;
        Send(out, ")", atUs);
        // For an end record finished at t = 1,000,000 µs, "V" and the sum leave at 1,020,000 µs,
        // and the program starts at 1,025,000 µs.
        const uint64_t sumAtUs = atUs + kSumDelayUs;
        const uint16_t sum = MemorySum();
        const std::string answer{'V', static_cast<char>(sum & 0xFF), static_cast<char>(sum >> 8)};
        Send(out, answer, sumAtUs);
        programPresent_ = !ProgramRevision().empty();
        // Start once the answer has left the UART (4 characters at 38400 take about 1 ms).
        startAtUs_ = programPresent_ ? sumAtUs + 5'000 : 0;
        return;
    }
    if (type == 0x02 && count == 2)
        base_ = static_cast<uint32_t>(data[0] << 8 | data[1]) << 4;
    if (type == 0x04 && count == 2)
        base_ = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
    if (type == 0x00) {
        const unsigned address = unsigned{high} << 8 | low;
        for (size_t i = 0; i < count; ++i)
            Program(base_ + ((address + i) & 0xFFFF), data[i]);
        ++records_;
    }
    state_ = State::AwaitRecord;
    Send(out, ":", atUs);
}

void PicBootLoader::Program(uint32_t address, uint8_t value) {
    if (address < kProgramFirst || address >= kMemorySize)
        return;  // the boot loader's own memory is never written
    memory_[address] = value;
    if (!programmed_[address])
        ++programmedCount_;
    programmed_[address] = true;
    // Writing the same address again does not shift the pair, so the two entries stay distinct
    // addresses.
    if (address != lastAddress_[0]) {
        lastAddress_[1] = lastAddress_[0];
        lastAddress_[0] = address;
    }
}

uint16_t PicBootLoader::MemorySum() const {
    // The last two bytes programmed are the program's own check word, outside the sum.
    uint16_t sum = 0;
    for (uint32_t a = kProgramFirst; a <= kProgramLast; ++a) {
        if (programmed_[a])
            sum = static_cast<uint16_t>(sum + memory_[a]);
    }
    // With only one byte programmed, only that one is subtracted.
    for (size_t i = 0; i < 2 && i < programmedCount_; ++i)
        sum = static_cast<uint16_t>(sum - memory_[lastAddress_[i]]);
    return sum;
}

void PicBootLoader::AdvanceTo(uint64_t nowUs, ByteSink& out) {
    // The gap is measured from the last start character heard; the "0" is stamped at the moment
    // the gap ran out, not at nowUs.
    if (state_ == State::AwaitStart && !window_.empty() && nowUs > windowUs_ + kStartGapUs) {
        // An unfinished start: asked for again with the digit.
        window_.clear();
        Send(out, "0", windowUs_ + kStartGapUs);
    }
    if (startAtUs_ != 0 && nowUs >= startAtUs_) {
        startAtUs_ = 0;
        if (startApplication_)
            startApplication_(ProgramRevision());
    }
}

uint64_t PicBootLoader::NextWakeUs() const {
    uint64_t next = SerialPeer::kNever;
    if (state_ == State::AwaitStart && !window_.empty())
        next = windowUs_ + kStartGapUs + 1;
    if (startAtUs_ != 0 && startAtUs_ < next)
        next = startAtUs_;
    return next;
}

std::string PicBootLoader::ProgramRevision() const {
    std::string text(memory_.begin() + kRevisionAddress,
                     memory_.begin() + kRevisionAddress + kRevisionLength);
    // The text is sound when it begins "773061", has '-' at index 7 and digits at 8 to 10; index 6
    // may be anything.
    const bool sound = text.rfind("773061", 0) == 0 && text[7] == '-' &&
                       std::isdigit(static_cast<unsigned char>(text[8])) &&
                       std::isdigit(static_cast<unsigned char>(text[9])) &&
                       std::isdigit(static_cast<unsigned char>(text[10]));
    return sound ? text : std::string();
}

}  // namespace kestrune::sim
