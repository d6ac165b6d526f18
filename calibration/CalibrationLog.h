#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// One completed calibration, as the certificate file keeps it.
struct SCalibrationEntry {
    struct Point {
        std::string name;  // "Low", "25%", ..., "Min", "Bias"
        float entry = 0.0f;
        std::optional<float> reading;
    };
    std::string identity;  // the I/O client's identity text
    int revision = 0;
    std::string input;  // "AI 1", "AO", "RTD 2"
    std::string kind;   // "5 Point", "Zero", "Bias", "Min/Max"
    std::vector<Point> points;
    std::vector<float> after;  // readings taken after the calibration was written
};

// Where the calibration record is and whether there is one to open.
struct SRecordLocation {
    std::filesystem::path file;  // absolute
    bool openable = false;       // a regular file exists there
    std::string text;            // what to tell the user when it is not openable
};

// Appends every completed calibration to "calibrations.csv" in the program's data folder: the
// record a technician hands over as the calibration certificate. One line per calibration,
// comma separated, CR LF: date and time, identity, revision, input, kind, then for each point
// its name, entry and reading, then "after" and the readings taken afterwards. The file is
// rewritten whole through a temporary file, so a failure never leaves it half written.
class CalibrationLog {
public:
    static constexpr const char* kFileName = "calibrations.csv";
    static constexpr const char* kHeader =
        "Date Time,Identity,Revision,Input,Kind,Points (name entry reading)...,after,Readings...";

    using Now = std::function<std::chrono::system_clock::time_point()>;

    // folder is created when it does not exist yet.
    explicit CalibrationLog(std::filesystem::path folder, Now now = {});

    // False (and the file as it was) when the file could not be written.
    bool Append(const SCalibrationEntry& entry);
    std::filesystem::path File() const { return folder_ / kFileName; }
    // The record file for "Calibration Record": openable when it exists as a regular file;
    // otherwise the text says where it will be kept, or that something else is in its place.
    SRecordLocation Locate() const;

    // The line Append writes for entry at time t (without CR LF).
    static std::string FormatLine(const SCalibrationEntry& entry,
                                  std::chrono::system_clock::time_point t);

    // The program's data folder: $XDG_DATA_HOME/KestruneIoCal, else
    // $HOME/.local/share/KestruneIoCal, else the current folder.
    static std::filesystem::path DefaultFolder();

private:
    std::filesystem::path folder_;
    Now now_;
};

}  // namespace kestrune
