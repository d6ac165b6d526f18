/*
 * Reads Intel HEX text for the coprocessor and writes single records. HexParser walks the content
 * line by line: CheckLine verifies each record's form and checksum, tracks the segment or linear
 * base and hands data records to AddData, which records address spans and feeds bytes in the
 * program range to a running sum and the revision buffer. After the end record, Parse refuses
 * overlapping addresses and files without program data before filling in the sum and revision
 * text.
 */
#include "formats/IntelHex.h"

#include <algorithm>
#include <cstdio>

#include "link/transport/RegularFile.h"

namespace kestrune {

namespace {

// Upper-case hexadecimal digits only, as the coprocessor's boot loader reads them.
int UpperHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ByteAt(const std::string& line, size_t at, uint8_t& value) {
    // Both characters must lie inside the line, so a short line fails here, before its length is
    // compared with the byte count.
    if (at + 1 >= line.size())
        return false;
    const int hi = UpperHexDigit(line[at]);
    const int lo = UpperHexDigit(line[at + 1]);
    if (hi < 0 || lo < 0)
        return false;
    value = static_cast<uint8_t>(hi << 4 | lo);
    return true;
}

bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

// Four digits up to 0xFFFF, six above, e.g. 0x010000.
std::string Hex(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, address > 0xFFFF ? "0x%06X" : "0x%04X", address);
    return text;
}

// The running program sum; the last two bytes in range are held back until the end.
class ProgramSum {
public:
    // A byte is added only once two newer ones have arrived: adding 1, 2, 3, 4 leaves a sum of 3,
    // with 3 and 4 held back. The sum wraps at 16 bits.
    void Add(uint8_t b) {
        if (held_ == 2)
            sum_ = static_cast<uint16_t>(sum_ + last_[0]);
        else
            ++held_;
        last_[0] = last_[1];
        last_[1] = b;
    }
    uint16_t Value() const { return sum_; }

private:
    uint16_t sum_ = 0;
    uint8_t last_[2] = {};
    int held_ = 0;
};

// The data bytes of one record: addresses first..last (full addresses), from a line.
struct Span {
    uint32_t first = 0;
    uint32_t last = 0;
    size_t line = 0;
};

// The byte count each record type has (-1: any).
int CountOfType(uint8_t type) {
    switch (type) {
        case 0x00:
            return -1;
        case 0x01:
            return 0;
        case 0x02:
        case 0x04:
            return 2;
        case 0x03:
        case 0x05:
            return 4;
        default:
            return -2;  // not an Intel HEX record type
    }
}

class HexParser {
public:
    explicit HexParser(IntelHexImage& image) : image_(image) {}

    int Parse(const std::string& content, size_t& badLine, std::string& error) {
        // A UTF-8 byte order mark at the very start is skipped.
        size_t start = content.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
        size_t number = 0;
        bool ended = false;
        while (start < content.size()) {
            size_t end = content.find('\n', start);
            const size_t next = end == std::string::npos ? content.size() : end + 1;
            if (end == std::string::npos)
                end = content.size();
            std::string line = content.substr(start, end - start);
            // LF and CR LF endings are both accepted, and a last line without a newline is still
            // read.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            start = next;
            ++number;
            if (ended) {
                // Editors often leave a blank line at the end; anything else after the end
                // record would never reach the coprocessor.
                if (IsBlank(line))
                    continue;
                return Fail(kHexAfterEnd, number,
                            "a record after the end record (two files joined?)", badLine, error);
            }
            int result = kHexOk;
            const std::string why = CheckLine(line, number, result, ended);
            if (result != kHexOk)
                return Fail(result, number, why, badLine, error);
            // Every sound record, the end record included, is kept without its line ending.
            image_.lines.push_back(std::move(line));
        }
        // The checks after the loop run in order: missing end record, overlapping addresses, then
        // no program bytes; only a file passing all three gets its sum and revision.
        if (!ended) {
            return Fail(kHexNoEnd, 0,
                        image_.lines.empty()
                            ? "the file holds no records"
                            : "the file ends without its end record :00000001FF (truncated?)",
                        badLine, error);
        }
        if (const Span* overlap = FindOverlap(); overlap != nullptr)
            return Fail(kHexOverlap, overlap->line, overlapWhy_, badLine, error);
        if (image_.programBytes == 0) {
            return Fail(kHexNoProgram, 0,
                        "no data for the coprocessor's program memory (" + Hex(kHexProgramFirst) +
                            "-" + Hex(kHexProgramLast) + ")",
                        badLine, error);
        }
        image_.programSum = sum_.Value();
        // Overlaps were refused above, so a count equal to the revision length means each revision
        // byte was given exactly once; otherwise revisionText stays empty.
        if (revisionBytes_ == kHexRevisionLength)
            image_.revisionText.assign(revision_, kHexRevisionLength);
        return kHexOk;
    }

private:
    static int Fail(int result, size_t line, const std::string& why, size_t& badLine,
                    std::string& error) {
        badLine = line;
        error = line != 0 ? "line " + std::to_string(line) + ": " + why : why;
        return result;
    }

    // "" when the line is a sound record; else what is wrong with it.
    std::string CheckLine(const std::string& line, size_t number, int& result, bool& ended) {
        // An empty line before the end record also fails here.
        if (line.empty() || line[0] != ':') {
            result = kHexUnrecognized;
            return "does not start with \":\"";
        }
        result = kHexBadRecord;
        uint8_t count = 0, addressHigh = 0, addressLow = 0, type = 0;
        if (!ByteAt(line, 1, count) || !ByteAt(line, 3, addressHigh) ||
            !ByteAt(line, 5, addressLow) || !ByteAt(line, 7, type))
            return "bad digit in the count, address or type";
        // 11 counts the colon and the count, address, type and checksum fields: a count of 16
        // needs 43 characters.
        if (line.size() != 11 + 2 * size_t{count})
            return "length does not match its byte count";
        // Checked after the length match, so a well-formed record with many data bytes is still
        // refused here.
        if (line.size() > kHexMaxLineLength)
            return "longer than 80 characters";
        const int typeCount = CountOfType(type);
        if (typeCount == -2)
            return "unknown record type " + std::to_string(type);
        if (typeCount >= 0 && count != typeCount)
            return "a record of type " + std::to_string(type) + " holds " +
                   std::to_string(typeCount) + " bytes, not " + std::to_string(count);
        // All bytes, checksum included, must sum to 0 modulo 256: :00000001FF gives 1 + 0xFF =
        // 0x100.
        unsigned check = count + addressHigh + addressLow + type;
        uint8_t data[255];
        for (size_t i = 0; i < count; ++i) {
            if (!ByteAt(line, 9 + 2 * i, data[i]))
                return "bad digit in the data";
            check += data[i];
        }
        uint8_t checksum = 0;
        if (!ByteAt(line, 9 + 2 * size_t{count}, checksum))
            return "bad digit in the checksum";
        if (((check + checksum) & 0xFF) != 0)
            return "bad checksum";
        result = kHexOk;
        const uint16_t address = static_cast<uint16_t>(addressHigh << 8 | addressLow);
        switch (type) {
            case 0x00:
                AddData(address, data, count, number);
                break;
            case 0x01:
                ended = true;
                break;
            case 0x02:
                // Type 0x02 sets a segment base of the value times 16 (0x1000 gives 0x10000); type
                // 0x04 sets the upper 16 bits of the address. The base holds for every later data
                // record until the next such record.
                base_ = static_cast<uint32_t>(data[0] << 8 | data[1]) << 4;
                break;
            case 0x04:
                base_ = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
                break;
            default:
                break;  // a start address: nothing for the coprocessor's memory
        }
        return "";
    }

    void AddData(uint16_t address, const uint8_t* data, size_t count, size_t number) {
        // dataBytes counts every data byte, inside the program range or not.
        image_.dataBytes += count;
        if (count == 0)
            return;
        // A record wraps around within its 64 KB segment.
        const size_t first = std::min<size_t>(count, 0x10000u - address);
        spans_.push_back(
            {base_ + address, base_ + address + static_cast<uint32_t>(first) - 1, number});
        if (first < count)
            spans_.push_back({base_, base_ + static_cast<uint32_t>(count - first) - 1, number});
        for (size_t i = 0; i < count; ++i) {
            const uint32_t at = base_ + ((address + i) & 0xFFFF);
            // Bytes outside the program range only take part in the overlap check.
            if (at < kHexProgramFirst || at > kHexProgramLast)
                continue;
            sum_.Add(data[i]);
            ++image_.programBytes;
            if (at >= kHexRevisionAddress && at < kHexRevisionAddress + kHexRevisionLength) {
                revision_[at - kHexRevisionAddress] = static_cast<char>(data[i]);
                ++revisionBytes_;
            }
        }
    }

    // The later of two records that give the same address; null when none do.
    const Span* FindOverlap() {
        std::sort(spans_.begin(), spans_.end(),
                  [](const Span& a, const Span& b) { return a.first < b.first; });
        const Span* reach = nullptr;  // the span reaching furthest so far
        for (const Span& span : spans_) {
            if (reach != nullptr && span.first <= reach->last) {
                const Span& later = span.line > reach->line ? span : *reach;
                const Span& earlier = span.line > reach->line ? *reach : span;
                overlapWhy_ = "address " + Hex(span.first) + " is also given on line " +
                              std::to_string(earlier.line);
                return &later;
            }
            if (reach == nullptr || span.last > reach->last)
                reach = &span;
        }
        return nullptr;
    }

    IntelHexImage& image_;
    ProgramSum sum_;
    uint32_t base_ = 0;
    std::vector<Span> spans_;
    std::string overlapWhy_;
    char revision_[kHexRevisionLength] = {};
    size_t revisionBytes_ = 0;
};

}  // namespace

int ParseIntelHex(const std::string& content, IntelHexImage& image, size_t& badLine,
                  std::string& error) {
    // The image is cleared before parsing and again on failure, so a caller never sees a partly
    // filled image.
    image = {};
    badLine = 0;
    HexParser parser(image);
    const int result = parser.Parse(content, badLine, error);
    if (result != kHexOk)
        image = {};
    return result;
}

int LoadIntelHexFile(const std::string& path, IntelHexImage& image, size_t& badLine,
                     std::string& error) {
    image = {};
    badLine = 0;
    std::string content;
    // A read failure returns kHexCannotOpen with ReadRegularFile's error; only parse errors get
    // the path added in front here.
    if (!ReadRegularFile(path, kHexMaxFileSize, content, error))
        return kHexCannotOpen;
    const int result = ParseIntelHex(content, image, badLine, error);
    if (result != kHexOk)
        error = path + ": " + error;
    return result;
}

std::string FormatHexRecord(uint8_t type, uint16_t address, const uint8_t* bytes, size_t count) {
    // The count field is one byte, so longer data is cut to its first 255 bytes.
    if (count > 0xFF)
        count = 0xFF;
    char buffer[3];
    std::string line = ":";
    unsigned check = 0;
    auto put = [&](uint8_t b) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        line += buffer;
        check += b;
    };
    put(static_cast<uint8_t>(count));
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address & 0xFF));
    put(type);
    for (size_t i = 0; i < count; ++i)
        put(bytes[i]);
    // The two's complement of the byte sum, so the record sums to 0: type 1, address 0, no data
    // gives :00000001FF.
    put(static_cast<uint8_t>((0x100 - (check & 0xFF)) & 0xFF));
    return line;
}

std::string FormatHexDataRecord(uint16_t address, const uint8_t* bytes, size_t count) {
    return FormatHexRecord(0x00, address, bytes, count);
}

}  // namespace kestrune
