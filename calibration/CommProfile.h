#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "calibration/CalibrationLog.h"
#include "link/Profile.h"
#include "modbus/CommSettings.h"

namespace kestrune {

// Where the calibration program keeps its communication settings in its profile.
inline constexpr const char* kCommSection = "Communication";
inline constexpr const char* kPortKey = "Port";
inline constexpr const char* kAutoBaudKey = "AutoBaud";
inline constexpr const char* kAutoPortKey = "AutoPort";
inline constexpr const char* kCommParamsKey = "CommParams";
inline constexpr const char* kDefaultPort = "COM1:";
inline constexpr const char* kDefaultCommParams = "5,1,0,0,1,1,500,1000";
// "Development" lives under the program key itself, outside any section.
inline constexpr const char* kProgramSection = "";
inline constexpr const char* kDevelopmentKey = "Development";

// "CommParams": baud code, data bits, parity, stop bits, slave address, mode, response
// time-out (ms) and the reserved value, as "%d,%d,%d,%d,%d,%d,%d,%d".
std::string FormatCommParams(const SCommSettings& settings);
// Takes the numbers of a "CommParams" text in order into settings; the first missing or
// unreadable number ends the text, and it and those after it keep their values.
void ParseCommParams(std::string_view text, SCommSettings& settings);

// Reads the four "Communication" keys into settings; what is missing keeps its value.
void LoadCommSettings(const Profile& profile, SCommSettings& settings);
// The settings as the profile holds them, starting from the program's defaults.
SCommSettings LoadCommSettings(const Profile& profile);
// Writes the four keys from settings. False when the store refused a value.
bool SaveCommSettings(Profile& profile, const SCommSettings& settings);

// True when the profile names a PC port (else the program has none chosen yet and the default
// "COM1:" is no more than a guess).
bool HasStoredPort(const Profile& profile);

// The command line of the program: empty, or a port name followed by up to six numbers
// separated by single spaces (baud code, data bits, parity, stop bits, slave address, mode).
// An empty line changes nothing and gives false. Otherwise the port (a port alone selects that
// port) and the numbers given replace those in settings (a missing or unreadable number ends
// the list) and the result is true: the caller saves the whole record.
bool ApplyCommandLine(std::string_view commandLine, SCommSettings& settings);
// ApplyCommandLine on the stored settings, saving them when the line changed them.
bool ApplyCommandLine(std::string_view commandLine, Profile& profile);

// "WindowPlacement" of section "Settings": the main window's normal rectangle as bottom, left,
// right, top ("%d %d %d %d").
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kWindowPlacementKey = "WindowPlacement";
struct SWindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
// Where the frame goes at start: (left, top) of the stored rectangle, or nothing when the four
// numbers add up to 0 (the system places the window) or cannot be read.
std::optional<std::pair<int, int>> StoredWindowPosition(const Profile& profile);
bool SaveWindowPlacement(Profile& profile, const SWindowRect& rect);

// The tolerance of the calibration record's pass/fail, section "Settings": "TolerancePercent"
// (of the span, analog input and output) and "RtdTolerance" (degrees Celsius). A value that is
// missing, no number or not above 0 gives the default.
inline constexpr const char* kTolerancePercentKey = "TolerancePercent";
inline constexpr const char* kRtdToleranceKey = "RtdTolerance";
SCalibrationTolerance LoadTolerance(const Profile& profile);

// The value of "Development" that shows the Modbus test page; fixed when the program is built.
int DevelopmentValue();
// True exactly when the profile's "Development" value equals DevelopmentValue().
bool DevelopmentMode(const Profile& profile);

}  // namespace kestrune
