/*
 * Converts the "CommLog" profile text to LogSettings plus a reserved number and back. Both
 * functions keep the fields in the same order, so a round trip preserves everything except viewOn.
 */
#include "console/LogSettings.h"

#include <sstream>

namespace kestrune {

CommLogValue ParseCommLog(const std::string& text) {
    // Starts from the same numbers as kCommLogDefault. Reading stops at the first non-number, so
    // "0 2" gives log off and Terminal, with the rest taken from the defaults.
    int values[6] = {1, 1, 0, 0, 0, 0};
    std::istringstream in(text);
    for (int& v : values) {
        int read = 0;
        if (!(in >> read))
            break;
        v = read;
    }
    CommLogValue out;
    out.settings.logEnabled = values[0] != 0;
    // An out-of-range mode such as 5 or -1 falls back to Monitor.
    out.settings.logModeIndex =
        values[1] >= LogSettings::kCommands && values[1] <= LogSettings::kTerminal
            ? values[1]
            : LogSettings::kMonitor;
    out.settings.asciiMode = values[2] != 0;
    out.settings.newLineMode = values[3] != 0;
    out.settings.localEcho = values[4] != 0;
    // viewOn is not stored in the text, so it is always true after parsing.
    out.settings.viewOn = true;
    out.reserved = values[5];
    return out;
}

std::string FormatCommLog(const LogSettings& s, int reserved) {
    std::ostringstream out;
    out << int(s.logEnabled) << ' ' << s.logModeIndex << ' ' << int(s.asciiMode) << ' '
        << int(s.newLineMode) << ' ' << int(s.localEcho) << ' ' << reserved;
    return out.str();
}

}  // namespace kestrune
