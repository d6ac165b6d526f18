#pragma once

#include <string>

namespace kestrune {

// The PC Port tab's log mode and options, as the technician chose them or as forced while the
// tab is hidden.
struct LogSettings {
    static constexpr int kCommands = 0;
    static constexpr int kMonitor = 1;
    static constexpr int kTerminal = 2;

    bool logEnabled = false;
    int logModeIndex = kMonitor;
    bool asciiMode = false;
    bool newLineMode = false;
    bool localEcho = false;
    bool viewOn = true;

    bool operator==(const LogSettings&) const = default;
};

// The "CommLog" profile value: "%d %d %d %d %d %d" of logEnabled, logModeIndex, asciiMode,
// newLineMode, localEcho and a sixth value kept unchanged for the program's own use.
struct CommLogValue {
    LogSettings settings;
    int reserved = 0;
};

inline constexpr const char* kCommLogKey = "CommLog";
inline constexpr const char* kCommLogDefault = "1 1 0 0 0 0";

// Reads as many of the six numbers as the text holds; the others keep the values of "1 1 0 0 0
// 0". A mode outside 0 to 2 counts as Monitor Mode. viewOn is true.
CommLogValue ParseCommLog(const std::string& text);
std::string FormatCommLog(const LogSettings& settings, int reserved);

}  // namespace kestrune
