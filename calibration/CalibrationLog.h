#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// One test point of a calibration: what the technician's reference said, what the channel
// read before the calibration was written (as found) and what it read after (as left).
struct SCalibrationPoint {
    std::string name;                      // "Low", "25%", "Min level", "Zero", "Bias"
    float reference = 0.0f;                // the technician's reference entry
    std::optional<float> asFound;          // the channel's reading before the write
    std::optional<float> asLeftReference;  // the reference applied for the as-left reading
    std::optional<float> asLeft;           // the channel's reading after the write

    std::optional<float> AsFoundError() const;
    std::optional<float> AsLeftError() const;
};

enum class CheckResult { Pass, Fail, NotTaken };
// "PASS", "FAIL", "NOT TAKEN".
const char* CheckResultText(CheckResult result);

// How far a reading may be off and still pass: a share of the span for the analog input and
// output, degrees for the RTDs. The profile holds both (CommProfile.h).
struct SCalibrationTolerance {
    static constexpr float kDefaultPercentOfSpan = 0.5f;
    static constexpr float kDefaultRtdCelsius = 0.5f;
    float percentOfSpan = kDefaultPercentOfSpan;
    float rtdCelsius = kDefaultRtdCelsius;

    float OfSpan(float span) const;  // absolute, in the span's unit
    float Rtd(bool fahrenheit) const;
};

// One completed calibration of one channel, as the record and the certificate keep it.
struct SCalibrationEntry {
    std::chrono::system_clock::time_point time;  // when it was recorded
    std::string identity;                        // the I/O client's identity text
    int revision = 0;
    int address = 0;         // its Modbus address
    std::string channel;     // "AI 1", "AO", "RTD 2"
    std::string kind;        // "5 Point", "Zero", "Min/Max", "Bias"
    std::string unit;        // "eng. units", "mA", "degC", "degF"
    float span = 0.0f;       // of the calibrated range, in unit
    float tolerance = 0.0f;  // absolute, in unit
    std::vector<SCalibrationPoint> points;

    // An error within the tolerance, as the record shows both (an error shown as 0.500 passes
    // a tolerance of 0.500).
    bool WithinTolerance(float error) const;
    // Pass when every point's error is within the tolerance; not taken when a point has no
    // such reading.
    CheckResult AsFound() const;
    CheckResult AsLeft() const;
};

// Where the calibration record is and whether there is one to open.
struct SRecordLocation {
    std::filesystem::path file;  // absolute
    bool openable = false;       // a regular file exists there
    std::string text;            // what to tell the user when it is not openable
};

// Appends every completed calibration to "calibrations.csv" in the program's data folder, one
// line per channel calibration under one header (CR LF line ends): date and time, identity,
// revision, address, channel, kind, unit, span, tolerance, the as-found and as-left results,
// then for each point its name, reference, as-found reading and error, as-left reference,
// reading and error. The file is rewritten whole through a temporary file, so a failure never
// leaves it half written; a file of an older layout gets the current header before the first
// line in the new one. The calibrations of this run are kept for the certificate.
class CalibrationLog {
public:
    static constexpr const char* kFileName = "calibrations.csv";
    static constexpr const char* kHeader =
        "Date Time,Identity,Revision,Address,Channel,Kind,Unit,Span,Tolerance,As-found,As-left,"
        "Point,Reference,As-found reading,As-found error,As-left reference,As-left reading,"
        "As-left error,...";

    using Now = std::function<std::chrono::system_clock::time_point()>;

    // folder is created when it does not exist yet.
    explicit CalibrationLog(std::filesystem::path folder, SCalibrationTolerance tolerance = {},
                            Now now = {});

    // Stamps the entry with the time and appends it. False (and the file as it was) when the
    // file could not be written; error then says why.
    bool Append(SCalibrationEntry entry, std::string* error = nullptr);
    std::filesystem::path File() const { return folder_ / kFileName; }
    std::filesystem::path Folder() const { return folder_; }
    const SCalibrationTolerance& Tolerance() const { return tolerance_; }
    // The calibrations recorded by this run, oldest first.
    const std::vector<SCalibrationEntry>& Session() const { return session_; }
    // The record file for "Calibration Record": openable when it exists as a regular file;
    // otherwise the text says where it will be kept, or that something else is in its place.
    SRecordLocation Locate() const;

    // The line Append writes for an entry (without CR LF).
    static std::string FormatLine(const SCalibrationEntry& entry);
    // "YYYY-MM-DD HH:MM:SS", local time.
    static std::string TimeText(std::chrono::system_clock::time_point t);

    // The program's data folder: $XDG_DATA_HOME/KestruneIoCal, else
    // $HOME/.local/share/KestruneIoCal, else the current folder.
    static std::filesystem::path DefaultFolder();

private:
    std::filesystem::path folder_;
    SCalibrationTolerance tolerance_;
    Now now_;
    std::vector<SCalibrationEntry> session_;
};

}  // namespace kestrune
