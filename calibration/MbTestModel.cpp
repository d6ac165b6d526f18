/*
 * Backs the Modbus test page, which reads a register range into an editable text list and writes
 * edited lines back. It also polls two test counters on a timer and runs a connection check.
 * ReadClass decides how a register is requested and ShowClass how it is listed. A block is
 * requested with the width of its first register, then decoded register by register. Write parses
 * the list line by line in the same "register,value" form that Read produces.
 */
#include "calibration/MbTestModel.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kestrune {

namespace {

// Both bounds are inclusive.
bool InRange(int reg, int first, int last) {
    return reg >= first && reg <= last;
}

// The leading decimal integer of text (blanks and a sign allowed); 0 without digits.
long LeadingInteger(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    long value = 0;
    // The sign is handled above, so from_chars sees only digits. "-5" gives -5, while text without
    // digits or a number too large for long gives 0.
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (ec != std::errc())
        return 0;
    (void)end;
    return negative ? -value : value;
}

// The leading decimal number of a list value (as a scan for a float reads it): the longest
// decimal form at its start, with optional sign, fraction and exponent; 0 when there is none
// or it is out of range. The register list is raw maintenance access: its lines are written
// as they read, unlike the calibration pages' entries.
float LeadingFloat(std::string_view text) {
    size_t at = 0;
    bool negative = false;
    // Unlike LeadingInteger, this skips no blanks, so callers pass text that starts at the sign or
    // digit.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    double value = 0.0;
    // The general format takes fixed and exponent forms, so "1.5e3" gives 1500. A value too large
    // for float turns infinite and is returned as 0 below.
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value,
                                     std::chars_format::general);
    (void)end;
    if (ec != std::errc())
        return 0.0f;
    const float result = static_cast<float>(negative ? -value : value);
    return std::isfinite(result) ? result : 0.0f;
}

}  // namespace

CMbTestModel::Width CMbTestModel::ReadClass(uint16_t reg) {
    // The tests run in this order, so 136 to 139 stay long although they lie above 132. Everything
    // from 132 up is otherwise a byte, and everything below it that is not listed here is a float.
    if (reg == 78 || reg == 144)
        return Width::Word;
    if (InRange(reg, 70, 77) || InRange(reg, 136, 139))
        return Width::Long;
    if (reg >= 132)
        return Width::Byte;  // 5001 to 5999 are read byte-wise too
    return Width::Float;
}

CMbTestModel::Width CMbTestModel::ShowClass(uint16_t reg) {
    // 5001 to 5999 are requested byte-wise by ReadClass but listed as 32-bit values.
    if (InRange(reg, 5001, 5999))
        return Width::Long;
    return ReadClass(reg);
}

void CMbTestModel::Tick() {
    // Nothing is read, and the texts keep their values, while the timer is off.
    if (!timerRunning_)
        return;
    std::optional<uint16_t> delay;
    std::optional<int32_t> writes;
    device_.ReadTestValues(delay, writes);
    char text[32];
    if (delay) {
        // "%8d" right-aligns in eight characters; a failed read shows "-error-" in place of the
        // number.
        std::snprintf(text, sizeof text, "%8d", static_cast<int>(*delay));
        delayText_ = text;
    } else {
        delayText_ = "-error-";
    }
    if (writes) {
        std::snprintf(text, sizeof text, "%8d", static_cast<int>(*writes));
        writesText_ = text;
    } else {
        writesText_ = "-error-";
    }
}

void CMbTestModel::Read(std::string_view startText, std::string_view endText) {
    // Only the first 19 characters of each box are read, and a box without a number gives register
    // 0.
    const long start = LeadingInteger(startText.substr(0, 19));
    const long end = LeadingInteger(endText.substr(0, 19));
    // Reversed bounds, a negative start or an end above 65535 end the call with no message. After
    // this, count can exceed 0xFFFF only for the full range 0 to 65535.
    if (end < start || start < 0 || end > 0xFFFF)
        return;
    const long count = end - start + 1;
    if (count > 0xFFFF)
        return;
    const Width readWidth = ReadClass(static_cast<uint16_t>(start));
    // Four bytes per register hold the widest form, whatever width the first register requests.
    std::vector<uint8_t> buffer(static_cast<size_t>(count) * 4);
    if (!device_.Link().ReadItems(static_cast<uint16_t>(start), static_cast<uint16_t>(count),
                                  buffer.data(), WidthBytes(readWidth))) {
        status_.Message("ERROR: Modbus Request Failed");
        return;
    }
    std::string text;
    char line[96];
    for (long t = start; t <= end; ++t) {
        const size_t m = static_cast<size_t>(t - start);
        // Each register is decoded at its own offset, its index times its show width, in a block
        // requested with the first register's width.
        switch (ShowClass(static_cast<uint16_t>(t))) {
            case Width::Word: {
                uint16_t v = 0;
                std::memcpy(&v, &buffer[m * 2], 2);
                std::snprintf(line, sizeof line, "%ld,%8d\r\n", t, static_cast<int>(v));
                break;
            }
            case Width::Long: {
                int32_t v = 0;
                std::memcpy(&v, &buffer[m * 4], 4);
                std::snprintf(line, sizeof line, "%ld,%8d\r\n", t, static_cast<int>(v));
                break;
            }
            case Width::Byte:
                std::snprintf(line, sizeof line, "%ld, 0x%x\r\n", t, buffer[m]);
                break;
            case Width::Float: {
                float v = 0.0f;
                std::memcpy(&v, &buffer[m * 4], 4);
                // A value too wide for the list's 40 characters per register shows in
                // exponent form.
                if (std::fabs(v) < 1e20f)
                    std::snprintf(line, sizeof line, "%ld,%10.6f\r\n", t, static_cast<double>(v));
                else
                    std::snprintf(line, sizeof line, "%ld,%10.6e\r\n", t, static_cast<double>(v));
                break;
            }
        }
        text += line;
    }
    // The list is replaced only after the whole block has been read.
    list_ = std::move(text);
}

void CMbTestModel::Write(std::string_view listText) {
    float previous = 0.0f;
    long previousInt = 0;
    size_t at = 0;
    while (at < listText.size()) {
        size_t end = listText.find('\n', at);
        if (end == std::string_view::npos)
            end = listText.size();
        // Each line is cut at 50 characters, and an empty line or one starting with '\r' is
        // skipped.
        std::string_view line = listText.substr(at, end - at).substr(0, 50);
        at = end + 1;
        if (line.empty() || line[0] == '\r')
            continue;
        const long reg = LeadingInteger(line);
        // A register outside 0 to 65535 skips the line. A line that starts without a number reads
        // as register 0.
        if (reg < 0 || reg > 0xFFFF)
            continue;
        const size_t comma = line.find(',');
        std::string_view value =
            comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
        // Registers 140 to 143 take one byte, the low eight bits of the value, so 300 writes 44.
        if (InRange(static_cast<int>(reg), 140, 143)) {
            // A value that does not read keeps the previous line's.
            long parsed = previousInt;
            size_t s = 0;
            while (s < value.size() && value[s] == ' ')
                ++s;
            if (s < value.size() && (std::isdigit(static_cast<unsigned char>(value[s])) ||
                                     value[s] == '-' || value[s] == '+'))
                parsed = LeadingInteger(value);
            // previousInt and previous carry over from line to line only within this call.
            previousInt = parsed;
            const uint8_t byte = static_cast<uint8_t>(parsed & 0xFF);
            device_.Link().WriteItems(static_cast<uint16_t>(reg), 1, &byte, 1);
            continue;
        }
        float parsed = previous;
        size_t s = 0;
        while (s < value.size() && value[s] == ' ')
            ++s;
        // Only a value starting, after spaces, with a digit, sign or point is parsed; anything
        // else reuses the previous line's value.
        if (s < value.size() && (std::isdigit(static_cast<unsigned char>(value[s])) ||
                                 value[s] == '-' || value[s] == '+' || value[s] == '.'))
            parsed = LeadingFloat(value.substr(s));
        previous = parsed;
        if (reg == 78 || reg == 144) {
            // The value is truncated toward zero, then kept modulo 65536: 12.9 writes 12 and -1.5
            // writes 65535.
            const uint16_t word = static_cast<uint16_t>(static_cast<long>(std::trunc(parsed)));
            device_.Link().WriteItems(static_cast<uint16_t>(reg), 1, &word, 2);
        } else {
            // Every other register takes the float's four bytes as they are.
            device_.Link().WriteItems(static_cast<uint16_t>(reg), 1, &parsed, 4);
        }
    }
}

void CMbTestModel::SendTest() {
    // A single AI-info read serves as the connection test, and its success alone decides which
    // status is shown.
    if (device_.ReadAiInfo(0))
        status_.ShowConnected();
    else
        status_.ErrorMessage("ERROR: Read AI Info Failed");
}

}  // namespace kestrune
