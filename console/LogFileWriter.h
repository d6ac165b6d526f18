#pragma once

#include <string>

#include "console/LogTextModel.h"

namespace kestrune {

// How a saved communication log is written.
struct LogSaveOptions {
    // Each line begins with the time it first appeared in the log window ("HH:MM:SS.mmm ").
    bool timeStamps = false;
    // Each line is followed by the other form of its bytes: lines of hex bytes (" 5A 0B" or
    // "  A") get their text, text lines get their bytes in hex (after " | ").
    bool hexAndText = false;
};

inline constexpr const char* kUnableToCreateFile = "Unable to create file";
inline constexpr const char* kSaveLogCaption = "Save Comm Log File";
// Follows the path of a log file that exists.
inline constexpr const char* kReplaceLogFileQuestion =
    " already exists.\nDo you want to replace it?";

// The text that goes into the file: the window's text as it stands, or its lines with the
// options above, each ended by CR LF.
std::string FormatSavedLog(const LogTextModel& text, const LogSaveOptions& options);

// Writes content to path whole or not at all: into a temporary file beside it, then renamed
// over it. A file whose owner may not write it is left alone. False when the file could not be
// made (the caller shows "Unable to create file").
bool WriteLogFile(const std::string& path, const std::string& content);

}  // namespace kestrune

namespace kestrune {

class Profile;
class MessageBoxes;
class TrafficLog;

// "Save" after the file dialog: brings the window's text up to date with the log, writes it to
// path and remembers path under "SaveLogFile"; on failure shows "Unable to create file" and
// leaves "SaveLogFile" as it was. With askBeforeReplacing, a path that exists is written only
// when the user answers Yes to the question whether to replace it.
bool SaveCommLog(LogTextModel& text, TrafficLog& log, Profile& profile, const std::string& path,
                 const LogSaveOptions& options, MessageBoxes& messages,
                 bool askBeforeReplacing = false);

// The path the save dialog starts from: "SaveLogFile", else the last path saved to.
std::string SaveLogStartPath(const Profile& profile, const std::string& lastPath);

}  // namespace kestrune
