/*
 * Turns the text of a device config file, and the command-line overrides, into a checked
 * DeviceConfig. SplitLines breaks the text into numbered key/value lines. ParseDeviceConfig takes
 * the family from those lines first, builds that family's defaults, then runs each remaining line
 * through its handler in file order. The handlers come from two static tables, KeyHandlers and
 * InstrumentKeys, built from small parser factories. CheckWhole then tests rules that span several
 * fields, and only a configuration that passes reaches the caller.
 */
#include "sim/device/DeviceConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>

#include "link/transport/RegularFile.h"
#include "sim/device/RadioImage.h"

namespace kestrune::sim {
namespace {

constexpr size_t kMaxTextLength = 200;  // a text reply must fit the 264-byte payload

// Returns a view into the same characters, so the result is only valid while the caller's text
// lives. A line ending in "\r" loses that character here, because it counts as space.
std::string_view Trim(std::string_view s) {
    // The cast to unsigned char keeps bytes above 0x7F from reaching isspace as negative values,
    // which the C library does not allow.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Makes a lowercase copy, so ChoiceKey and ParseFlag accept "RS485" or "On" as well as "rs485" or
// "on".
std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Splits on any run of the given separator characters and drops empty pieces, so blank input gives
// an empty vector. With " \t:-", "02:4B-53 00:00:01" gives six words.
std::vector<std::string_view> Words(std::string_view s, std::string_view separators = " \t") {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t start = s.find_first_not_of(separators, pos);
        if (start == std::string_view::npos)
            break;
        size_t end = s.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = s.size();
        words.push_back(s.substr(start, end - start));
        pos = end;
    }
    return words;
}

// A whole number in decimal or with a 0x prefix in hexadecimal, at most max.
std::optional<uint32_t> ParseNumber(std::string_view s, uint32_t max) {
    s = Trim(s);
    int base = 10;
    // The prefix counts only when digits follow it. A bare "0x" stays in base 10: from_chars reads
    // the "0", stops at 'x', and the end check rejects it.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty())
        return std::nullopt;
    // Parsing into 64 bits lets io_write_count accept the full 0xFFFFFFFF. A value too large even
    // for 64 bits sets ec and is rejected.
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    // A trailing character or a sign is refused as well as a value over max. For example, "0x1F"
    // with max 255 gives 31, "12a" gives nothing, and "300" with max 255 gives nothing.
    if (ec != std::errc() || end != s.data() + s.size() || value > max)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<bool> ParseFlag(std::string_view s) {
    std::string v = Lower(Trim(s));
    if (v == "1" || v == "yes" || v == "on" || v == "true")
        return true;
    if (v == "0" || v == "no" || v == "off" || v == "false")
        return false;
    return std::nullopt;
}

// Takes exactly two hexadecimal digits, so "4B" gives 0x4B, while "B" or "04B" fails. Both
// radio_mac and radio_image rely on this fixed width.
std::optional<uint8_t> ParseHexByte(std::string_view s) {
    if (s.size() != 2)
        return std::nullopt;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + 2, v, 16);
    if (ec != std::errc() || end != s.data() + 2)
        return std::nullopt;
    return static_cast<uint8_t>(v);
}

// Any family outside 1 to 4, such as 0 or 5, becomes 1, so DefaultDeviceConfig's switch always
// matches a case.
int FamilyOr1(int family) {
    return family >= 1 && family <= 4 ? family : 1;
}

// Family 1 allows routing positions 0 to 7; every other family allows 0 to 5.
uint8_t MaxRouting(int family) {
    return family == 1 ? 7 : 5;
}

// One config key: how to take its value into the configuration. Returns an error text, empty
// when the value was taken.
using KeyHandler = std::function<std::string(std::string_view value, DeviceConfig& config)>;

// Each factory pairs a parser with a store callback, and the callback runs only after the value
// parsed. A rejected line therefore leaves the configuration untouched.
KeyHandler NumberKey(uint32_t max, std::function<void(DeviceConfig&, uint32_t)> store) {
    return [max, store](std::string_view value, DeviceConfig& config) -> std::string {
        auto n = ParseNumber(value, max);
        if (!n)
            return "expected a number from 0 to " + std::to_string(max);
        store(config, *n);
        return {};
    };
}

KeyHandler FlagKey(std::function<void(DeviceConfig&, bool)> store) {
    return [store](std::string_view value, DeviceConfig& config) -> std::string {
        auto f = ParseFlag(value);
        if (!f)
            return "expected 0 or 1";
        store(config, *f);
        return {};
    };
}

// The length is checked on the value as SplitLines trimmed it; an empty text is accepted.
KeyHandler TextKey(std::function<void(DeviceConfig&, std::string)> store) {
    return [store](std::string_view value, DeviceConfig& config) -> std::string {
        if (value.size() > kMaxTextLength)
            return "text longer than " + std::to_string(kMaxTextLength) + " characters";
        store(config, std::string(value));
        return {};
    };
}

// A baud code given as one of the eight rates.
KeyHandler RateKey(std::function<void(DeviceConfig&, uint8_t code, uint32_t rate)> store) {
    // DeviceBaudCode decides which rates are valid. Both the code and the rate go to the store
    // callback, because baud keeps the rate and io_baud keeps the code.
    return [store](std::string_view value, DeviceConfig& config) -> std::string {
        auto rate = ParseNumber(value, 1000000);
        auto code = rate ? DeviceBaudCode(*rate) : std::nullopt;
        if (!code)
            return "expected one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200";
        store(config, *code, *rate);
        return {};
    };
}

KeyHandler ChoiceKey(std::vector<std::pair<std::string, uint8_t>> choices,
                     std::function<void(DeviceConfig&, uint8_t)> store) {
    // Compares the value after trimming and lowercasing, so choice names must be written in
    // lowercase. If nothing matches, the error lists every name in table order, such as "0, 1, 2,
    // rs232, rs422, rs485" for port_type.
    return [choices, store](std::string_view value, DeviceConfig& config) -> std::string {
        std::string v = Lower(Trim(value));
        std::string names;
        for (const auto& [name, code] : choices) {
            if (v == name) {
                store(config, code);
                return {};
            }
            // This line is reached only for names that did not match, so by the time the loop ends
            // without a match, names holds the whole list.
            names += (names.empty() ? "" : ", ") + name;
        }
        return "expected one of " + names;
    };
}

// A decimal number with optional sign and fraction, within +-1e6.
KeyHandler FloatKey(std::function<void(DeviceConfig&, float)> store) {
    return [store](std::string_view value, DeviceConfig& config) -> std::string {
        std::string_view v = Trim(value);
        // A leading '+' is stripped because from_chars does not accept one.
        if (!v.empty() && v.front() == '+')
            v.remove_prefix(1);
        double number = 0;
        // The fixed format reads digits and a decimal point but no exponent. "1e3" stops at 'e',
        // fails the end check, and is rejected, while "-2.5" gives -2.5.
        auto [end, ec] =
            std::from_chars(v.data(), v.data() + v.size(), number, std::chars_format::fixed);
        if (v.empty() || ec != std::errc() || end != v.data() + v.size() || number < -1e6 ||
            number > 1e6)
            return "expected a decimal number";
        store(config, static_cast<float>(number));
        return {};
    };
}

// The instrument keys: ai1..ai4 (true value) with _gain and _offset, ao_gain, ao_offset,
// rtd1, rtd2 (true temperature) with _error, calibrator (a file of true values).
void AddInstrumentKeys(std::map<std::string, KeyHandler>& handlers) {
    // Each input index is captured by value, so every stored lambda writes its own array slot;
    // "ai3_gain" writes aiGain[2].
    for (size_t i = 0; i < 4; ++i) {
        const std::string ai = "ai" + std::to_string(i + 1);
        handlers[ai] = FloatKey([i](DeviceConfig& c, float v) { c.io.instrument.aiTrue[i] = v; });
        handlers[ai + "_gain"] =
            FloatKey([i](DeviceConfig& c, float v) { c.io.instrument.aiGain[i] = v; });
        handlers[ai + "_offset"] =
            FloatKey([i](DeviceConfig& c, float v) { c.io.instrument.aiOffset[i] = v; });
    }
    handlers["ao_gain"] = FloatKey([](DeviceConfig& c, float v) { c.io.instrument.aoGain = v; });
    handlers["ao_offset"] =
        FloatKey([](DeviceConfig& c, float v) { c.io.instrument.aoOffset = v; });
    for (size_t i = 0; i < 2; ++i) {
        const std::string rtd = "rtd" + std::to_string(i + 1);
        handlers[rtd] = FloatKey([i](DeviceConfig& c, float v) { c.io.instrument.rtdTrue[i] = v; });
        handlers[rtd + "_error"] =
            FloatKey([i](DeviceConfig& c, float v) { c.io.instrument.rtdError[i] = v; });
    }
    handlers["calibrator"] =
        TextKey([](DeviceConfig& c, std::string v) { c.io.instrument.calibrator = std::move(v); });
}

// Built once on first use; a function-local static is initialized only once, even across threads.
// ParseDeviceConfig consults it only for keys the main table does not have.
const std::map<std::string, KeyHandler>& InstrumentKeys() {
    static const std::map<std::string, KeyHandler> handlers = [] {
        std::map<std::string, KeyHandler> keys;
        AddInstrumentKeys(keys);
        return keys;
    }();
    return handlers;
}

const KeyHandler* FindKey(const std::map<std::string, KeyHandler>& keys, std::string_view key) {
    // The map's comparator takes std::string, so the view is copied for the lookup. The returned
    // pointer refers into a static map and stays valid for the program's life.
    auto it = keys.find(std::string(key));
    return it == keys.end() ? nullptr : &it->second;
}

const std::map<std::string, KeyHandler>& KeyHandlers() {
    // Keys are matched exactly as written, in lowercase. For single-value keys, a repeated key
    // keeps the last value. refuse, radio_byte and host instead add to collections, and
    // hosts_clear empties hosts at the point where it appears.
    static const std::map<std::string, KeyHandler> handlers = {
        {"baud", RateKey([](DeviceConfig& c, uint8_t, uint32_t rate) { c.maintBaud = rate; })},
        {"product", TextKey([](DeviceConfig& c, std::string t) { c.product = std::move(t); })},
        {"part_number",
         TextKey([](DeviceConfig& c, std::string t) { c.partNumber = std::move(t); })},
        {"revision", TextKey([](DeviceConfig& c, std::string t) { c.revision = std::move(t); })},
        {"routing",
         [](std::string_view value, DeviceConfig& c) -> std::string {
             // The limit depends on c.family. That is correct here because ParseDeviceConfig fixes
             // the family before any handler runs.
             auto n = ParseNumber(value, MaxRouting(c.family));
             if (!n)
                 return "expected a routing position from 0 to " +
                        std::to_string(MaxRouting(c.family)) + " for family " +
                        std::to_string(c.family);
             c.routing = static_cast<uint8_t>(*n);
             return {};
         }},
        {"snoop", FlagKey([](DeviceConfig& c, bool f) { c.snoop = f; })},
        {"port_type",
         ChoiceKey({{"0", 0}, {"1", 1}, {"2", 2}, {"rs232", 0}, {"rs422", 1}, {"rs485", 2}},
                   [](DeviceConfig& c, uint8_t v) { c.portType = v; })},
        {"battery_sleep",
         NumberKey(255, [](DeviceConfig& c, uint32_t v) { c.batterySleep = uint8_t(v); })},
        {"battery_wake",
         NumberKey(255, [](DeviceConfig& c, uint32_t v) { c.batteryWake = uint8_t(v); })},
        {"status_battery",
         NumberKey(15, [](DeviceConfig& c, uint32_t v) { c.statusBattery = uint8_t(v); })},
        {"status_signal",
         NumberKey(7, [](DeviceConfig& c, uint32_t v) { c.statusSignal = uint8_t(v); })},
        {"status_in_range", FlagKey([](DeviceConfig& c, bool f) { c.statusInRange = f; })},
        {"radio_busy_ms", NumberKey(60000, [](DeviceConfig& c, uint32_t v) { c.radioBusyMs = v; })},
        {"boot_loader_version",
         NumberKey(0xFFFF,
                   [](DeviceConfig& c, uint32_t v) { c.bootLoaderVersion = uint16_t(v); })},
        {"boot_loader_wired", FlagKey([](DeviceConfig& c, bool f) { c.bootLoaderWired = f; })},
        {"frame_timeout_ms",
         [](std::string_view value, DeviceConfig& c) -> std::string {
             auto n = ParseNumber(value, 10000);
             // Zero is refused separately, because ParseNumber's range starts at 0.
             if (!n || *n == 0)
                 return "expected a number from 1 to 10000";
             c.frameTimeoutMs = *n;
             return {};
         }},
        {"refuse",
         [](std::string_view value, DeviceConfig& c) -> std::string {
             auto w = Words(value);
             // Exactly two words are needed; otherwise both numbers stay empty and the single
             // error below covers every bad case. For example, "0x21 0xA0" maps code 0x21 to 0xA0.
             auto code = w.size() == 2 ? ParseNumber(w[0], 255) : std::nullopt;
             auto reply = w.size() == 2 ? ParseNumber(w[1], 255) : std::nullopt;
             if (!code || !reply || (*reply != 0x70 && *reply != 0xA0))
                 return "expected a command code and the refusal byte 0x70 or 0xA0";
             // refusals is a map, so a second refuse line for the same code replaces the earlier
             // byte.
             c.refusals[uint8_t(*code)] = uint8_t(*reply);
             return {};
         }},
        {"radio_version",
         [](std::string_view value, DeviceConfig& c) -> std::string {
             // Exactly digit, dot, digit: "6.7" passes, while "6.10" or "v67" fails.
             if (value.size() != 3 || !std::isdigit(static_cast<unsigned char>(value[0])) ||
                 value[1] != '.' || !std::isdigit(static_cast<unsigned char>(value[2])))
                 return "expected a version of the form 6.7";
             c.radioVersion = std::string(value);
             return {};
         }},
        {"radio_year",
         [](std::string_view value, DeviceConfig& c) -> std::string {
             if (value.size() != 4 ||
                 !std::all_of(value.begin(), value.end(),
                              [](unsigned char ch) { return std::isdigit(ch); }))
                 return "expected four digits";
             c.radioYear = std::string(value);
             return {};
         }},
        {"radio_mac",
         [](std::string_view value, DeviceConfig& c) -> std::string {
             // Colons and dashes are separators here as well as spaces, so "02-4B-53-00-00-01" and
             // "02 4B 53 00 00 01" are also accepted.
             auto w = Words(value, " \t:-");
             std::array<uint8_t, 6> mac{};
             if (w.size() != mac.size())
                 return "expected six hexadecimal bytes such as 02:4B:53:00:00:01";
             for (size_t i = 0; i < mac.size(); ++i) {
                 auto b = ParseHexByte(w[i]);
                 if (!b)
                     return "expected six hexadecimal bytes such as 02:4B:53:00:00:01";
                 mac[i] = *b;
             }
             // Assigned only after all six bytes parsed, so a bad byte leaves the earlier MAC in
             // place.
             c.radioMac = mac;
             return {};
         }},
        {"radio_image",
         [](std::string_view value, DeviceConfig& c) -> std::string {
             // Whitespace is removed so the digits may be grouped. The whole image must still sit
             // on one config line, since SplitLines ends a value at the newline.
             std::string digits;
             for (char ch : value)
                 if (!std::isspace(static_cast<unsigned char>(ch)))
                     digits += ch;
             std::array<uint8_t, 256> image{};
             // Two hexadecimal digits per byte: 256 bytes need exactly 512 digits.
             if (digits.size() != 2 * image.size())
                 return "expected 256 bytes as 512 hexadecimal digits";
             for (size_t i = 0; i < image.size(); ++i) {
                 auto b = ParseHexByte(std::string_view(digits).substr(2 * i, 2));
                 if (!b)
                     return "expected 256 bytes as 512 hexadecimal digits";
                 image[i] = *b;
             }
             c.radioImage = image;
             return {};
         }},
        {"radio_byte",
         [](std::string_view value,
            DeviceConfig& c) -> std::
                                 string {
                                     auto w = Words(value);
                                     auto address =
                                         w.size() == 2 ? ParseNumber(w[0], 255) : std::nullopt;
                                     auto byte =
                                         w.size() == 2 ? ParseNumber(w[1], 255) : std::nullopt;
                                     if (!address || !byte)
                                         return "expected an address and a value, each 0 to 255";
                                     // Pairs are appended in file order, and a later write to the
                                     // same address stays in the list after the earlier one.
                                     c.radioBytes.emplace_back(uint8_t(*address), uint8_t(*byte));
                                     return {};
                                 }},
        {"host",
         [](std::string_view value, DeviceConfig& c)
             -> std::
                 string {
                     auto w = Words(value);
                     auto id = w.size() == 3 ? ParseNumber(w[0], 255) : std::nullopt;
                     // The channel allows 0 to 55, unlike the other two fields, which allow 0 to
                     // 255.
                     auto channel = w.size() == 3 ? ParseNumber(w[1], 55) : std::nullopt;
                     auto signal = w.size() == 3 ? ParseNumber(w[2], 255) : std::nullopt;
                     if (!id || !channel || !signal)
                         return "expected network id (0-255), channel (0-55) and signal strength "
                                "(0-255)";
                     // Appended to the three default hosts unless a hosts_clear line came earlier;
                     // a hosts_clear after this line removes it again.
                     c.hosts.push_back({uint8_t(*id), uint8_t(*channel), uint8_t(*signal)});
                     return {};
                 }},
        {"hosts_clear",
         [](std::string_view value, DeviceConfig& c) -> std::
                                                         string {
                                                             // Refuses any value, so a stray word after "=" is
                                                             // reported rather than ignored.
                                                             if (!Trim(value).empty())
                                                                 return "takes no value";
                                                             c.hosts.clear();
                                                             return {};
                                                         }},
        {"io_firmware",
         ChoiceKey({{"current", uint8_t(IoFirmware::Current)},
                    {"older", uint8_t(IoFirmware::Older)},
                    {"boot_loader", uint8_t(IoFirmware::BootLoader)}},
                   [](DeviceConfig& c, uint8_t v) { c.io.firmware = static_cast<IoFirmware>(v); })},
        {"io_baud", RateKey([](DeviceConfig& c, uint8_t code, uint32_t) { c.io.baudCode = code; })},
        {"io_data_bits",
         ChoiceKey({{"7", 0}, {"8", 1}}, [](DeviceConfig& c, uint8_t v) { c.io.dataBits = v; })},
        {"io_parity", ChoiceKey({{"none", 0}, {"even", 1}, {"odd", 2}},
                                [](DeviceConfig& c, uint8_t v) { c.io.parity = v; })},
        {"io_mode",
         ChoiceKey({{"ascii", 0}, {"rtu", 1}}, [](DeviceConfig& c, uint8_t v) { c.io.mode = v; })},
        {"io_stop_bits",
         ChoiceKey({{"1", 0}, {"2", 1}}, [](DeviceConfig& c, uint8_t v) { c.io.stopBits = v; })},
        {"io_address",
         NumberKey(255, [](DeviceConfig& c, uint32_t v) { c.io.address = uint8_t(v); })},
        {"io_option_a",
         NumberKey(255, [](DeviceConfig& c, uint32_t v) { c.io.optionA = uint8_t(v); })},
        {"io_option_b",
         NumberKey(255, [](DeviceConfig& c, uint32_t v) { c.io.optionB = uint8_t(v); })},
        {"io_option_c",
         NumberKey(255, [](DeviceConfig& c, uint32_t v) { c.io.optionC = uint8_t(v); })},
        {"io_host_timeout",
         NumberKey(65535, [](DeviceConfig& c, uint32_t v) { c.io.hostTimeout = uint16_t(v); })},
        {"io_write_count",
         NumberKey(0xFFFFFFFFu, [](DeviceConfig& c, uint32_t v) { c.io.eepromWriteCount = v; })},
        {"io_revision",
         [](std::string_view value, DeviceConfig& c)
             -> std::
                 string {
                     // Only the length and the three digits at offsets 8 to 10 are checked. For
                     // the default "7730617-006", these are "006".
                     if (value.size() != 11 ||
                         !std::isdigit(static_cast<unsigned char>(value[8])) ||
                         !std::isdigit(static_cast<unsigned char>(value[9])) ||
                         !std::isdigit(static_cast<unsigned char>(value[10])))
                         return "expected 11 characters ending in a three-digit revision";
                     c.io.revisionText = std::string(value);
                     return {};
                 }},
        {"io_boot_loader",
         [](std::string_view value,
            DeviceConfig& c) -> std::
                                 string {
                                     // Checks only the length and the first seven characters; the
                                     // last four may be anything.
                                     if (value.size() != 11 || value.substr(0, 7) != "7730618")
                                         return "expected 11 characters beginning with 7730618";
                                     c.io.bootLoaderText = std::string(value);
                                     return {};
                                 }},
    };
    return handlers;
}

// One config line: number counts every physical line of the text, and the views point into the
// text given to SplitLines.
struct Line {
    int number;
    std::string_view key;
    std::string_view value;
};

// Splits the text into key/value lines; false with error for a line without "=".
bool SplitLines(std::string_view text, std::vector<Line>& lines, std::string& error) {
    // Blank and comment-only lines still advance the number, so error messages point at the real
    // line in the file.
    int number = 0;
    while (!text.empty()) {
        ++number;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // After the last line the text becomes empty and the loop ends, so a trailing newline adds
        // no extra line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // '#' cuts the line anywhere, even inside a value, so a text value cannot contain '#'.
        if (size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = Trim(line);
        if (line.empty())
            continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = "line " + std::to_string(number) + ": expected key = value";
            return false;
        }
        // The split is at the first '=', so later '=' signs stay in the value. An empty value, as
        // hosts_clear needs, is kept.
        lines.push_back({number, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
    }
    return true;
}

// Catches rules that no single handler can check: the sleep threshold must be nonzero and below
// wake, and the routing position must fit the family. For example, battery_sleep = 110 with the
// default wake of 109 fails.
std::string CheckWhole(const DeviceConfig& c) {
    if (c.batterySleep == 0 || c.batterySleep >= c.batteryWake)
        return "battery_sleep must be above 0 and below battery_wake";
    if (c.routing > MaxRouting(c.family))
        return "routing " + std::to_string(c.routing) + " is not a position of family " +
               std::to_string(c.family);
    return {};
}

}  // namespace

DeviceConfig DefaultDeviceConfig(int family) {
    // The fields set before the switch are the same for every family. All other fields keep the
    // initializers from the header, including the I/O settings, whatever the family.
    DeviceConfig c;
    c.family = FamilyOr1(family);
    c.revision = "2.14";
    c.snoop = true;
    c.hosts = {{1, 7, 100}, {1, 23, 180}, {2, 12, 50}};
    switch (c.family) {
        case 1:
            c.product = "Kestrune Wireless Serial Board";
            c.partNumber = "4417100-01";
            c.routing = 3;
            c.portType = 0;
            break;
        case 2:
            c.product = "Wireless Remote RS485/Barrier Client";
            c.partNumber = "4418402-01";
            c.routing = 2;
            c.portType = 2;
            break;
        case 3:
            c.product = "Wireless Remote I/O Client";
            c.partNumber = "4418403-01";
            c.routing = 2;
            c.portType = 2;
            break;
        case 4:
            c.product = "Wireless Host Server";
            c.partNumber = "4419647-01";
            c.routing = 2;
            c.portType = 2;
            break;
    }
    return c;
}

bool TakeDeviceOption(std::string_view option, std::string_view value, DeviceOverrides& overrides,
                      std::string& error) {
    // Family 0 passes ParseNumber's range, so it is refused separately; the accepted values are 1
    // to 4.
    if (option == "--family") {
        auto n = ParseNumber(value, 4);
        if (!n || *n == 0) {
            error = "--family: expected 1, 2, 3 or 4";
            return false;
        }
        overrides.family = static_cast<int>(*n);
        return true;
    }
    if (option == "--baud") {
        // Validated the same way as the baud key, so a bad rate is reported when the option is
        // read, not later.
        auto rate = ParseNumber(value, 1000000);
        if (!rate || !DeviceBaudCode(*rate)) {
            error = "--baud: expected one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200";
            return false;
        }
        overrides.maintBaud = *rate;
        return true;
    }
    // Any other option is an error, which lets the caller tell device options apart from its own.
    error = "unknown device option " + std::string(option);
    return false;
}

bool ParseDeviceConfig(std::string_view text, const DeviceOverrides& overrides, DeviceConfig& out,
                       std::string& error) {
    // lines holds views into text, which stays alive until this function returns.
    std::vector<Line> lines;
    if (!SplitLines(text, lines, error))
        return false;

    // The family decides the defaults, so it is taken before every other key.
    int family = 1;
    // A repeated family key keeps the last value. Every family line is still checked, even when
    // the override replaces it.
    for (const Line& line : lines) {
        if (line.key != "family")
            continue;
        auto n = ParseNumber(line.value, 4);
        if (!n || *n == 0) {
            error = "line " + std::to_string(line.number) + ": family: expected 1, 2, 3 or 4";
            return false;
        }
        family = static_cast<int>(*n);
    }
    if (overrides.family)
        family = *overrides.family;

    DeviceConfig config = DefaultDeviceConfig(family);
    const auto& handlers = KeyHandlers();
    // Second pass in file order, so later lines override earlier ones. The order also matters for
    // keys like hosts_clear and host.
    for (const Line& line : lines) {
        if (line.key == "family")
            continue;
        const KeyHandler* handler = FindKey(handlers, line.key);
        if (!handler)
            handler = FindKey(InstrumentKeys(), line.key);
        // The main table wins over the instrument table. A key in neither gives "unknown key" and
        // stops at that line.
        std::string problem = handler ? (*handler)(line.value, config) : "unknown key";
        if (!problem.empty()) {
            error = "line " + std::to_string(line.number) + ": " + std::string(line.key) + ": " +
                    problem;
            return false;
        }
    }
    // The --baud override is applied after the file's keys, so it wins over a baud line.
    // CheckWhole still runs afterwards.
    if (overrides.maintBaud)
        config.maintBaud = *overrides.maintBaud;
    if (std::string problem = CheckWhole(config); !problem.empty()) {
        error = problem;
        return false;
    }
    // out is written only here, after every check passed, so a failed parse leaves the caller's
    // configuration as it was.
    out = std::move(config);
    return true;
}

bool LoadDeviceConfigFile(const std::string& path, const DeviceOverrides& overrides,
                          DeviceConfig& out, std::string& error) {
    std::string text;
    std::string why;
    // ReadRegularFile reports failure through its return value and puts its reason in why.
    if (!ReadRegularFile(path, kMaxDeviceConfigFileSize, text, why)) {
        error = "cannot read the config file: " + why;
        return false;
    }
    if (!ParseDeviceConfig(text, overrides, out, error)) {
        // The path is prefixed so a message reads "path: line N: key: problem".
        error = path + ": " + error;
        return false;
    }
    return true;
}

DeviceConfig ConfigFromOverrides(const DeviceOverrides& overrides) {
    // No family override gives 1, and DefaultDeviceConfig turns any out-of-range value into 1 as
    // well.
    DeviceConfig config = DefaultDeviceConfig(overrides.family.value_or(1));
    if (overrides.maintBaud)
        config.maintBaud = *overrides.maintBaud;
    return config;
}

std::string DeviceConfigHelp() {
    // The key list is written by hand. A key added to KeyHandlers or InstrumentKeys needs its own
    // line here for --help to show it.
    return R"(Device config file: "key = value" lines, "#" starts a comment (to the line's end).
  family = 1..4                 product family (--family wins); sets the defaults below
  baud = RATE                   maintenance port rate (--baud wins): 1200 ... 115200
  product, part_number, revision = TEXT   identification texts (commands 0x04-0x06)
  routing = N                   routing switch position (0-7 family 1, 0-5 otherwise)
  snoop = 0|1                   snoop flag of the routing matrix
  port_type = RS232|RS422|RS485 device port interface (or 0, 1, 2)
  battery_sleep, battery_wake = N   battery thresholds in tenths of a volt (sleep < wake)
  status_battery = 0..15        battery bars (bits 0-3 of status byte 0)
  status_signal = 0..7          signal bars (bits 5-7 of status byte 0)
  status_in_range = 0|1         radio in range (bit 4 of status byte 0)
  radio_busy_ms = N             radio-busy time after each radio EEPROM write (default 250)
  frame_timeout_ms = N          a request frame silent this long is dropped (default 50)
  refuse = CODE 0x70|0xA0       refuse that command code with that byte (repeatable)
  boot_loader_version = 0xNNNN  ROM boot loader version (default 0x0160; 0x0110 or older
                                needs PATCH.TXT for flash writes)
  boot_loader_wired = 0|1       DTR and RTS reach the chip's TEST and reset inputs (default 1)
  radio_version = D.D           radio firmware version (EEPROM 31-33), default 6.7
  radio_year = YYYY             radio year (EEPROM 24-27)
  radio_mac = XX:XX:XX:XX:XX:XX radio MAC address (EEPROM 128-133)
  radio_image = HEX             whole radio EEPROM, 512 hexadecimal digits
  radio_byte = ADDR VALUE       one radio EEPROM byte, after the image (repeatable)
  hosts_clear =                 forget the default hosts
  host = NETID CHANNEL SIGNAL   a host a channel scan finds (repeatable; lower signal = stronger)
  io_firmware = current|older|boot_loader   I/O coprocessor firmware form (family 3)
  io_baud = RATE, io_data_bits = 7|8, io_parity = none|even|odd, io_mode = ascii|rtu,
  io_stop_bits = 1|2, io_address = N, io_option_a|b|c = N, io_host_timeout = N,
  io_write_count = N            I/O client settings record
  io_revision = TEXT            11 characters, revision digits at 8-10 (default 7730617-006)
  io_boot_loader = TEXT         boot loader identity, 11 characters starting 7730618
  ai1 .. ai4 = X                true value an analog input sees (engineering units, 0 to 100
                                nominally 1 to 5 V); aiN_gain = X, aiN_offset = VOLTS: the
                                uncalibrated input's gain and offset errors (default 1, 0)
  ao_gain = X, ao_offset = MA   the analog output stage's gain and offset errors (default 1, 0)
  rtd1, rtd2 = C                true temperature of an RTD; rtdN_error = C: its sensor error
  calibrator = FILE             a file of aiN = X and rtdN = C lines, read at every reading:
                                true values changed while the device runs
)";
}

}  // namespace kestrune::sim
