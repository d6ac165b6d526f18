#include "formats/IntelHex.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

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
    if (at + 1 >= line.size())
        return false;
    const int hi = UpperHexDigit(line[at]);
    const int lo = UpperHexDigit(line[at + 1]);
    if (hi < 0 || lo < 0)
        return false;
    value = static_cast<uint8_t>(hi << 4 | lo);
    return true;
}

// The running program sum; the last two bytes in range are held back until the end.
class ProgramSum {
public:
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

// "" when the line is a sound record; else what is wrong with it.
std::string CheckLine(const std::string& line, IntelHexImage& image, ProgramSum& sum, int& result) {
    if (line.empty() || line[0] != ':') {
        result = kHexUnrecognized;
        return "does not start with \":\"";
    }
    result = kHexBadRecord;
    uint8_t type = 0;
    if (!ByteAt(line, 7, type))
        return "no record type";
    if (type != 0x00) {
        // Passed on unchecked; only its length matters to the boot loader.
        if (line.size() > kHexMaxLineLength)
            return "longer than 80 characters";
        result = kHexOk;
        return "";
    }
    uint8_t count = 0, addressHigh = 0, addressLow = 0;
    if (!ByteAt(line, 1, count) || !ByteAt(line, 3, addressHigh) || !ByteAt(line, 5, addressLow))
        return "bad digit in the count or address";
    const size_t expected = 11 + 2 * size_t{count};
    if (line.size() != expected)
        return "length does not match its byte count";
    if (line.size() > kHexMaxLineLength)
        return "longer than 80 characters";
    unsigned check = count + addressHigh + addressLow + type;
    std::vector<uint8_t> data(count);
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
    const unsigned base = unsigned{addressHigh} << 8 | addressLow;
    for (size_t i = 0; i < count; ++i) {
        const unsigned address = (base + i) & 0xFFFF;
        if (address >= kHexProgramFirst && address <= kHexProgramLast)
            sum.Add(data[i]);
    }
    image.dataBytes += count;
    result = kHexOk;
    return "";
}

}  // namespace

int ParseIntelHex(const std::string& content, IntelHexImage& image, size_t& badLine,
                  std::string& error) {
    image = {};
    badLine = 0;
    ProgramSum sum;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        const size_t next = end == std::string::npos ? content.size() : end + 1;
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = next;
        int result = kHexOk;
        const std::string why = CheckLine(line, image, sum, result);
        image.lines.push_back(std::move(line));
        if (result != kHexOk) {
            badLine = image.lines.size();
            error = "line " + std::to_string(badLine) + ": " + why;
            return result;
        }
    }
    image.programSum = sum.Value();
    return kHexOk;
}

int LoadIntelHexFile(const std::string& path, IntelHexImage& image, size_t& badLine,
                     std::string& error) {
    image = {};
    badLine = 0;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
        error = "cannot open " + path + ": not a regular file";
        return kHexCannotOpen;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kHexMaxFileSize) {
        error = path + ": larger than " + std::to_string(kHexMaxFileSize) + " bytes";
        return kHexCannotOpen;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return kHexCannotOpen;
    }
    std::string content;
    content.reserve(static_cast<size_t>(size));
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad() || content.size() > kHexMaxFileSize) {
        error = "cannot read " + path;
        return kHexCannotOpen;
    }
    const int result = ParseIntelHex(content, image, badLine, error);
    if (result != kHexOk)
        error = path + ": " + error;
    return result;
}

std::string FormatHexDataRecord(uint16_t address, const uint8_t* bytes, size_t count) {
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
    put(0x00);
    for (size_t i = 0; i < count; ++i)
        put(bytes[i]);
    put(static_cast<uint8_t>((0x100 - (check & 0xFF)) & 0xFF));
    return line;
}

}  // namespace kestrune
