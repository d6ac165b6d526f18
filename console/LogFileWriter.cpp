/*
 * Turns the log window's text into the text of a saved file and writes it to disk. FormatSavedLog
 * either returns the text unchanged or rebuilds it line by line with time stamps and each line's
 * other byte form. WriteLogFile refuses paths that are not regular files or lack the owner's write
 * bit, then hands the content to WriteRegularFile. SaveCommLog asks about replacing, brings the
 * text up to date from the traffic log, formats and writes it, and only on success records the
 * path under "SaveLogFile", which SaveLogStartPath reads back.
 */
#include "console/LogFileWriter.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "link/transport/RegularFile.h"

namespace kestrune {

namespace {

// Only '0'-'9' and 'A'-'F' count, so a line with lowercase hex is treated as text and gets its
// bytes in hex instead.
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Assumes IsHexDigit held: 'B' gives 11, '7' gives 7.
int HexValue(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// A line of the command-mode form: a marker ('<', '>' or a space for a continuation), then
// three characters per byte: " 5A" or "  A".
bool DecodeByteLine(const std::string& line, std::string& bytes) {
    // Example: "> 5A  A" has 7 characters, and (7 - 1) % 3 == 0, so it decodes to 0x5A and then
    // 'A'. A line holding only the marker decodes to no bytes and still returns true.
    if (line.empty() || (line[0] != '<' && line[0] != '>' && line[0] != ' ') ||
        (line.size() - 1) % 3 != 0)
        return false;
    bytes.clear();
    for (size_t i = 1; i < line.size(); i += 3) {
        if (line[i] != ' ')
            return false;
        // A space in the second position means the third character is the byte itself, taken
        // literally.
        if (line[i + 1] == ' ')
            bytes.push_back(line[i + 2]);
        else if (IsHexDigit(line[i + 1]) && IsHexDigit(line[i + 2]))
            bytes.push_back(static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2])));
        else
            return false;
    }
    return true;
}

// Bytes outside 0x20..0x7E become '.', so the result has exactly one character per byte.
std::string Printable(const std::string& bytes) {
    std::string out;
    for (char c : bytes)
        out.push_back(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E
                          ? c
                          : '.');
    return out;
}

// Example: "AB" gives "41 42", with single spaces between bytes and none at the ends.
std::string Hex(const std::string& text) {
    std::string out;
    char buffer[4];
    for (char c : text) {
        std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned char>(c));
        if (!out.empty())
            out.push_back(' ');
        out += buffer;
    }
    return out;
}

// Seconds come from to_time_t and milliseconds from the remainder since the epoch, so 12:03:07
// plus 45 ms prints "12:03:07.045 " with its trailing space.
std::string TimeText(LogTextModel::TimePoint at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms));
    return buffer;
}

}  // namespace

std::string FormatSavedLog(const LogTextModel& text, const LogSaveOptions& options) {
    // With neither option the window's text is returned as it stands, keeping its own line ends
    // with no CR LF added.
    if (!options.timeStamps && !options.hexAndText)
        return text.Text();
    std::string out;
    // Lines splits at CR LF, LF or CR. Text ending in a line break yields a final empty line, so
    // the output ends with an extra "\r\n", and empty text gives just "\r\n".
    for (const LogTextModel::Line& line : text.Lines()) {
        if (options.timeStamps)
            out += TimeText(line.seen);
        out += line.text;
        if (options.hexAndText && !line.text.empty()) {
            std::string bytes;
            // Lines of hex bytes get their printable text, and every other line its hex. A
            // marker-only line decodes to nothing, so no " | " part is added.
            const std::string other =
                DecodeByteLine(line.text, bytes) ? Printable(bytes) : Hex(line.text);
            if (!other.empty())
                out += "   | " + other;
        }
        out += "\r\n";
    }
    return out;
}

bool WriteLogFile(const std::string& path, const std::string& content) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target(path);
    const fs::file_status status = fs::status(target, error);
    // Only the owner's write bit is checked, not whether this process could actually write the
    // file.
    if (fs::exists(status)) {
        // A read-only file stays as it is, even for a user the system would let write it.
        if (!fs::is_regular_file(status) ||
            (status.permissions() & fs::perms::owner_write) == fs::perms::none)
            return false;
    }
    // Written whole or not at all, never through a link or onto a device or FIFO.
    std::string why;
    // The reason WriteRegularFile gives is dropped, so the caller sees only false.
    return WriteRegularFile(path, content, why);
}

}  // namespace kestrune

#include "device/UserInterface.h"
#include "link/Profile.h"

namespace kestrune {

bool SaveCommLog(LogTextModel& text, TrafficLog& log, Profile& profile, const std::string& path,
                 const LogSaveOptions& options, MessageBoxes& messages, bool askBeforeReplacing) {
    std::error_code error;
    // symlink_status makes a link count as existing even when its target does not. Any answer but
    // Yes returns before the text or the file is touched.
    if (askBeforeReplacing &&
        std::filesystem::exists(std::filesystem::symlink_status(path, error)) &&
        messages.Show(path + kReplaceLogFileQuestion, kSaveLogCaption, MessageBoxes::Buttons::YesNo,
                      MessageBoxes::Icon::Warning) != MessageBoxes::Answer::Yes)
        return false;
    // The text is refreshed from the log first, so the file holds everything logged up to this
    // moment.
    text.Update(log);
    if (!WriteLogFile(path, FormatSavedLog(text, options))) {
        messages.Tell(kUnableToCreateFile);
        return false;
    }
    // Reached only after a successful write, so a failed save leaves the old "SaveLogFile" in
    // place.
    profile.WriteProfileString("Settings", "SaveLogFile", path);
    return true;
}

std::string SaveLogStartPath(const Profile& profile, const std::string& lastPath) {
    // The profile value wins, and lastPath is used only when "SaveLogFile" is absent.
    return profile.GetProfileString("Settings", "SaveLogFile", lastPath);
}

}  // namespace kestrune
