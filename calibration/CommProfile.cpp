/*
 * Reads and writes the calibration program's profile entries: the communication record, the window
 * placement, the tolerances and the development switch. The "CommParams" text and the command line
 * are both split into parts. Those parts fill the numeric fields of SCommSettings in the fixed
 * order of Field, stopping at the first part that does not read. Loading starts from built-in
 * defaults, so whatever the profile lacks or cannot parse keeps its default.
 */
#include "calibration/CommProfile.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "calibration/ValueEntry.h"

#ifndef KESTRUNE_DEVELOPMENT_VALUE
#error "KESTRUNE_DEVELOPMENT_VALUE comes from the build (CMake cache value of that name)"
#endif

namespace kestrune {

namespace {

// Reads the leading decimal integer of text (blanks before it allowed) as sscanf's "%d" does.
bool LeadingInt(std::string_view text, int& value) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    int parsed = 0;
    // The '+' was skipped above because from_chars rejects it, while '-' is accepted, so " -3"
    // reads -3. Trailing text is ignored ("12ms" reads 12). An empty part, a non-number or an
    // overflowing number fails.
    auto [end, ec] = std::from_chars(first, last, parsed);
    if (ec != std::errc() || end == first)
        return false;
    value = parsed;
    return true;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        // Two adjacent separators give an empty part, and a text without separators gives a single
        // part. An empty text gives one empty part, which LeadingInt rejects.
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

// The fields of the record in the order "CommParams" and the command line give them.
int* Field(SCommSettings& s, size_t index) {
    // This table's order is the stored order of "CommParams"; any index from 8 up gives nullptr.
    int* fields[] = {&s.baudIndex,    &s.dataBits, &s.parity,          &s.stopBits,
                     &s.slaveAddress, &s.mode,     &s.responseTimeout, &s.reserved};
    return index < std::size(fields) ? fields[index] : nullptr;
}

// Takes the numbers of parts into the fields from the first on; stops at the first that does
// not read.
void TakeNumbers(const std::vector<std::string_view>& parts, size_t maxCount,
                 SCommSettings& settings) {
    // Every caller here passes 8 or 6, so Field never returns null inside this loop.
    for (size_t i = 0; i < parts.size() && i < maxCount; ++i) {
        int value = 0;
        if (!LeadingInt(parts[i], value))
            return;
        *Field(settings, i) = value;
    }
}

}  // namespace

std::string FormatCommParams(const SCommSettings& s) {
    char text[128];
    // Eight ints of at most 11 characters each plus seven commas fit in 128.
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d", s.baudIndex, s.dataBits, s.parity,
                  s.stopBits, s.slaveAddress, s.mode, s.responseTimeout, s.reserved);
    return text;
}

void ParseCommParams(std::string_view text, SCommSettings& settings) {
    TakeNumbers(Split(text, ','), 8, settings);
}

void LoadCommSettings(const Profile& profile, SCommSettings& settings) {
    settings.portName = profile.GetProfileString(kCommSection, kPortKey, kDefaultPort);
    // Both search flags default to on when the profile lacks them.
    settings.autoBaud = profile.GetProfileInt(kCommSection, kAutoBaudKey, 1);
    settings.autoPort = profile.GetProfileInt(kCommSection, kAutoPortKey, 1);
    ParseCommParams(profile.GetProfileString(kCommSection, kCommParamsKey, kDefaultCommParams),
                    settings);
}

SCommSettings LoadCommSettings(const Profile& profile) {
    SCommSettings settings;
    // The defaults are parsed first so that a short or broken stored record overrides only its
    // leading readable fields. For example, stored "3,0" changes the baud code and data bits and
    // keeps the defaults from parity on.
    ParseCommParams(kDefaultCommParams, settings);
    settings.portName = kDefaultPort;
    LoadCommSettings(profile, settings);
    return settings;
}

bool SaveCommSettings(Profile& profile, const SCommSettings& settings) {
    bool ok = profile.WriteProfileString(kCommSection, kPortKey, settings.portName);
    // Each write is made before && tests ok, so every key is attempted even after a failure. The
    // result is false if any write failed.
    ok = profile.WriteProfileInt(kCommSection, kAutoBaudKey, settings.autoBaud) && ok;
    ok = profile.WriteProfileInt(kCommSection, kAutoPortKey, settings.autoPort) && ok;
    ok = profile.WriteProfileString(kCommSection, kCommParamsKey, FormatCommParams(settings)) && ok;
    return ok;
}

bool HasStoredPort(const Profile& profile) {
    // Reading with an empty default tells a missing key apart from a stored "COM1:", which
    // LoadCommSettings cannot.
    return !profile.GetProfileString(kCommSection, kPortKey, "").empty();
}

bool ApplyCommandLine(std::string_view commandLine, SCommSettings& settings) {
    // For example, "COM3: 4 1" sets port "COM3:", baud code 4 and data bits 1 and keeps the rest.
    // A line starting with a space has an empty port and gives false.
    const size_t space = commandLine.find(' ');
    const std::string_view port = commandLine.substr(0, space);
    if (port.empty())
        return false;
    settings.portName = std::string(port);
    if (space != std::string_view::npos)
        TakeNumbers(Split(commandLine.substr(space + 1), ' '), 6, settings);
    return true;
}

bool ApplyCommandLine(std::string_view commandLine, Profile& profile) {
    SCommSettings settings = LoadCommSettings(profile);
    if (!ApplyCommandLine(commandLine, settings))
        return false;
    // The result of the save is not passed on; true reports only that the line named a port.
    SaveCommSettings(profile, settings);
    return true;
}

std::optional<std::pair<int, int>> StoredWindowPosition(const Profile& profile) {
    const std::string text =
        profile.GetProfileString(kSettingsSection, kWindowPlacementKey, "0 0 0 0");
    int n[4] = {};
    const auto parts = Split(text, ' ');
    if (parts.size() != 4)
        return std::nullopt;
    for (size_t i = 0; i < 4; ++i)
        if (!LeadingInt(parts[i], n[i]))
            return std::nullopt;
    // Summing in long long cannot overflow. An all-zero or missing entry gives nothing, leaving
    // placement to the system.
    if (static_cast<long long>(n[0]) + n[1] + n[2] + n[3] == 0)
        return std::nullopt;
    // The stored order is bottom, left, right, top, so left is n[1] and top is n[3].
    return std::pair{n[1], n[3]};  // bottom, left, right, top
}

bool SaveWindowPlacement(Profile& profile, const SWindowRect& rect) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", rect.bottom, rect.left, rect.right, rect.top);
    return profile.WriteProfileString(kSettingsSection, kWindowPlacementKey, text);
}

SCalibrationTolerance LoadTolerance(const Profile& profile) {
    SCalibrationTolerance tolerance;
    auto take = [&](const char* key, float& value) {
        const SEntry entry = ReadEntry(profile.GetProfileString(kSettingsSection, key, ""));
        // Only a positive number replaces the default already in tolerance.
        if (entry.value && *entry.value > 0.0f)
            value = *entry.value;
    };
    take(kTolerancePercentKey, tolerance.percentOfSpan);
    take(kRtdToleranceKey, tolerance.rtdCelsius);
    return tolerance;
}

int DevelopmentValue() {
    return KESTRUNE_DEVELOPMENT_VALUE;
}

bool DevelopmentMode(const Profile& profile) {
    // A missing key reads as 0; any stored number other than DevelopmentValue() leaves the mode
    // off.
    return profile.GetProfileInt(kProgramSection, kDevelopmentKey, 0) == DevelopmentValue();
}

}  // namespace kestrune
