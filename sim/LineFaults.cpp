/*
 * Turns one fault written as text into an entry of LineFaults. The text is cut at colons, the
 * first part picks the kind, and the number of parts must match that kind. Numbers are read in
 * decimal, or in hex with a 0x prefix. Any mismatch returns an error text and leaves faults as it
 * was, because a byte fault is only pushed once every part has been checked.
 */
#include "sim/LineFaults.h"

#include <charconv>

namespace kestrune::sim {

namespace {

// Always returns at least one part: "" gives {""} and "drop:" gives {"drop", ""}, so parts[0]
// below always exists and an empty part fails as a number.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (true) {
        size_t end = text.find(sep, begin);
        parts.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

std::optional<uint64_t> ParseNumber(const std::string& text) {
    int base = 10;
    std::string_view digits = text;
    // The size above 2 keeps a bare "0x" in base 10, where from_chars stops at the x and the
    // number is refused.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Rejects a value past 64 bits, trailing characters such as "5k", and an empty string.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return value;
}

}  // namespace

const char* DirectionName(Direction d) {
    return d == Direction::ToDevice ? "to-device" : "to-host";
}

std::string ParseLineFault(const std::string& text, LineFaults& faults) {
    const std::vector<std::string> parts = Split(text, ':');
    const std::string& kind = parts[0];
    if (kind == "silent" && parts.size() == 1) {
        faults.silent = true;
        return {};
    }
    if (kind == "drop" && parts.size() == 2) {
        auto n = ParseNumber(parts[1]);
        if (!n || *n == 0)
            return "fault \"" + text + "\": drop needs a byte count of 1 or more";
        // A second drop fault replaces the first count, while lose and corrupt faults accumulate,
        // duplicates included.
        faults.dropAfter = *n;
        return {};
    }
    if ((kind == "lose" && parts.size() == 3) ||
        (kind == "corrupt" && (parts.size() == 3 || parts.size() == 4))) {
        LineFaults::ByteFault fault;
        fault.kind = kind == "lose" ? LineFaults::Kind::Lose : LineFaults::Kind::Corrupt;
        if (parts[1] == "to-device")
            fault.direction = Direction::ToDevice;
        else if (parts[1] == "to-host")
            fault.direction = Direction::ToHost;
        else
            return "fault \"" + text + "\": direction must be to-device or to-host";
        auto n = ParseNumber(parts[2]);
        if (!n || *n == 0)
            return "fault \"" + text + "\": the byte number counts from 1";
        fault.n = *n;
        // Without a mask part, a corrupt fault keeps the default mask of 0x01.
        if (parts.size() == 4) {
            auto mask = ParseNumber(parts[3]);
            if (!mask || *mask == 0 || *mask > 0xFF)
                return "fault \"" + text + "\": the mask must be 1 to 255";
            fault.mask = static_cast<uint8_t>(*mask);
        }
        faults.bytes.push_back(fault);
        return {};
    }
    return "unknown fault \"" + text +
           "\" (silent, lose:DIR:N, corrupt:DIR:N[:MASK], drop:N; DIR to-device or to-host)";
}

}  // namespace kestrune::sim
