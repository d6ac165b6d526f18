/*
 * Simulates the coprocessor's serial side. While ModbusActive() is false, every byte, break and
 * timer goes to the boot loader. Otherwise bytes are framed as RTU (ended by silence or by a known
 * length) or as ASCII (colon to line feed), checked by CRC or LRC, and executed against the
 * register file, and the answer goes out after the response delay. The settings record reads and
 * writes the line configuration, and an accepted write changes the line settings straight away.
 */
#include "sim/coproc/Coprocessor.h"

#include <algorithm>

namespace kestrune::sim {

namespace {

// Indexed by baud code 0..7; UartSettings falls back to 9600 for any other code.
constexpr uint32_t kRates[8] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// The length of a Current-firmware settings record; bytes not filled in below stay zero.
constexpr size_t kRecordSize = 131;
// Limits an RTU or ASCII frame, so noise on the line cannot grow a buffer without end.
constexpr size_t kMaxFrame = 600;

// The coprocessor's own check computations, kept apart from the master's code that it tests.
uint16_t Crc16(const uint8_t* data, size_t count) {
    // Modbus CRC-16: starts at 0xFFFF with the reflected polynomial 0xA001, and is sent low byte
    // first.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : (crc >> 1);
    }
    return crc;
}

uint8_t Lrc(const uint8_t* data, size_t count) {
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += data[i];
    // Two's complement of the byte sum: bytes 01 03 sum to 4, giving an LRC of 0xFC, so all bytes
    // together with the LRC sum to 0 modulo 256.
    return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

int Nibble(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // -1 marks a character that is not hex, which makes the ASCII decoder reject the frame.
    return -1;
}

}  // namespace

// Copies field by field; optionWord is not copied, so the constructor derives it from options A
// and B.
CoprocConfig CoprocConfigFrom(const IoClientConfig& io) {
    CoprocConfig c;
    switch (io.firmware) {
        case IoFirmware::Current:
            c.firmware = CoprocFirmware::Current;
            break;
        case IoFirmware::Older:
            c.firmware = CoprocFirmware::Older;
            break;
        case IoFirmware::BootLoader:
            c.firmware = CoprocFirmware::BootLoader;
            break;
    }
    c.baudCode = io.baudCode;
    c.dataBits = io.dataBits;
    c.parity = io.parity;
    c.mode = io.mode;
    c.stopBits = io.stopBits;
    c.address = io.address;
    c.hostTimeout = io.hostTimeout;
    c.optionC = io.optionC;
    c.optionA = io.optionA;
    c.optionB = io.optionB;
    c.eepromWrites = io.eepromWriteCount;
    c.revisionText = io.revisionText;
    c.bootLoaderText = io.bootLoaderText;
    c.instrument = io.instrument;
    return c;
}

// boot_ is told whether the configured firmware is something other than the boot loader, and calls
// back StartApplication with a revision.
Coprocessor::Coprocessor(const CoprocConfig& config)
    : config_(config),
      boot_(config.firmware != CoprocFirmware::BootLoader,
            [this](const std::string& revision) { StartApplication(revision); }) {
    registers_.SetRevisionText(config.revisionText);
    // An explicit option word wins; otherwise A and B pack in opposite byte orders: A=0x01 and
    // B=0x02 give 0x0102 for Older firmware and 0x0201 for the rest.
    registers_.SetOptionWord(config.optionWord ? *config.optionWord
                             : config.firmware == CoprocFirmware::Older
                                 ? static_cast<uint16_t>(config.optionA << 8 | config.optionB)
                                 : static_cast<uint16_t>(config.optionB << 8 | config.optionA));
    registers_.SetEepromWrites(config.eepromWrites);
    registers_.SetInstrument(config.instrument);
}

LineSettings Coprocessor::UartSettings() const {
    if (!ModbusActive())
        return PicBootLoader::Uart();
    LineSettings s;
    s.baudRate = config_.baudCode < 8 ? kRates[config_.baudCode] : 9600;
    // Data-bit code 0 means 7 bits and any other value 8; parity 0 is none, 1 even, anything else
    // odd; stop code 0 is one bit, anything else two.
    s.dataBits = config_.dataBits == 0 ? 7 : 8;
    s.parity =
        config_.parity == 0 ? Parity::None : (config_.parity == 1 ? Parity::Even : Parity::Odd);
    s.stopBits = config_.stopBits == 0 ? StopBits::One : StopBits::Two;
    return s;
}

uint64_t Coprocessor::CharacterUs() const {
    const LineSettings s = UartSettings();
    // Integer division: a 10-bit character at 9600 baud takes 1041 us, truncated.
    return uint64_t{BitsPerCharacter(s)} * 1'000'000 / s.baudRate;
}

// Example: 1041 us characters give 1041 * 7 / 2 = 3643 us; at 38400 baud and above the gap is
// always 1750 us.
uint64_t Coprocessor::FrameGapUs() const {
    // 3.5 characters; above 19200 baud the fixed 1750 us of the Modbus serial line.
    return UartSettings().baudRate > 19200 ? 1750 : CharacterUs() * 7 / 2;
}

void Coprocessor::OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) {
    if (!ModbusActive()) {
        boot_.OnCharacter(c, atUs, out);
        return;
    }
    // Mode 0 is ASCII; any other value is RTU.
    if (config_.mode == 0) {
        OnAsciiCharacter(c, atUs, out);
        return;
    }
    // RTU: silence of 3.5 characters ends a frame; a frame also ends as soon as its length,
    // known from the function code, is complete.
    if (!rtu_.empty() && atUs - lastCharUs_ > FrameGapUs())
        EndRtuFrame(lastCharUs_, out);
    // Updated only after the check above, so a frame closed by silence is dated at its own last
    // byte.
    lastCharUs_ = atUs;
    rtu_.push_back(c);
    size_t expected = 0;
    if (rtu_.size() >= 2) {
        const uint8_t function = rtu_[1];
        // Reads (03, 04) are always 8 bytes: address, function, start, count, CRC. A
        // write-multiple frame gives its byte count at index 6, for a total of 9 plus that count,
        // so 4 data bytes make 13.
        if (function == 0x03 || function == 0x04)
            expected = 8;
        else if (function == 0x10 && rtu_.size() >= 7)
            expected = 9 + size_t{rtu_[6]};
    }
    // Frames with any other function end only on silence or at kMaxFrame.
    if ((expected != 0 && rtu_.size() >= expected) || rtu_.size() >= kMaxFrame)
        EndRtuFrame(atUs, out);
}

void Coprocessor::AdvanceTo(uint64_t nowUs, ByteSink& out) {
    if (!ModbusActive()) {
        boot_.AdvanceTo(nowUs, out);
        return;
    }
    // When time is polled, a frame closes once the line has been silent longer than the gap.
    if (!rtu_.empty() && nowUs - lastCharUs_ > FrameGapUs())
        EndRtuFrame(lastCharUs_, out);
}

void Coprocessor::OnBreak(bool on, uint64_t atUs, ByteSink& out) {
    (void)on;
    (void)atUs;
    (void)out;
    // Either edge of a break discards any partial frame in both modes and tells the boot loader.
    rtu_.clear();
    asciiFrame_ = false;
    boot_.OnBreak();
}

uint64_t Coprocessor::NextWakeUs() const {
    if (!ModbusActive())
        return boot_.NextWakeUs();
    // Wakes one microsecond past the gap so that the strict greater-than test in AdvanceTo holds.
    return rtu_.empty() ? kNever : lastCharUs_ + FrameGapUs() + 1;
}

void Coprocessor::EndRtuFrame(uint64_t atUs, ByteSink& out) {
    std::vector<uint8_t> frame;
    // The swap empties rtu_ before execution, so the next byte starts a fresh frame.
    frame.swap(rtu_);
    // A frame needs at least address, function and the two CRC bytes; the CRC is compared low byte
    // first.
    if (frame.size() < 4 ||
        Crc16(frame.data(), frame.size() - 2) !=
            static_cast<uint16_t>(frame[frame.size() - 2] | frame[frame.size() - 1] << 8)) {
        ++dropped_;
        return;
    }
    frame.resize(frame.size() - 2);
    auto reply = Execute(frame, false);
    if (!reply)
        return;
    const uint16_t crc = Crc16(reply->data(), reply->size());
    reply->push_back(static_cast<uint8_t>(crc & 0xFF));
    reply->push_back(static_cast<uint8_t>(crc >> 8));
    // Even with a zero response delay, an RTU reply waits at least one frame gap after the end of
    // the frame.
    const uint64_t delayUs =
        std::max<uint64_t>(uint64_t{registers_.ResponseDelayMs()} * 1000, FrameGapUs());
    out.Send(reply->data(), reply->size(), atUs + delayUs);
}

void Coprocessor::OnAsciiCharacter(uint8_t c, uint64_t atUs, ByteSink& out) {
    // With 7 data bits the top bit is stripped before parsing.
    if (config_.dataBits == 0)
        c &= 0x7F;
    // A colon always restarts the frame and discards any text already collected.
    if (c == ':') {
        ascii_.clear();
        asciiFrame_ = true;
        return;
    }
    if (!asciiFrame_)
        return;
    if (c != '\n') {
        // An overlong line drops the frame until the next colon, without counting it as dropped.
        if (ascii_.size() >= kMaxFrame)
            asciiFrame_ = false;
        else
            ascii_.push_back(static_cast<char>(c));
        return;
    }
    asciiFrame_ = false;
    if (!ascii_.empty() && ascii_.back() == '\r')
        ascii_.pop_back();
    std::vector<uint8_t> body;
    // Needs at least three bytes (address, function, LRC) as hex pairs, and an odd number of
    // characters cannot be decoded.
    bool ok = ascii_.size() >= 6 && ascii_.size() % 2 == 0;
    for (size_t i = 0; ok && i < ascii_.size(); i += 2) {
        const int hi = Nibble(ascii_[i]);
        const int lo = Nibble(ascii_[i + 1]);
        ok = hi >= 0 && lo >= 0;
        body.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    // The LRC over all but the last byte must equal the last byte.
    if (!ok || Lrc(body.data(), body.size() - 1) != body.back()) {
        ++dropped_;
        return;
    }
    body.pop_back();
    auto reply = Execute(body, true);
    if (!reply)
        return;
    reply->push_back(Lrc(reply->data(), reply->size()));
    // Encodes the reply as upper-case hex pairs, with a colon before and CR LF after.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = ":";
    for (uint8_t b : *reply) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    text += "\r\n";
    // ASCII answers wait only the response delay, with no frame-gap minimum.
    out.Send(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
             atUs + uint64_t{registers_.ResponseDelayMs()} * 1000);
}

std::optional<std::vector<uint8_t>> Coprocessor::Execute(const std::vector<uint8_t>& body,
                                                         bool ascii) {
    const uint8_t address = body[0];
    // Address 0 is broadcast: it is carried out but gets no answer. Any other foreign address is
    // dropped and counted.
    if (address != config_.address && address != 0) {
        ++dropped_;
        return std::nullopt;
    }
    const uint8_t function = body[1];
    // ASCII reads use function 03 and RTU reads use 04; the other code gets an IllegalFunction
    // exception.
    const uint8_t readFunction = ascii ? 0x03 : 0x04;
    auto word = [&](size_t at) { return static_cast<uint16_t>(body[at] << 8 | body[at + 1]); };

    std::vector<uint8_t> reply{config_.address, function};
    ModbusException error = ModbusException::IllegalFunction;
    // A read body is address, function, start and count, exactly 6 bytes once the check is
    // stripped; any other size also gives IllegalFunction.
    if (function == readFunction && body.size() == 6) {
        std::vector<uint8_t> data;
        error = registers_.Read(word(2), word(4), data);
        if (error == ModbusException::None) {
            reply.push_back(static_cast<uint8_t>(data.size()));
            reply.insert(reply.end(), data.begin(), data.end());
        }
    } else if (function == 0x10 && body.size() >= 7) {
        // The byte count at index 6 must match the data actually present, or the answer is
        // IllegalValue.
        const size_t size = body.size() - 7;
        error = size == body[6] ? registers_.Write(word(2), word(4), body.data() + 7, size)
                                : ModbusException::IllegalValue;
        // A successful write reply echoes the start address and quantity.
        if (error == ModbusException::None)
            reply.insert(reply.end(), body.begin() + 2, body.begin() + 6);
    }
    // The exception reply carries the function code with its high bit set, followed by the
    // exception code.
    if (error != ModbusException::None)
        reply = {config_.address, static_cast<uint8_t>(function | 0x80),
                 static_cast<uint8_t>(error)};
    if (address == 0)
        return std::nullopt;  // broadcast: carried out, never answered
    ++answered_;
    return reply;
}

std::optional<std::vector<uint8_t>> Coprocessor::ReadSettingsRecord() {
    // Boot loader firmware answers with its text in place of a settings record.
    if (config_.firmware == CoprocFirmware::BootLoader)
        return std::vector<uint8_t>(config_.bootLoaderText.begin(), config_.bootLoaderText.end());
    // The six line-setting codes come first; Older firmware stops after them.
    std::vector<uint8_t> record{config_.baudCode, config_.dataBits, config_.parity,
                                config_.mode,     config_.stopBits, config_.address};
    if (config_.firmware == CoprocFirmware::Older)
        return record;
    // Option byte A carries the units flag in bit 0, as bit 0 of register 144 does.
    const uint16_t options = registers_.OptionWord();
    record.resize(kRecordSize, 0x00);
    record[6] = static_cast<uint8_t>(options & 0xFF);
    record[7] = static_cast<uint8_t>(options >> 8);
    record[8] = static_cast<uint8_t>(config_.hostTimeout & 0xFF);
    record[9] = static_cast<uint8_t>(config_.hostTimeout >> 8);
    record[10] = config_.optionC;
    const uint32_t writes = registers_.EepromWrites();
    // The EEPROM write count sits little-endian in bytes 116..119, and up to 11 revision
    // characters from byte 120 fill the record to its 131 bytes.
    for (int i = 0; i < 4; ++i)
        record[116 + static_cast<size_t>(i)] = static_cast<uint8_t>(writes >> (8 * i));
    const std::string& text = registers_.RevisionText();
    std::copy_n(text.begin(), std::min<size_t>(text.size(), 11), record.begin() + 120);
    return record;
}

bool Coprocessor::WriteSettingsRecord(const uint8_t* data, size_t count) {
    if (config_.firmware == CoprocFirmware::BootLoader)
        return false;
    // Both firmwares take six-byte writes; only Current also takes the 11-byte form.
    const bool lengthOk =
        count == 6 || (count == 11 && config_.firmware == CoprocFirmware::Current);
    // Any code out of range rejects the whole record and leaves the settings unchanged; any
    // address byte is accepted.
    if (!lengthOk || data[0] > 7 || data[1] > 1 || data[2] > 2 || data[3] > 1 || data[4] > 1)
        return false;
    config_.baudCode = data[0];
    config_.dataBits = data[1];
    config_.parity = data[2];
    config_.mode = data[3];
    config_.stopBits = data[4];
    config_.address = data[5];
    if (count == 11) {
        registers_.SetOptionWord(static_cast<uint16_t>(data[6] | data[7] << 8));
        config_.hostTimeout = static_cast<uint16_t>(data[8] | data[9] << 8);
        config_.optionC = data[10];
    }
    // Partial frames received under the old settings are discarded.
    rtu_.clear();
    asciiFrame_ = false;
    // Each accepted write counts as one EEPROM write.
    registers_.CountEepromWrite();
    RunOptionCommand();
    return true;
}

}  // namespace kestrune::sim
